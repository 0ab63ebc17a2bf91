// The device identifier kept in the data folder.
#include "engine/core/device_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "tests/support/harness.h"

namespace zest::test {
namespace {

class DeviceId : public ::testing::Test {
protected:
    // The data folder is a process-wide setting, so it is remembered here and put back in
    // TearDown. Tests may therefore point it elsewhere without restoring it themselves.
    void SetUp() override {
        saved = Application::dataDir();
        Application::SetDataDir(dir.path());
    }
    void TearDown() override { Application::SetDataDir(saved); }
    // Outlives TearDown, so the setting has left this folder before the member is destroyed.
    TempDir dir;
    std::string saved;
};

TEST_F(DeviceId, IsThirtyTwoLowercaseHexCharacters) {
    std::string id = DeviceUniqueIdentifier();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    EXPECT_TRUE(IsDeviceIdentifier(id));
}

TEST_F(DeviceId, IsMadeOnceAndKeptInTheDataFolder) {
    std::string first = DeviceUniqueIdentifier();
    // The file holds the identifier and one newline, nothing else.
    EXPECT_EQ(test::ReadText(dir.File("device_id.txt")), first + "\n");
    EXPECT_EQ(DeviceUniqueIdentifier(), first);
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("device_id.txt.tmp")));
}

TEST_F(DeviceId, SeededRunsStillGetTheirOwnIdentity) {
    Random::Seed(7);
    std::string a = DeviceUniqueIdentifier();
    TempDir other;
    // A second folder is needed, as the first would simply hand back the identifier it already
    // keeps. With the same seed both times, an identifier drawn from Random's seeded sequence
    // would come out equal.
    Application::SetDataDir(other.path());
    Random::Seed(7);
    std::string b = DeviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceIdentifier(b));
    EXPECT_NE(a, b);
}

TEST_F(DeviceId, ADamagedFileIsSetAsideWithOneWarning) {
    // Empty, plain text, upper case, one character short, and the right length but made of zero
    // bytes.
    const std::string cases[] = {"", "not an id\n", "0123456789ABCDEF0123456789ABCDEF\n",
                                 "0123456789abcdef0123456789abcde\n", std::string(32, '\0')};
    for (const std::string& damaged : cases) {
        // A new folder for each case makes the damaged file be met afresh and leaves just one
        // set-aside file to find.
        TempDir fresh;
        Application::SetDataDir(fresh.path());
        { std::ofstream(fresh.File("device_id.txt"), std::ios::binary) << damaged; }
        Log::StartCapture();
        std::string id = DeviceUniqueIdentifier();
        // The second request must find the repaired state: same identifier, and still only one log
        // line in total.
        std::string again = DeviceUniqueIdentifier();
        auto lines = Log::StopCapture();
        EXPECT_TRUE(IsDeviceIdentifier(id)) << damaged;
        EXPECT_EQ(again, id) << damaged;
        ASSERT_EQ(lines.size(), 1u) << damaged;
        EXPECT_EQ(lines[0].level, LogLevel::Warning);
        std::string aside;
        // Matched by prefix, since the test does not fix what follows it in the name.
        for (auto& e : std::filesystem::directory_iterator(fresh.path()))
            if (e.path().filename().string().rfind("device_id.txt.corrupt-", 0) == 0) aside = e.path().string();
        ASSERT_FALSE(aside.empty()) << damaged;
        // The damaged content is moved, not lost: the bytes must be the ones written above.
        EXPECT_EQ(test::ReadText(aside), damaged);
        EXPECT_EQ(test::ReadText(fresh.File("device_id.txt")), id + "\n");
    }
}

TEST_F(DeviceId, AFolderWhereTheFileBelongsIsSetAsideToo) {
    // The inner folder makes device_id.txt a directory that is not empty, which a plain remove
    // could not clear away.
    std::filesystem::create_directories(dir.File("device_id.txt/inner"));
    Log::StartCapture();
    std::string id = DeviceUniqueIdentifier();
    auto lines = Log::StopCapture();
    EXPECT_TRUE(IsDeviceIdentifier(id));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(test::ReadText(dir.File("device_id.txt")), id + "\n");
}

// A folder that cannot keep the file (here a plain file stands where the folder would be) still
// gives one identity for the whole run, not a new one for every request.
TEST_F(DeviceId, AnIdentityThatCannotBeKeptStaysTheSameAllRun) {
    { std::ofstream(dir.File("not-a-folder")) << "x"; }
    // No directory can be created beneath a plain file, so saving has to fail.
    Application::SetDataDir(dir.File("not-a-folder/data"));
    Log::StartCapture();
    const std::string id = DeviceUniqueIdentifier();
    const std::string again = DeviceUniqueIdentifier();
    Log::StopCapture();
    EXPECT_TRUE(IsDeviceIdentifier(id));
    EXPECT_EQ(again, id);
}

TEST(DeviceIdForm, WhatCountsAsAnIdentifier) {
    // The refused strings break one rule at a time: letter case, 31 characters, 33 characters, a
    // letter past f. The path is padded to exactly 32, so only its characters can rule it out.
    const std::pair<std::string, bool> cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {"../../../../etc/passwd..........", false},
        {"", false},
    };
    for (auto& [s, ok] : cases) EXPECT_EQ(IsDeviceIdentifier(s), ok) << s;
}

}  // namespace
}  // namespace zest::test
