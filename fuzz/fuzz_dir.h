#pragma once
// A scratch folder of the fuzzing process's own (in memory when /dev/shm is there: the loaders
// write and sync files on every input).
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zest::fuzz {

inline std::string ScratchDir(const std::string& name) {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (base / ("zest-fuzz-" + name + "-" + std::to_string(::getpid()))).string();
}

}  // namespace zest::fuzz
