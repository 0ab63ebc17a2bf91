#pragma once
// Where clips come from, set for one test: the ready-made folder, and a data folder of the test's
// own for the sound cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/audio/audio.h"
#include "engine/audio/clip_cache.h"
#include "engine/core/application.h"

namespace zest::test {

// Clips read from the ready-made folder given ("" for none) while it lives, as before after.
class BakedDirFor {
public:
    explicit BakedDirFor(const std::string& dir) : previous_(Clips::BakedDir()) { Clips::SetBakedDir(dir); }
    ~BakedDirFor() { Clips::SetBakedDir(previous_); }
    BakedDirFor(const BakedDirFor&) = delete;
    BakedDirFor& operator=(const BakedDirFor&) = delete;

private:
    std::string previous_;
};

// A data folder of its own for each test (restored after), so caches come and go with it; no
// ready-made clips, so what the data folder holds is all there is.
class ClipCacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        noBaked = std::make_unique<BakedDirFor>("");
        dir = std::filesystem::temp_directory_path() /
              ("zest_clips_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        previous = Application::dataDir();
        Application::SetDataDir(dir.string());
    }
    void TearDown() override {
        Application::SetDataDir(previous);
        std::filesystem::remove_all(dir);
        noBaked.reset();
    }
    std::string CacheOf(const std::string& name) const { return clip_cache::PathFor(dir.string(), name); }
    std::string Bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Put(const std::string& path, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::filesystem::path dir;
    std::string previous;
    std::unique_ptr<BakedDirFor> noBaked;
};

}  // namespace zest::test
