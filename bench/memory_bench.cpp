// Memory of rendered play: a launch drawn every frame, as in a window, played by the bot for
// several levels' worth of game time. Reports what the process keeps resident and what the
// loaded pictures hold, a third into the run and at its end (a flat run keeps them level), what
// the stretched copies of pictures hold at most, and how many pictures a frame had to make.
// Runs alone in its program, so the resident figure is this launch's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "app/autoplay.h"
#include "app/stats.h"
#include "bench/play_state.h"
#include "engine/render/sprite.h"
#include "state/encrypted_prefs.h"

namespace {

void BM_ResidentInRenderedPlay(benchmark::State& state) {
    const int minutes = int(state.range(0));
    for (auto _ : state) {
        zest::bench::BusyPlay play;
        if (std::string why = play.Reach(); !why.empty()) return state.SkipWithError(why.c_str());
        auto& g = play.game();
        auto frame = [&] {
            g.Frame(1.0f / 60.0f);
            g.renderer().Render(g.scene());
        };
        const int levelAtStart = zest::game::EncryptedPlayerPrefs::GetInt("LevCount", 1);
        zest::app::Autoplay bot(3);
        const int frames = minutes * 60 * 60;
        long long stretchedPeak = 0;
        for (int i = 0; i < frames; ++i) {
            bot.Frame(g);
            frame();
            stretchedPeak = std::max(stretchedPeak, g.renderer().stretchedBytes());
            // A third in, play has shown its screens and filled its caches; a flat run keeps
            // these figures to the end.
            if (i == frames / 3) {
                state.counters["third_resident_kib"] = double(zest::app::FrameStats::ResidentKiB());
                state.counters["third_picture_kib"] = double(zest::Sprites::HeldPixelBytes() / 1024);
            }
        }
        const int levels = zest::game::EncryptedPlayerPrefs::GetInt("LevCount", 1) - levelAtStart;
        // Backdrops change only between levels: a run that completed none has not shown what
        // a level change keeps.
        if (levels < 1) return state.SkipWithError("the bot completed no level");
        state.counters["end_resident_kib"] = double(zest::app::FrameStats::ResidentKiB());
        state.counters["end_picture_kib"] = double(zest::Sprites::HeldPixelBytes() / 1024);
        state.counters["end_stretched_kib"] = double(g.renderer().stretchedBytes() / 1024);
        state.counters["stretched_peak_kib"] = double(stretchedPeak / 1024);
        // Pictures a frame had to make itself, the first frame's included (none made ahead).
        state.counters["pictures_made_late"] = double(g.renderer().picturesMadeLate());
        state.counters["levels"] = levels;
    }
}

}  // namespace

BENCHMARK(BM_ResidentInRenderedPlay)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
