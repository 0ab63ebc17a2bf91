/*
 * Checks the game manager's start step, level bar, backgrounds and the preferences they depend on.
 * A Harness takes a preferences folder (empty in cases that keep no file), a random seed and a
 * callback that prepares settings or the date before the game starts. Persistence cases run one
 * Harness after another over the same folder, calling Shutdown before they read prefs.json. The
 * bar cases tell the target, read by SliderValue, from the drawn LevelSlider, which follows it
 * only as frames pass. Modules and the preferences are process-wide, so cases put back the date
 * and speed they change.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/prefs/prefs.h"
#include "online/avatar_choose.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;
using zest::test::TempDir;

namespace {

// A missing or malformed file makes the parse throw, which fails the test.
nlohmann::json ReadJson(const std::string& path) {
    std::ifstream f(path);
    return nlohmann::json::parse(f);
}

// Cuts of xScore 1 until the bar target first reaches 1, without letting the bar move.
int CutsToFill(GameManager& gm) {
    gm.SetSliderValue(0);
    int cuts = 0;
    // The cap ends the loop if a cut ever adds nothing; the longest fill expected below is 501
    // cuts.
    while (gm.SliderValue() < 1.0f && cuts < 10000) {
        gm.SliderSet(1);
        ++cuts;
    }
    return cuts;
}

}  // namespace

TEST(FirstRun, StoresLevelFirstAndAvatarAndKeepsThemAfterwards) {
    TempDir dir;
    nlohmann::json first;
    {
        Harness h({dir.path(), 5});
        h.Advance(2.0);
        h.game().Shutdown();
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("LevCount"), 1) << "valid check and key-index entries";
        EXPECT_EQ(Prefs::GetInt("first"), 1);
        int avatar = Prefs::GetInt("IndexAvatar");
        EXPECT_GE(avatar, 1);
        EXPECT_LE(avatar, 8);
        EXPECT_EQ(Modules::indexAvatar, avatar);
        EXPECT_EQ(h.gm().LevelText->text, "LEVEL 1");
        first = ReadJson(dir.File("prefs.json"));
    }
    {
        // The same folder with another seed: the stored level and avatar must come from the file,
        // not from a new draw.
        Harness h({dir.path(), 77});
        h.Advance(2.0);
        h.game().Shutdown();
        auto second = ReadJson(dir.File("prefs.json"));
        for (const char* k : {"LevCount", "LevCount_used_key", "first", "IndexAvatar"})
            EXPECT_EQ(second["ints"][k], first["ints"][k]) << k;
        EXPECT_EQ(second["strings"]["LevCount_encryption_check"], first["strings"]["LevCount_encryption_check"]);
        // The stored avatar is kept, but the value in Modules is back at 1 after a later start.
        EXPECT_EQ(Modules::indexAvatar, 1) << "the in-memory avatar is drawn only on the very first start";
    }
}

// Each seed gets a fresh start without a folder, so the avatar is drawn anew. With an even draw,
// 60 tries would miss one of the eight pictures only about 0.3% of the time, and the fixed seeds
// make the outcome repeatable.
TEST(FirstRun, AvatarDrawCoversEveryBuiltInPicture) {
    std::set<int> seen;
    for (unsigned long long seed = 1; seed <= 60; ++seed) {
        Harness h({"", seed});
        seen.insert(Prefs::GetInt("IndexAvatar"));
    }
    EXPECT_EQ(seen.size(), 8u) << "1..8, both ends included";
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 8);
}

TEST(TamperedLevel, ReadsAsDefaultAndFileStaysUntilNextWrite) {
    TempDir dir;
    {
        Harness h({dir.path()});
        EncryptedPlayerPrefs::SetInt("LevCount", 6);
        h.game().Shutdown();
    }
    auto j = ReadJson(dir.File("prefs.json"));
    // Only the number changes. Its check and key-index entries still belong to the old value, so
    // the level no longer matches them and reads as the default.
    j["ints"]["LevCount"] = 40;  // edited by hand
    {
        std::ofstream f(dir.File("prefs.json"));
        f << j.dump(2);
    }
    {
        Harness h({dir.path()});
        h.Advance(1.0);
        EXPECT_EQ(h.gm().LevelText->text, "LEVEL 1");
        h.game().Shutdown();
    }
    auto after = ReadJson(dir.File("prefs.json"));
    // Reading the mismatched level neither repairs nor removes it, and Shutdown writes the entry
    // back as it was found.
    EXPECT_EQ(after["ints"]["LevCount"], 40);
    EXPECT_EQ(after["strings"]["LevCount_encryption_check"], j["strings"]["LevCount_encryption_check"]);
    EXPECT_EQ(after["ints"]["LevCount_used_key"], j["ints"]["LevCount_used_key"]);
}

TEST(GarbagePreferences, StartWithDefaultsAndKeepTheBadFileAside) {
    TempDir dir;
    {
        std::ofstream f(dir.File("prefs.json"));
        f << "\x01\x02{{ not json at all";
    }
    // Capture has to start before the Harness is built, because the bad file is read while the
    // game starts.
    Log::StartCapture();
    Harness h({dir.path()});
    h.Advance(0.5);
    auto lines = Log::StopCapture();
    int warnings = 0;
    for (auto& l : lines) warnings += l.level == LogLevel::Warning;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(h.gm().LevelText->text, "LEVEL 1");
    bool aside = false;
    // The name ends in a varying suffix, so only its beginning is compared.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        aside |= e.path().filename().string().rfind("prefs.json.corrupt-", 0) == 0;
    EXPECT_TRUE(aside);
}

// Pairs such as 30 and 49 pin both ends of a range of levels that share one count. The counts are
// exact, so even a change in how the steps are rounded may show up here.
TEST(LevelBar, PlainCutsToFillPerLevel) {
    Harness h;
    struct {
        int level, cuts;
    } table[] = {{1, 10},   {2, 20},   {3, 30},   {4, 41},   {5, 51},   {6, 61},    {7, 70},    {8, 70},   {29, 70},
                 {30, 141}, {49, 141}, {50, 280}, {89, 280}, {90, 350}, {149, 350}, {150, 501}, {900, 501}};
    for (auto& t : table) {
        EncryptedPlayerPrefs::SetInt("LevCount", t.level);
        EXPECT_EQ(CutsToFill(h.gm()), t.cuts) << "level " << t.level;
    }
}

// At level 1 a plain cut adds 0.1. Tripled, the first cut gives 0.3, and a fruit worth two adds
// 0.6 more, which makes 0.9.
TEST(LevelBar, SpeedBoostTriplesEveryStep) {
    Harness h;
    EncryptedPlayerPrefs::SetInt("LevCount", 1);
    Modules::xSpeed = 3;
    h.gm().SliderSet(1);
    EXPECT_FLOAT_EQ(h.gm().SliderValue(), 0.3f);
    h.gm().SliderSet(2);  // a fruit worth two
    EXPECT_NEAR(h.gm().SliderValue(), 0.9f, 1e-6);
    Modules::xSpeed = 1;
}

// Completion depends on the drawn bar, not on the target. Ten cuts push the target just past 1
// while the bar still shows empty, so the eleventh only adds progress. Once frames have drawn the
// bar full, the next cut completes the level and stores the score.
TEST(LevelBar, CompletesOnTheFirstCutAfterTheBarIsDrawnFull) {
    Harness h;
    auto& gm = h.gm();
    gm.ScoreCount = 123;
    for (int i = 0; i < 10; ++i) gm.SliderSet(1);
    EXPECT_GT(gm.SliderValue(), 1.0f);
    gm.SliderSet(1);  // the bar is still drawn empty: more progress, no completion
    EXPECT_FALSE(gm.LevComp->activeSelf());
    h.Advance(1.5);  // the bar slides up and the slider clamps it at 1
    EXPECT_FLOAT_EQ(gm.LevelSlider->value(), 1.0f);
    float target = gm.SliderValue();
    gm.SliderSet(1);
    EXPECT_TRUE(gm.LevComp->activeSelf());
    EXPECT_FLOAT_EQ(gm.SliderValue(), target) << "the completing cut adds nothing";
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("TotScore"), 123);
}

TEST(LevelBar, SmoothingMovesTowardsTargetWithoutOvershoot) {
    Harness h;
    auto& gm = h.gm();
    gm.SetSliderValue(0.5f);
    float last = 0;
    for (int i = 0; i < 120; ++i) {
        h.Frames(1);
        float v = gm.LevelSlider->value();
        // Each frame may only move the bar up and never past the target.
        EXPECT_GE(v, last);
        EXPECT_LE(v, 0.5f);
        last = v;
    }
    EXPECT_NEAR(last, 0.5f, 1e-3);
    // The reduction takes a share of the target, not a fixed amount: 0.5 less 30% is 0.35, where
    // subtracting 0.3 would give 0.2.
    gm.SliderReduct(0.3f);
    EXPECT_FLOAT_EQ(gm.SliderValue(), 0.35f);
    h.Advance(2.0);
    EXPECT_NEAR(gm.LevelSlider->value(), 0.35f, 1e-3) << "the bar slides down after a reduction";
    gm.SliderLoad();
    EXPECT_FLOAT_EQ(gm.SliderValue(), 0.0f);
}

TEST(Background, NeverTheSamePictureTwiceInARow) {
    // The date is month, then day. Pinning an ordinary one keeps the festive list out even when
    // the tests run in late December.
    Modules::Date ordinary{6, 1};
    Harness h({"", 2, [&] { Modules::SetTodayOverride(&ordinary); }});
    auto& gm = h.gm();
    std::set<std::string> shown;
    std::string last = gm.background->sprite->name();
    for (int i = 0; i < 200; ++i) {
        gm.RandomBackground();
        std::string now = gm.background->sprite->name();
        EXPECT_NE(now, last);
        EXPECT_EQ(now.rfind("bg_day_", 0), 0u) << now;
        shown.insert(now);
        last = now;
    }
    // All four day pictures turn up, so avoiding a repeat does not shut one out.
    EXPECT_EQ(shown.size(), 4u);
    Modules::SetTodayOverride(nullptr);
}

TEST(Background, FestiveListBetweenTheTwentySecondAndTwentySeventhOfDecember) {
    Modules::Date festive{12, 24};
    // The date is set before the game starts, because the first background is already picked by
    // then.
    Harness h({"", 3, [&] { Modules::SetTodayOverride(&festive); }});
    EXPECT_EQ(h.gm().background->sprite->name().rfind("bg_xmas_", 0), 0u);
    // The 28th is the first day after the festive range, so the next pick must come from the day
    // list again.
    Modules::Date ordinary{12, 28};
    Modules::SetTodayOverride(&ordinary);
    h.gm().RandomBackground();
    EXPECT_EQ(h.gm().background->sprite->name().rfind("bg_day_", 0), 0u);
    Modules::SetTodayOverride(nullptr);
}

TEST(StartStep, SoundSettingSetsTheEffectsVolume) {
    for (int sound : {1, 0}) {
        Harness h({"", 1, [&] { Prefs::SetInt("Sound", sound); }});
        h.Frames(1);
        // 0 dB leaves the effects at their full level, and -80 dB is in practice silence.
        EXPECT_FLOAT_EQ(h.scene().System<AudioSystem>().effectsVolumeDb(), sound ? 0.f : -80.f);
    }
}

TEST(StartStep, MusicFollowsItsSetting) {
    for (int music : {1, 0}) {
        Harness h({"", 1, [&] { Prefs::SetInt("Music", music); }});
        h.Frames(1);
        auto* src = h.gm().BackgroundAudio->GetComponent<AudioSource>();
        EXPECT_EQ(src->isPlaying(), music == 1);
    }
}

TEST(StartStep, AvatarGridHasOneCellPerBuiltInPicture) {
    Harness h;
    h.Frames(1);
    GameObject* grid = h.gm().containAvatar.get();
    ASSERT_EQ(grid->childCount(), 9) << "the template plus eight cells";
    // Child 0 is the template, so a cell's position in the grid equals its avatar number.
    for (int i = 1; i <= 8; ++i) {
        auto* cell = grid->GetChild(i);
        auto* choose = cell->GetComponent<AvatarChoose>();
        ASSERT_NE(choose, nullptr);
        EXPECT_EQ(choose->indexAvatar, i);
        EXPECT_EQ(choose->typeAvatar, TypeAvatar::Choose);
        EXPECT_EQ(cell->GetComponent<Image>()->sprite->name(), "avatar_" + std::to_string(i));
    }
}

TEST(StartStep, ShareOfferHiddenOnceItsRewardWasPaid) {
    Harness paid({"", 1, [] { EncryptedPlayerPrefs::SetInt("FBShareReward", 1); }});
    paid.Frames(1);
    EXPECT_FALSE(paid.gm().fbShareReward->activeSelf());
    // Built only after the paid case is checked, since both games work on the same process-wide
    // preferences.
    Harness fresh;
    fresh.Frames(1);
    EXPECT_TRUE(fresh.gm().fbShareReward->activeSelf());
}

// With no attempt under way there is nothing to leave, so the button offers to quit the game
// instead of showing the exit menu.
TEST(HomeButton, BeforeTheFirstTapShowsTheQuitPanel) {
    Harness h;
    h.Frames(1);
    EXPECT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    EXPECT_TRUE(h.gm().QuitGame->activeSelf());
    EXPECT_FALSE(h.gm().ExitMen->activeSelf());
}

TEST(SceneReferences, HandedToTheGameWideState) {
    Harness h;
    auto& gm = h.gm();
    // Pointers are compared, so Modules must refer to the very objects of this scene and not to
    // equal copies.
    EXPECT_EQ(Modules::boxFailed.get(), gm.boxFailed.get());
    EXPECT_EQ(Modules::fbShareReward.get(), gm.fbShareReward.get());
    EXPECT_EQ(gm.LevelSlider->gameObject().childCount(), 3);
    // The slider's child order matters here: the Animator must sit on the third child.
    EXPECT_NE(gm.LevelSlider->gameObject().GetChild(2)->GetComponent<Animator>(), nullptr);
}
