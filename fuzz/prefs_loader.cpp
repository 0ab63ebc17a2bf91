// Feeds arbitrary bytes to the preferences loader as prefs.json. Whatever the file holds, the
// start must not crash, and what the store writes back must load again, quietly, to the same store.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "fuzz/fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = zest::fuzz::ScratchDir("prefs");
    zest::Log::SetStderr(false);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/prefs.json", std::ios::binary).write(reinterpret_cast<const char*>(data), long(size));

    zest::Prefs::Open(dir);
    // Force a write of exactly what was loaded, then read it as the next launch would. The probe
    // key is gone from the store afterwards, even when the file itself had one.
    constexpr const char* kProbe = "fuzz.probe";
    zest::Prefs::SetInt(kProbe, 1);
    zest::Prefs::DeleteKey(kProbe);
    const nlohmann::json loaded = zest::Prefs::ToJson();
    if (!zest::Prefs::Flush()) std::abort();
    zest::Log::StartCapture();
    zest::Prefs::Open(dir);
    const bool quiet = zest::Log::StopCapture().empty();
    if (!quiet || zest::Prefs::ToJson() != loaded) std::abort();
    zest::Prefs::OpenInMemory();
    return 0;
}
