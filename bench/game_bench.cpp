// Frame cost of the real play scene, headless: the spine at rest (no rendering), and the busiest
// moment of play — a wheel turning, two knives in the air, halves flying — with and without the
// software renderer. Median and p99 come from repetitions with per-frame samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/game.h"
#include "engine/core/log.h"
#include "engine/render/sprite.h"
#include "play/knife.h"
#include "state/encrypted_prefs.h"

namespace {

using Clock = std::chrono::steady_clock;

zest::app::Game& SharedGame() {
    static zest::app::Game* game = [] {
        zest::Log::SetStderr(false);
        auto* g = new zest::app::Game();
        zest::app::Game::Config c;
        c.headless = true;
        g->Init(c);
        while (zest::Sprites::WarmUpOne()) {
        }  // steady state: every picture made, as after the first seconds of a launch
        return g;
    }();
    return *game;
}

// Brings the scene to a busy moment: an attempt running, a wheel spinning, knives and halves.
void MakeBusy(zest::app::Game& g) {
    auto& s = g.scene();
    auto* knife = zest::game::KnifeScript::Current(s);
    if (knife && knife->Playable == 0) {
        g.Tap();
        g.Frame(1 / 60.f);
    }
    for (int i = 0; i < 30; ++i) g.Frame(1 / 60.f);
    g.Tap();  // one knife in the air
    for (int i = 0; i < 14; ++i) g.Frame(1 / 60.f);
    g.Tap();  // and another
    for (int i = 0; i < 4; ++i) g.Frame(1 / 60.f);
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_SpineFrame(benchmark::State& state) {
    auto& g = SharedGame();
    std::vector<double> us;
    for (auto _ : state) {
        auto t = Clock::now();
        g.Frame(1 / 60.f);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    ReportPercentiles(state, us);
}

// Arg 0: no rendering; 1: rendered, from the first frame the renderer ever draws (so the
// pictures rasterized on first use land in the timed frames); 2: rendered, after an untimed
// pass over the same kind of frames (the steady state once everything shown has its pixels).
void BM_BusiestFrame(benchmark::State& state) {
    bool render = state.range(0) != 0;
    auto& g = SharedGame();
    if (state.range(0) == 2) {
        for (int i = 0; i < 600; ++i) {
            if (i % 40 == 0) MakeBusy(g);
            g.Frame(1 / 60.f);
            g.renderer().Render(g.scene());
        }
    }
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (n++ % 40 == 0) MakeBusy(g);
        state.ResumeTiming();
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
BENCHMARK(BM_BusiestFrame)->Arg(2)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
