// Memory of rendered play: a launch drawn every frame, as in a window, played by the bot for
// several levels' worth of game time. Reports what the process keeps resident and what the
// loaded pictures hold, a third into the run and at its end (a flat run keeps them level), the
// median resident figure of the run's first and last fifths (sampled every ten seconds of game
// time, so one busy moment does not decide them) and the highest sample, what the stretched
// copies of pictures hold at most, and how many pictures a frame had to make.
// Three times: with no data folder (every picture made, nothing kept); as a returning player has
// it, with a folder an earlier launch has filled (large pictures read back from it); and with
// that folder at the level from which every fruit, bomb and cocktail is unlocked, so that no
// new art can join what is held and the run shows memory over time alone.
// Runs alone in its program, so the resident figure is this launch's.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/stats.h"
#include "bench/play_state.h"
#include "engine/core/background.h"
#include "engine/render/sprite.h"
#include "scene/content.h"
#include "state/encrypted_prefs.h"

namespace {

// The level from which every fruit, bomb and cocktail tier is unlocked.
int EverythingUnlockedLevel() {
    int level = 1;
    for (const auto& fruit : zest::game::content::kFruits) level = std::max(level, fruit.unlockLevel);
    for (const auto& bomb : zest::game::content::kBombs) level = std::max(level, bomb.unlockLevel);
    for (const auto& tier : zest::game::content::kCocktails) level = std::max(level, tier.level);
    return level;
}

double Median(std::vector<long> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return double(v[v.size() / 2]);
}

// A data folder as an earlier launch leaves it: every picture made once (the day's backdrops
// with the level-complete panel) and the large ones kept. Removed with the object.
class PlayedFolder {
public:
    explicit PlayedFolder(int level = 0) {
        char name[] = "/tmp/zest-memory-XXXXXX";
        if (!mkdtemp(name)) return;
        path_ = name;
        zest::bench::BusyPlay earlier(true, path_);
        if (!earlier.LaunchTitle().empty()) return;
        auto& g = earlier.game();
        g.Frame(1.0f / 60.0f);
        if (auto* gm = g.scene().FindObjectOfType<zest::game::GameManager>(true); gm && gm->LevComp)
            gm->LevComp->SetActive(true);
        for (int i = 0; i < 3; ++i) g.Frame(1.0f / 60.0f), g.renderer().Render(g.scene());
        zest::background::WaitIdle();
        // Written to the folder as the launch ends.
        if (level > 0) zest::game::EncryptedPlayerPrefs::SetInt("LevCount", level);
        ready_ = true;
    }
    ~PlayedFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    bool ready() const { return ready_; }

private:
    std::string path_;
    bool ready_ = false;
};

void BM_ResidentInRenderedPlay(benchmark::State& state) {
    const int minutes = int(state.range(0));
    const bool returning = state.range(1) != 0;
    const int level = state.range(1) == 2 ? EverythingUnlockedLevel() : 0;
    for (auto _ : state) {
        std::optional<PlayedFolder> folder;
        if (returning) {
            folder.emplace(level);
            if (!folder->ready()) return state.SkipWithError("no data folder of an earlier launch");
            zest::Sprites::Clear();  // this launch loads its pictures afresh, as a new process does
        }
        zest::bench::BusyPlay play(true, folder ? folder->path() : "");
        if (std::string why = play.Reach(); !why.empty()) return state.SkipWithError(why.c_str());
        auto& g = play.game();
        auto frame = [&] {
            g.Frame(1.0f / 60.0f);
            g.renderer().Render(g.scene());
        };
        const int levelAtStart = zest::game::EncryptedPlayerPrefs::GetInt("LevCount", 1);
        if (level > 0 && levelAtStart != level) return state.SkipWithError("the folder's level was not read back");
        zest::app::Autoplay bot(3);
        const int frames = minutes * 60 * 60;
        long long stretchedPeak = 0;
        std::vector<long> resident;  // every ten seconds of game time
        for (int i = 0; i < frames; ++i) {
            bot.Frame(g);
            frame();
            stretchedPeak = std::max(stretchedPeak, g.renderer().stretchedBytes());
            if (i % 600 == 599) resident.push_back(zest::app::FrameStats::ResidentKiB());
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
        if (resident.size() < 5) return state.SkipWithError("too short a run for its fifths");
        const ptrdiff_t fifth = ptrdiff_t(resident.size() / 5);
        state.counters["first_fifth_resident_kib"] = Median({resident.begin(), resident.begin() + fifth});
        state.counters["last_fifth_resident_kib"] = Median({resident.end() - fifth, resident.end()});
        state.counters["peak_resident_kib"] = double(*std::max_element(resident.begin(), resident.end()));
        state.counters["end_picture_kib"] = double(zest::Sprites::HeldPixelBytes() / 1024);
        state.counters["end_stretched_kib"] = double(g.renderer().stretchedBytes() / 1024);
        state.counters["stretched_peak_kib"] = double(stretchedPeak / 1024);
        // Pictures a frame had to make itself, the first frame's included (none made ahead).
        state.counters["pictures_made_late"] = double(g.renderer().picturesMadeLate());
        state.counters["levels"] = levels;
    }
}

}  // namespace

BENCHMARK(BM_ResidentInRenderedPlay)
    ->ArgNames({"minutes", "returning"})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Args({15, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
