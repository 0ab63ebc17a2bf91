// Frame cost while the leaderboard refreshes against services that misbehave: absent, never
// answering, trickling, huge, garbage, HTTP 500, and a full board of 120 rows with pictures.
// No frame may wait on the network: compare the frame times here with the spine frame of
// game_bench (median, p99 and the worst frame are reported per case).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "engine/core/log.h"
#include "engine/render/sprite.h"
#include "engine/web/web.h"
#include "platform/ads.h"
#include "tests/online/fake_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using zest::test::FakeScoreService;

enum Case { kAbsent, kSilent, kTrickle, kHuge, kGarbage, kStatus500, kFullBoard };

std::string Rows(int n, int level, bool uploads) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "x;Player " + std::to_string(i) + ";" + std::to_string(level - i) + ";" + std::to_string(i % 10) + ";" +
               (uploads ? "0;pic" + std::to_string(i % 7) : std::to_string(1 + i % 8)) + "\n";
    return out;
}

// A 128 × 128 avatar as the service stores it; decoding it is part of what is measured.
std::string Jpeg() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 90, 40, 255));
    auto bytes = zest::EncodeJpeg(s, 75);
    SDL_FreeSurface(s);
    return std::string(bytes.begin(), bytes.end());
}

void Script(FakeScoreService& svc, Case c) {
    using Kind = FakeScoreService::Kind;
    switch (c) {
        case kSilent:
            svc.Silent("PostScore.php");
            break;
        case kTrickle:
            svc.Set("PostScore.php", {Kind::Trickle, "Done", 200});
            svc.Set("GetScore.php", {Kind::Trickle, Rows(3, 50, false), 200});
            break;
        case kHuge:
            svc.Reply("PostScore.php", "Done");
            svc.Set("GetScore.php", {Kind::Huge, "", 200});
            svc.Set("GetMyScore.php", {Kind::Huge, "", 200});
            break;
        case kGarbage:
            svc.Reply("PostScore.php", "Done");
            svc.Reply("GetScore.php", std::string(4000, '\x01') + "\n;;;;;\n<html>");
            svc.Reply("GetMyScore.php", "\xff\xfe garbage");
            break;
        case kStatus500:
            svc.Reply("PostScore.php", "Internal Server Error", 500);
            break;
        case kFullBoard:
            svc.Reply("PostScore.php", "Done");
            svc.Reply("GetMyScore.php", "x;Me;50;12;0");
            svc.PageReply("0", Rows(30, 99, true));
            svc.PageReply("100", Rows(30, 499, true));
            svc.PageReply("500", Rows(30, 999, true));
            svc.PageReply("1000", Rows(30, 2000, true));
            for (int i = 0; i < 7; ++i) svc.Picture("pic" + std::to_string(i), Jpeg());
            break;
        case kAbsent:
            break;
    }
}

void BM_FrameWhileRefreshing(benchmark::State& state) {
    Case c = Case(state.range(0));
    zest::Log::SetStderr(false);
    auto svc = std::make_unique<FakeScoreService>();
    std::string root = svc->root();
    if (c == kAbsent)
        svc.reset();  // nothing listens on that port any more
    else
        Script(*svc, c);

    zest::app::Game game;
    zest::app::Game::Config config;
    config.headless = true;
    config.settings.scoreRootUrl = root;
    game.Init(config);
    // Steady state, as after the first seconds of a launch: every picture made beforehand, so
    // the frames measure the scene and the network pump, not first-use rasterization.
    while (zest::Sprites::WarmUpOne()) {
    }
    for (int i = 0; i < 3; ++i) game.Frame(1 / 60.f);
    // A first launch asks about sponsor breaks before anything else takes a press.
    if (game.scene().Find(zest::platform::kConsentFormName)) {
        game.Click("AdsConsentForm/ConsentPanel/ConsentAcceptButton");
        for (int i = 0; i < 30; ++i) game.Frame(1 / 60.f);
    }
    // The state this measures: the leaderboard up, its refresh out on the network.
    const bool opened = game.Click("Canvas/Title/Buttons/WorldRankButton");
    game.Frame(1 / 60.f);  // the press lands
    zest::GameObject* board = game.scene().FindPath("Canvas/LeaderBoard");
    if (!opened || !board || !board->activeInHierarchy()) {
        state.SkipWithError("the leaderboard did not open");
        return;
    }
    if (zest::Web::inFlight() == 0) {
        state.SkipWithError("no request of the refresh is in flight");
        return;
    }

    std::vector<double> us;
    for (auto _ : state) {
        auto t = Clock::now();
        game.Frame(1 / 60.f);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
        state.counters["max_us"] = us.back();
    }
    state.counters["in_flight_at_end"] = double(zest::Web::inFlight());
    zest::Web::CancelAll();
}

}  // namespace

// 1200 frames each: 20 s of game time, past the ten seconds of polling.
BENCHMARK(BM_FrameWhileRefreshing)
    ->ArgName("case")
    ->DenseRange(kAbsent, kFullBoard)
    ->Iterations(1200)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
