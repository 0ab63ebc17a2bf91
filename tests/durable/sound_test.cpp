// The sound a player hears, recorded: the real game plays busily with SDL's disk audio driver
// writing the final mix to a file, and no sample of it may reach full scale (a click or crackle
// where stacked sounds meet). Headless, the game clock outruns the device's, so each second of
// the recording holds many seconds of play: sounds stack more densely than in a window. Every
// frame is rendered, so the run lasts long enough on the device's clock to be recorded at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/audio/audio.h"
#include "scene/sounds.h"
#include "tests/durable/game_process.h"
#include "tests/support/harness.h"

using namespace zest;

TEST(Sound, TheMixNeverReachesFullScaleInBusyPlay) {
    test::TempDir work;
    {
        std::ofstream script(work.File("busy.script"));
        script << "at 0.5 click AdsConsentForm/ConsentPanel/ConsentAcceptButton\n";
        // The bot plays; taps of our own, three a second, add throws, misses and failed attempts.
        for (int i = 0; i < 60; ++i) script << "at " << 1.0 + 0.33 * i << " tap\n";
    }
    const std::string raw = work.File("mix.raw");
    std::string err;
    const test::Exit e = test::RunGame({"--headless", "--render", "--autoplay", "--seed", "7", "--seconds", "20",
                                        "--script", work.File("busy.script"), "--data-dir", work.File("d")},
                                       work.path(), &err, 90, [raw] {
                                           ::setenv("SDL_AUDIODRIVER", "disk", 1);
                                           ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
                                       });
    ASSERT_TRUE(e.exited && e.code == 0) << err;

    // The device opens as signed 16-bit mono (what the game asks for), little-endian here.
    const std::string bytes = test::ReadText(raw);
    const size_t count = bytes.size() / sizeof(int16_t);
    ASSERT_GT(count, size_t(44100 * 2 / 10)) << "a fifth of a second of sound at least";
    int peak = 0;
    size_t atFullScale = 0;
    for (size_t i = 0; i < count; ++i) {
        int16_t s;
        std::memcpy(&s, bytes.data() + i * sizeof s, sizeof s);
        const int a = std::abs(int(s));
        peak = std::max(peak, a);
        if (a >= 32767) ++atFullScale;
    }
    EXPECT_GT(peak, 32767 / 4) << "the recording holds the game's sounds, not silence";
    EXPECT_EQ(atFullScale, 0u) << "of " << count << " samples; peak " << peak;
}

namespace {

// The log's line on where this launch's sounds came from.
std::string SoundsLine(const std::string& log) {
    const std::string text = test::ReadText(log);
    const size_t at = text.find("sounds: ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

}  // namespace

// A first launch reads the sounds made at build time and makes none; without them (another
// folder named, empty), it makes them, and the next launch reads them from its data folder.
TEST(Sound, AFirstLaunchSynthesizesNoSound) {
    game::RegisterSounds();
    const std::string all = std::to_string(Clips::Names().size());
    test::TempDir work;
    auto launch = [&](const std::string& data, const std::string& soundDir) {
        const std::string log = work.File("run.log");
        std::filesystem::remove(log);
        std::string err;
        const test::Exit e =
            test::RunGame({"--headless", "--frames", "5", "--seed", "1", "--data-dir", data, "--log-file", log},
                          work.path(), &err, 60, [soundDir] {
                              if (!soundDir.empty()) ::setenv("ZEST_SOUND_DIR", soundDir.c_str(), 1);
                          });
        EXPECT_TRUE(e.exited && e.code == 0) << err;
        return SoundsLine(log);
    };

    EXPECT_EQ(launch(work.File("first"), ""), "sounds: " + all + " ready-made, 0 from the cache, 0 synthesized");
    EXPECT_FALSE(std::filesystem::exists(work.File("first") + "/cache/audio")) << "nothing to cache";

    const std::string none = work.File("no-sounds-here");
    EXPECT_EQ(launch(work.File("bare"), none), "sounds: 0 ready-made, 0 from the cache, " + all + " synthesized");
    EXPECT_EQ(launch(work.File("bare"), none), "sounds: 0 ready-made, " + all + " from the cache, 0 synthesized");
}
