// The desktop analytics log: JSON lines written by the frame pump, bounded in size, and a
// damaged or unwritable file that never stops the game.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/background.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/write_watch.h"

namespace zest::test {
namespace {

using platform::DesktopAnalytics;

class AnalyticsTest : public ServicesTest {
protected:
    std::vector<nlohmann::json> Lines() {
        std::vector<nlohmann::json> out;
        std::ifstream in(dir.File("analytics.jsonl"));
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    DesktopAnalytics::Options Options(size_t maxBytes = 256 * 1024) {
        DesktopAnalytics::Options o;
        o.dataDir = dir.path();
        o.maxBytes = maxBytes;
        return o;
    }
};

TEST_F(AnalyticsTest, EventsAreWrittenAsJsonLinesByTheFramePump) {
    platform::SetAnalytics(std::make_unique<DesktopAnalytics>(Options()));
    auto& a = platform::CurrentAnalytics();
    a.LogEvent("level_start", {{"level", 7}, {"score", int64_t(9'000'000'000)}});
    a.LogEvent("level_end", {{"level", 0}, {"success", 0}});
    EXPECT_TRUE(Lines().empty());  // nothing touches the disk inside the call
    Frames(1);
    std::vector<nlohmann::json> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "level_start");
    EXPECT_EQ(lines[0]["params"]["level"], 7);
    EXPECT_EQ(lines[0]["params"]["score"].get<int64_t>(), int64_t(9'000'000'000));
    EXPECT_TRUE(lines[0]["time"].is_number_integer());
    EXPECT_EQ(lines[1]["event"], "level_end");
    EXPECT_EQ(lines[1]["params"], (nlohmann::json{{"level", 0}, {"success", 0}}));

    // A later launch appends.
    platform::SetAnalytics(std::make_unique<DesktopAnalytics>(Options()));
    platform::CurrentAnalytics().LogEvent("level_start", {{"level", 8}, {"score", 1}});
    Frames(1);
    EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(AnalyticsTest, NamesCannotBreakTheFormat) {
    DesktopAnalytics a(Options());
    a.LogEvent("odd\"name\n{", {{"a\"b", 1}});
    a.Flush();
    std::vector<nlohmann::json> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "odd\"name\n{");
    EXPECT_EQ(lines[0]["params"]["a\"b"], 1);
}

TEST_F(AnalyticsTest, TheOldestPartIsDroppedPastTheLimit) {
    constexpr size_t kLimit = 16 * 1024;
    DesktopAnalytics a(Options(kLimit));
    for (int i = 0; i < 2000; ++i) {
        a.LogEvent("level_start", {{"level", i}, {"score", 0}});
        if (i % 10 != 9) continue;
        a.Flush();
        ASSERT_LE(std::filesystem::file_size(a.file()), kLimit) << "after event " << i;
    }
    a.Flush();
    std::vector<nlohmann::json> lines = Lines();  // every line whole and parseable
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["params"]["level"], 1999);
    EXPECT_GT(lines.front()["params"]["level"].get<int>(), 0);
    // Consecutive: only the oldest were dropped.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i]["params"]["level"].get<int>(), lines[i - 1]["params"]["level"].get<int>() + 1);
}

// Behind the frames the trim is on a worker; lines logged meanwhile wait for it, so none is
// appended to the copy the trim replaces.
TEST_F(AnalyticsTest, LinesLoggedWhileATrimIsOnItsWayLandAfterIt) {
    constexpr size_t kLimit = 16 * 1024;
    WriteWatch watch;
    DesktopAnalytics a(Options(kLimit));
    int logged = 0;
    while (!std::filesystem::exists(a.file()) || std::filesystem::file_size(a.file()) <= kLimit / 2) {
        a.LogEvent("level_start", {{"level", logged++}, {"score", 0}});
        a.Flush();
    }
    watch.Hold();
    // Until the file outgrows the limit and its trim is handed to a worker (each flush appends
    // at once): no more lines than that, however long the worker takes to begin.
    while (std::filesystem::file_size(a.file()) <= kLimit) {
        a.LogEvent("level_start", {{"level", logged++}, {"score", 0}});
        a.Flush();
    }
    watch.WaitForWrites(1);
    const auto sizeWhileTrimming = std::filesystem::file_size(a.file());
    for (int i = 0; i < 5; ++i) {
        a.LogEvent("level_start", {{"level", logged++}, {"score", 0}});
        a.Flush();
    }
    EXPECT_EQ(std::filesystem::file_size(a.file()), sizeWhileTrimming) << "the new lines wait";
    watch.Release();
    datafile::FileWriter::FinishAll();
    a.Flush();
    // The lines that waited may take the file past its limit again: the trim that starts then
    // is on a worker too, and is in once the workers are done.
    background::WaitIdle();
    a.Flush();
    EXPECT_EQ(watch.OnThisThread(a.file()), 0);
    std::vector<nlohmann::json> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(std::filesystem::file_size(a.file()), kLimit);
    EXPECT_EQ(lines.back()["params"]["level"], logged - 1);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i]["params"]["level"].get<int>(), lines[i - 1]["params"]["level"].get<int>() + 1);
}

TEST_F(AnalyticsTest, ADamagedFileIsSetAsideWithOneWarning) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut off mid-line", "{\"time\":1,\"event\":\"level_start\",\"params\":{}}\n{\"time\":2,\"ev"},
        {"not events", "hello\nworld\n"},
        {"binary", std::string("\x00\x01\x02\xff\n", 5)},
        {"far too large", std::string(400 * 1024, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetAside("analytics.jsonl", /*remove=*/true);
        std::ofstream(dir.File("analytics.jsonl"), std::ios::binary) << c.text;
        Log::StartCapture();
        {
            DesktopAnalytics a(Options());
            a.LogEvent("level_start", {{"level", 1}, {"score", 0}});
            a.Flush();
            a.LogEvent("level_start", {{"level", 2}, {"score", 0}});
            a.Flush();
        }
        EXPECT_EQ(Warnings(), 1);
        EXPECT_EQ(SetAside("analytics.jsonl"), 1);
        std::vector<nlohmann::json> lines = Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["params"]["level"], 1);
    }
}

TEST_F(AnalyticsTest, APipeInPlaceOfTheLogIsSetAsideWithoutWaiting) {
    ASSERT_EQ(::mkfifo(dir.File("analytics.jsonl").c_str(), 0644), 0);
    DesktopAnalytics a(Options());
    a.LogEvent("level_start", {{"level", 1}, {"score", 0}});
    a.Flush();  // would hang on a blocking open
    EXPECT_EQ(SetAside("analytics.jsonl"), 1);
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(AnalyticsTest, AGoodFileIsKept) {
    std::ofstream(dir.File("analytics.jsonl")) << "{\"time\":1,\"event\":\"level_start\",\"params\":{\"level\":1}}\n";
    DesktopAnalytics a(Options());
    a.LogEvent("level_end", {{"level", 1}, {"success", 0}});
    a.Flush();
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Warnings(), 0);
}

TEST_F(AnalyticsTest, AnUnwritableFolderIsReportedOnceAndNothingStops) {
    const std::string blocked = dir.File("not-a-folder");
    std::ofstream(blocked) << "x";
    DesktopAnalytics::Options o;
    o.dataDir = blocked;
    platform::SetAnalytics(std::make_unique<DesktopAnalytics>(o));
    for (int i = 0; i < 5; ++i) {
        platform::CurrentAnalytics().LogEvent("level_start", {{"level", i}, {"score", 0}});
        Frames(1);
    }
    EXPECT_EQ(Errors(), 1);
}

}  // namespace
}  // namespace zest::test
