// Frame cost of the real play scene, headless: the spine at rest (no rendering), and the busiest
// moment of play — a wheel turning, two knives in the air, halves flying — with and without the
// software renderer. Median and p99 come from repetitions with per-frame samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/play_state.h"

namespace {

using Clock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

// The title at rest, the consent form answered: the spine of the frame with nothing in play.
void BM_SpineFrame(benchmark::State& state) {
    zest::bench::BusyPlay play;
    if (std::string why = play.LaunchTitle(); !why.empty()) return state.SkipWithError(why.c_str());
    auto& g = play.game();
    std::vector<double> us;
    for (auto _ : state) {
        auto t = Clock::now();
        g.Frame(1 / 60.f);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ReportPercentiles(state, us);
}

// Arg 0: no rendering; 1: rendered. Every 40 frames the scene is brought back to the busy moment
// (checked before anything is timed), and a run that cannot get there skips with the reason.
void BM_BusiestFrame(benchmark::State& state) {
    const bool render = state.range(0) != 0;
    zest::bench::BusyPlay play;
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        if (n++ % 40 == 0) {
            state.PauseTiming();
            const std::string why = play.Reach();
            // The frames Reach stepped were not drawn: draw the moment reached once, so the
            // timed frames follow a drawn one as in a window, not a canvas 18 frames old.
            if (why.empty() && render) play.game().renderer().Render(play.game().scene());
            state.ResumeTiming();
            if (!why.empty()) {
                state.SkipWithError(why.c_str());
                break;
            }
        }
        auto& g = play.game();
        auto t = Clock::now();
        g.Frame(1 / 60.f);
        if (render) g.renderer().Render(g.scene());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ReportPercentiles(state, us);
}

}  // namespace

BENCHMARK(BM_SpineFrame)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusiestFrame)->Arg(0)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusiestFrame)->Arg(1)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
