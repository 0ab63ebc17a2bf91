/*
 * Checks the rules that follow the player's level, namely cocktail tiers, badges and new-fruit or
 * bomb announcements, and the sound cue for a run of good throws. The fixture builds a small scene
 * by hand and points the static references in Modules at it. A test then stores a level, calls one
 * rule and looks at the scene objects and at what Modules remembers. The rules compare with their
 * previous call, so the order of calls within a test matters.
 */
#include "flow/progression.h"

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "engine/ui/ui.h"
#include "scene/sounds.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/settings.h"

using namespace zest;
using namespace zest::game;

namespace {

// A small scene with the progression's scene pieces, built as the rules expect them.
class Ladders : public ::testing::Test {
protected:
    void SetUp() override {
        // Prefs live in memory here, so the levels the tests store never reach the disk.
        Prefs::OpenInMemory();
        Modules::Initialize(Settings{});
        // The tests compare sprites by name only, so a sprite without a surface is enough.
        auto sprite = [](const std::string& n) { return Sprites::FromSurface(n, nullptr); };
        Modules::listLevelCocktail = {LevelCocktail(1, {sprite("c1a"), sprite("c1b")}),
                                      LevelCocktail(5, {sprite("c5a")}), LevelCocktail(10, {sprite("c10a")})};
        Modules::listLevelBadge = {LevelBadge(0, sprite("b0")), LevelBadge(10, sprite("b10")),
                                   LevelBadge(20, sprite("b20"))};
        // Child order counts: the picture of the next tier is child 0 of the bar, and the fill
        // sits inside the track, which is child 1.
        bar = &scene.CreateObject("bar");
        scene.CreateObject("next", bar).AddComponent<Image>();
        GameObject& track = scene.CreateObject("track", bar);
        fill = &scene.CreateObject("fill", &track).AddComponent<Image>();
        Modules::barCocktail = Ref<GameObject>(bar);
        box = &scene.CreateObject("box");
        GameObject& card = scene.CreateObject("card", box);
        boxPicture = &scene.CreateObject("pic", &card).AddComponent<Image>();
        // Starts hidden, so that a later active box can only mean an announcement.
        box->SetActive(false);
        Modules::boxCocktail = Ref<GameObject>(box);
        badge = &scene.CreateObject("badge");
        badgePicture = &scene.CreateObject("pic", badge).AddComponent<Image>();
        auto& anim = badge->AddComponent<Animator>();
        AnimatorController::Builder b;
        // The badge rule sets this trigger to ask for the animation. The badge test never advances
        // the scene, so the trigger is still set when it is read.
        b.TriggerParam("TriPlay");
        b.State("Idle", 1, true);
        anim.controller = b.Build();
        badge->AddComponent<ChangeBadge>();
        Modules::myBadge = Ref<GameObject>(badge);
    }
    void AtLevel(int n) { EncryptedPlayerPrefs::SetInt("LevCount", n); }
    // Lists the names of the unlocked cocktail sprites in the order they are held, which is also
    // the order the tests compare.
    std::vector<std::string> Now() {
        std::vector<std::string> out;
        for (auto& s : Modules::listCocktailNow) out.push_back(s->name());
        return out;
    }

    // Holds the objects that the raw pointers below refer to, so those are good only as long as
    // the fixture's scene.
    Scene scene;
    GameObject* bar = nullptr;
    GameObject* box = nullptr;
    GameObject* badge = nullptr;
    Image* fill = nullptr;
    Image* boxPicture = nullptr;
    Image* badgePicture = nullptr;
};

}  // namespace

// Walks up through the tiers at 1, 5 and 10. The first call only records where the player stands;
// later calls open the box when the tier has changed since. The order of the levels is therefore
// part of the test.
TEST_F(Ladders, CocktailTiersAnnounceOnlyChangesWithinTheProcess) {
    AtLevel(4);
    Log::StartCapture();
    Modules::UpdateListCocktailNow();
    EXPECT_TRUE(Log::Contains("levelNow: 4", LogLevel::Info));
    Log::StopCapture();
    EXPECT_EQ(Now(), (std::vector<std::string>{"c1a", "c1b"}));
    EXPECT_FALSE(box->activeSelf()) << "the first update of a process never announces";
    EXPECT_TRUE(bar->activeSelf());
    // The bar shows the way from the held tier to the next: (4 - 1) / (5 - 1) = 0.75. At level 5
    // the next span begins, and (5 - 5) / (10 - 5) gives 0.
    EXPECT_FLOAT_EQ(fill->fillAmount, 0.75f);
    EXPECT_EQ(bar->GetChild(0)->GetComponent<Image>()->sprite->name(), "c5a");

    AtLevel(5);
    Modules::UpdateListCocktailNow();
    EXPECT_TRUE(box->activeSelf());
    EXPECT_EQ(boxPicture->sprite->name(), "c5a");
    EXPECT_FLOAT_EQ(fill->fillAmount, 0.f);
    // Tiers add up: reaching a new one keeps the sprites of those below it.
    EXPECT_EQ(Now(), (std::vector<std::string>{"c1a", "c1b", "c5a"}));

    AtLevel(10);
    Modules::UpdateListCocktailNow();
    EXPECT_FALSE(bar->activeSelf()) << "no next tier: the bar goes";
    AtLevel(11);
    Modules::UpdateListCocktailNow();
    EXPECT_FALSE(bar->activeSelf()) << "and stays gone";
}

