/*
 * Checks the registered clip library as a whole: each name it lists is fetched, measured as float
 * samples for level, range and clean ends, then compared with the others so that no two hold the
 * same samples. Registration has to come first, since the names drive both the parameterized suite
 * and the loops in the plain tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/audio/audio.h"
#include "scene/sounds.h"

using namespace zest;

namespace {

// The game's recipes, in the library before any test asks for a clip.
const bool kSoundsRegistered = (game::RegisterSounds(), true);

class EveryClip : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryClip, IsAudibleBoundedAndClickFree) {
    const std::string& name = GetParam();
    ClipRef clip = Clips::Get(name);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip, Clips::Get(name)) << "made once, then cached";
    EXPECT_EQ(clip->name, name);
    EXPECT_EQ(clip->sampleRate, 44100);
    const std::vector<float> s = clip->floatSamples();
    // Stops the test early on a tiny clip, so front(), back() and the percentile index below have
    // data to work on.
    ASSERT_GT(s.size(), 1000u);

    // Summed in double, as a long clip adds up hundreds of thousands of tiny squares.
    double energy = 0;
    std::vector<float> steps;
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_TRUE(std::isfinite(s[i])) << "sample " << i;
        ASSERT_LE(std::fabs(s[i]), 1.f) << "sample " << i;
        energy += double(s[i]) * s[i];
        if (i) steps.push_back(std::fabs(s[i] - s[i - 1]));
    }
    EXPECT_GT(std::sqrt(energy / double(s.size())), 0.03) << "too quiet to hear";

    if (Clips::IsLoop(name)) {
        // The loop point is no steeper than the sound itself, and it sits near silence, so
        // neither the first start nor the wrap clicks.
        std::sort(steps.begin(), steps.end());
        // The 99th-percentile step: 88200 samples give 88199 steps and index 87317. A lone jump
        // inside the clip can't loosen this limit, as taking the largest step would.
        float typicalStep = 1.5f * steps[steps.size() * 99 / 100];
        EXPECT_LT(std::fabs(s.front()), 0.01f);
        EXPECT_LT(std::fabs(s.back()), 0.02f);
        EXPECT_LE(std::fabs(s.back() - s.front()), typicalStep);
    } else {
        // A one-shot starts from and ends in silence, so its ends are held closer to zero than a
        // loop's.
        EXPECT_LT(std::fabs(s.front()), 1e-3f);
        EXPECT_LT(std::fabs(s.back()), 1e-3f);
    }
}

// gtest calls Names() while it initializes, after static initialization, so the registered sounds
// are already listed.
INSTANTIATE_TEST_SUITE_P(Clips, EveryClip, ::testing::ValuesIn(Clips::Names()));

TEST(ClipSet, HasEveryCueTheGameUses) {
    const char* wanted[] = {"music",     "throw",    "idle_hum",    "cut",         "bomb",           "drink_ready",
                            "coin",      "warning",  "wow_1",       "wow_2",       "wow_3",          "click",
                            "buy",       "no_coins", "select",      "new_knife",   "level_complete", "game_over",
                            "life_lost", "whoosh",   "throw_heavy", "throw_light", "hum_electric",   "hum_magic"};
    auto names = Clips::Names();
    // Checked one way only: a clip missing from the list above still passes.
    for (const char* w : wanted) EXPECT_NE(std::find(names.begin(), names.end(), w), names.end()) << w;
    EXPECT_EQ(Clips::Get("no_such_clip"), nullptr);
    EXPECT_FALSE(Clips::IsLoop("no_such_clip"));
}

TEST(ClipSet, LengthsFitTheirUse) {
    for (const std::string& name : Clips::Names()) {
        float len = Clips::Get(name)->lengthSeconds();
        if (name == "music") {
            EXPECT_GE(len, 8.f);
            EXPECT_LE(len, 16.f);
        } else if (name == "warning") {
            EXPECT_NEAR(len, 10.f, 1.f);
        } else {
            EXPECT_LE(len, 4.f) << name << " is a cue, it should be short";
        }
    }
    for (const char* loop : {"music", "idle_hum", "warning", "hum_electric", "hum_magic"})
        EXPECT_TRUE(Clips::IsLoop(loop)) << loop;
    EXPECT_FALSE(Clips::IsLoop("coin"));
}

TEST(ClipSet, EveryClipIsItsOwnSound) {
    // Two names sharing one recipe (a copy-paste, a wrong table entry) would match here.
    auto names = Clips::Names();
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j) {
            const auto& a = Clips::Get(names[i])->samples();
            const auto& b = Clips::Get(names[j])->samples();
            // Sizes are compared first because this form of std::equal would read past the end of
            // a shorter b.
            EXPECT_FALSE(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()))
                << names[i] << " and " << names[j] << " are identical";
        }
}

}  // namespace
