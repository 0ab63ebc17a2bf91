// What the desktop services cost a frame: an analytics event written by the frame pump, the
// rare rewrite when the log reaches its limit, and the games file written after a level's
// reports.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/analytics.h"
#include "platform/games.h"

using namespace zest;

namespace {

std::string TempFolder() {
    std::string base = std::filesystem::temp_directory_path().string() + "/zest-bench-XXXXXX";
    return mkdtemp(base.data()) ? base : std::string("/tmp");
}

// One event logged and written, as a level start costs its frame.
void BM_AnalyticsEventPerFrame(benchmark::State& state) {
    const std::string dir = TempFolder();
    platform::DesktopAnalytics a({dir, 256 * 1024});
    for (auto _ : state) {
        a.LogEvent("level_start", {{"level", 12}, {"score", 34567}});
        a.Pump(1.0f / 60);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AnalyticsEventPerFrame);

// The frame that crosses the limit: the newest half is kept and the file replaced.
void BM_AnalyticsTrimAtTheLimit(benchmark::State& state) {
    const std::string dir = TempFolder();
    platform::DesktopAnalytics a({dir, 256 * 1024});
    const std::string file = dir + "/analytics.jsonl";
    for (auto _ : state) {
        state.PauseTiming();
        while (!std::filesystem::exists(file) || std::filesystem::file_size(file) < 250 * 1024) {
            for (int i = 0; i < 200; ++i) a.LogEvent("level_start", {{"level", i}, {"score", i * 10}});
            a.Flush();
        }
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) a.LogEvent("level_start", {{"level", i}, {"score", i * 10}});
        a.Flush();
        state.PauseTiming();
        const bool trimmed = std::filesystem::file_size(file) < 200 * 1024;
        state.ResumeTiming();
        if (!trimmed) {
            state.SkipWithError("the log did not cross its limit");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AnalyticsTrimAtTheLimit)->Unit(benchmark::kMicrosecond);

// A level completion: one score and twenty achievement reports, delivered and kept in one write.
void BM_GamesLevelCompletion(benchmark::State& state) {
    const std::string dir = TempFolder();
    platform::DesktopGames::Options o;
    o.dataDir = dir;
    o.userName = "Bench";
    o.userId = "local:bench";
    o.signInSeconds = 0;
    o.reportSeconds = 0;
    platform::DesktopGames g(o);
    g.Authenticate(nullptr);
    g.Pump(0);
    if (!g.IsAuthenticated()) {
        state.SkipWithError("not signed in: the reports would store nothing");
        return;
    }
    int64_t score = 0;
    for (auto _ : state) {
        g.ReportScore(++score, "board", nullptr);
        for (int i = 0; i < 20; ++i) g.ReportProgress("ach_" + std::to_string(i), 100, nullptr);
        g.Pump(1.0f / 60);
    }
    if (!std::filesystem::exists(dir + "/games.json")) state.SkipWithError("the reports were not written");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GamesLevelCompletion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