// Level 0 is below the first tier at 1, so the list is empty, yet the remembered index is still 0
// and not a negative one.
TEST_F(Ladders, StartingTiersHoldBelowTheirLevel) {
    AtLevel(0);  // what a level that fails verification reads as where no default is given
    Modules::UpdateListCocktailNow();
    EXPECT_TRUE(Now().empty());
    EXPECT_EQ(Modules::oldIndexFinal, 0);
}

// A badge needs a level above its own, unlike a cocktail tier, which counts from its own level.
// The badge of 10 is therefore not held at 10 but at 11, and the badge of 20 from 21.
TEST_F(Ladders, BadgeTierHeldFromTheLevelAfterItsLevel) {
    AtLevel(1);
    Modules::CheckNewBadge();
    EXPECT_EQ(badgePicture->sprite->name(), "b0");
    for (int level : {2, 10}) {
        AtLevel(level);
        Modules::CheckNewBadge();
        EXPECT_EQ(Modules::oldIndexBadge, 0) << level;
    }
    AtLevel(11);
    Modules::CheckNewBadge();
    EXPECT_EQ(Modules::oldIndexBadge, 1);
    EXPECT_TRUE(badge->GetComponent<Animator>()->GetBool("TriPlay")) << "the display is asked to play";
    EXPECT_EQ(badgePicture->sprite->name(), "b0") << "the picture changes with the animation";
    // Called by hand in place of the animation, which is the moment the new picture is taken over.
    badge->GetComponent<ChangeBadge>()->ChangeMyBadge();
    EXPECT_EQ(badgePicture->sprite->name(), "b10");
    EXPECT_EQ(Modules::GetBadgeForLevel(21)->name(), "b20");
    EXPECT_EQ(Modules::GetBadgeForLevel(20)->name(), "b10");
    // Below every badge level the first badge is the answer, so the lookup has a result for any
    // number.
    EXPECT_EQ(Modules::GetBadgeForLevel(-5)->name(), "b0");
}

// In each entry the second number is the level and must match exactly: 6 and 8 leave the fruit of
// 7 unannounced. Two entries share level 7, and the one that stands first in the list wins,
// although its first number is the larger (10 against 3).
TEST_F(Ladders, NewFruitAndBombAnnouncementsOnTheirExactLevel) {
    GameObject& fruitBox = scene.CreateObject("fruitBox");
    GameObject& otherBox = scene.CreateObject("otherBox");
    GameObject& bombBox = scene.CreateObject("bombBox");
    for (GameObject* b : {&fruitBox, &otherBox, &bombBox}) b->SetActive(false);
    Modules::listIndexFruits = {IndexLevelFruits(10, 7, Ref<GameObject>(&fruitBox)),
                                IndexLevelFruits(3, 7, Ref<GameObject>(&otherBox))};
    Modules::listIndexBooms = {IndexLevelFruits(1, 8, Ref<GameObject>(&bombBox))};
    for (int level : {6, 8}) {
        AtLevel(level);
        Modules::CheckShowNewFruits();
        EXPECT_FALSE(fruitBox.activeSelf()) << level;
    }
    EXPECT_TRUE(bombBox.activeSelf()) << "the gold bomb at 8";
    AtLevel(7);
    Modules::CheckShowNewFruits();
    EXPECT_TRUE(fruitBox.activeSelf());
    EXPECT_FALSE(otherBox.activeSelf()) << "only the first entry of a level is announced";
}

// Seven good throws, a miss and seven more make fourteen without a run of eight, so nothing plays.
// The next one completes the run, plays the cue and sets the count back to 0.
TEST_F(Ladders, WowCueAfterEightGoodThrowsAndResetOnAMiss) {
    GameObject& wow = scene.CreateObject("wow");
    auto& src = wow.AddComponent<AudioSource>();
    // The clips are registered before they are asked for by name below.
    game::RegisterSounds();
    wow.AddComponent<RandomWowAudio>().listAudioWow = {Clips::Get("wow_1"), Clips::Get("wow_2")};
    Modules::playWow = Ref<GameObject>(&wow);
    for (int i = 0; i < 7; ++i) Modules::CheckPlayWow(false);
    EXPECT_EQ(src.playCount(), 0);
    Modules::CheckPlayWow(true);
    for (int i = 0; i < 7; ++i) Modules::CheckPlayWow(false);
    EXPECT_EQ(src.playCount(), 0) << "a miss starts the run again";
    Modules::CheckPlayWow(false);
    EXPECT_EQ(src.playCount(), 1);
    EXPECT_EQ(Modules::countPlayWow, 0);
    Prefs::SetInt("Sound", 0);
    // Twenty throws would hold two full runs, so both a cue and a leftover count would show up
    // here.
    for (int i = 0; i < 20; ++i) Modules::CheckPlayWow(false);
    EXPECT_EQ(Modules::countPlayWow, 0) << "with sound off nothing counts";
    EXPECT_EQ(src.playCount(), 1);
}
