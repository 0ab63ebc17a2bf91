// A level attempt as the knives live it: failing, continuing, leaving and the drink's block.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "flow/auto_deactive.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/mixer.h"
#include "play/pressure.h"
#include "play/stats.h"
#include "play/target.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

KnifeScript& Knife(Harness& h) { return *KnifeScript::Current(h.scene()); }
LifeController& Lives(Harness& h) { return *h.gm().lifeControl->GetComponent<LifeController>(); }
bool Visible(KnifeScript& k) { return k.gameObject().GetComponent<SpriteRenderer>()->enabled(); }

// The attempt under way, with no container in the knife's path (throws miss unless told).
void Playing(Harness& h) {
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    h.Find("Canvas/Panels")->SetActive(true);
    if (h.gm().activeFruitCont) h.scene().Destroy(*h.gm().activeFruitCont);
    h.Frames(1);
}

GameObject& Place(Harness& h, const std::vector<Ref<GameObject>>& templates, int index, Vec3 at) {
    GameObject& g = h.scene().Instantiate(*templates[size_t(index)], at, 0.f);
    g.GetComponent<HingeJoint2D>()->useMotor = false;
    return g;
}

// Frames until the attempt has failed (the knife reaching the top edge takes a moment).
void UntilFailed(Harness& h) {
    for (int i = 0; i < 120 && PlayStats::Get().attemptsFailed == 0; ++i) h.Frames(1);
    ASSERT_EQ(PlayStats::Get().attemptsFailed, 1);
}

// What the timer does when it runs out.
void TimeOut(Harness& h) { KnifeScript::Current(h.scene())->SetGameOver(); }

void Miss(Harness& h) {
    h.Tap();
    h.Advance(1.0);
}

}  // namespace

// After the last life no tap throws, misses or fails again; a continue makes throwing (and
// cutting) work as before.
TEST(Attempt, AFailedAttemptTakesNoThrowsUntilAContinue) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    Miss(h);
    ASSERT_EQ(PlayStats::Get().misses, 1);
    h.Tap();  // the last life
    UntilFailed(h);
    const int throws = PlayStats::Get().throws;
    for (int i = 0; i < 25; ++i) {  // rapid taps through the half second before the panel
        h.Tap();
        h.Frames(2);
    }
    h.Advance(1.0);
    EXPECT_EQ(PlayStats::Get().throws, throws) << "no knife, seen or unseen, was thrown";
    EXPECT_EQ(PlayStats::Get().misses, 2);
    EXPECT_EQ(PlayStats::Get().attemptsFailed, 1) << "one game-over step";
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
    EXPECT_FALSE(Visible(Knife(h)));

    EncryptedPlayerPrefs::SetInt("Coins", 50);
    ASSERT_TRUE(h.Click("Canvas/Panels/GameOver/CoinContinue"));
    h.Frames(2);
    EXPECT_TRUE(Visible(Knife(h))) << "a continue shows the knife again";
    GameObject& fruit = Place(h, h.gm().listFriuts, 0, {0, 0.5f, 0});
    const int cuts = PlayStats::Get().cuts;
    h.Tap();
    h.Advance(0.5);
    EXPECT_EQ(PlayStats::Get().throws, throws + 1);
    EXPECT_EQ(PlayStats::Get().cuts, cuts + 1);
    EXPECT_EQ(fruit.childCount(), 0) << "cut into its pieces";
}

// The knives flying when the last life goes are spent: they cut nothing and cost nothing, even
// after a continue.
TEST(Attempt, KnivesInFlightAtTheFailureCutNothing) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    Miss(h);
    h.Tap();
    h.Advance(0.05);
    KnifeScript* flying = h.scene().FindObjectsOfType<KnifeScript>().front();
    ASSERT_TRUE(flying->clicked());
    TimeOut(h);  // while it flies
    h.Frames(1);
    ASSERT_EQ(PlayStats::Get().attemptsFailed, 1);
    GameObject& fruit = Place(h, h.gm().listFriuts, 0, {0, 2.5f, 0});
    h.Advance(1.5);
    EXPECT_EQ(PlayStats::Get().cuts, 0);
    EXPECT_EQ(fruit.childCount(), 4) << "whole";
    EXPECT_EQ(PlayStats::Get().misses, 1) << "the spent knife's exit is no miss";
}

struct LeaveCase {
    const char* name;
    bool timeOut;  // else the last life goes on a miss
};

class LeaveTest : public ::testing::TestWithParam<LeaveCase> {};

// Leaving inside the half second before the panel: no panel over the title, and the next tap
// starts a fresh attempt with a visible knife.
TEST_P(LeaveTest, LeavingBeforeThePanelShowsNoPanelAndLeavesAKnifeToThrow) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    if (GetParam().timeOut) {
        TimeOut(h);
        h.Frames(2);
    } else {
        Miss(h);
        h.Tap();
        UntilFailed(h);
    }
    ASSERT_EQ(PlayStats::Get().attemptsFailed, 1);
    ASSERT_FALSE(h.gm().GameOver->activeSelf());
    h.gm().GameOver->SetActive(false);
    ASSERT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/ExitMenu/Card/Yes"));
    h.Frames(1);
    h.Advance(1.0);
    EXPECT_FALSE(h.gm().GameOver->activeSelf()) << "no panel for an attempt already left";
    EXPECT_TRUE(Visible(Knife(h)));
    h.Tap();  // starts the next attempt
    h.Frames(2);
    EXPECT_EQ(Knife(h).Playable, 1);
    const int throws = PlayStats::Get().throws;
    h.Tap();
    h.Frames(2);
    EXPECT_EQ(PlayStats::Get().throws, throws + 1);
}

INSTANTIATE_TEST_SUITE_P(After, LeaveTest, ::testing::Values(LeaveCase{"TimeOut", true}, LeaveCase{"LastMiss", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A knife still flying when the attempt ends another way costs the next attempt nothing.
TEST(Attempt, EndingAnAttemptEndsItsFlightsWithoutAPenalty) {
    struct Case {
        const char* how;
        std::vector<const char*> clicks;
    };
    for (const Case& c :
         {Case{"leave", {"Canvas/HUD/HomeButton", "Canvas/Panels/ExitMenu/Card/Yes"}}, Case{"next level", {}}}) {
        Harness h(Harness::PlayAndPanels());
        Playing(h);
        h.Tap();
        h.Frames(3);  // thrown, the next knife not made yet
        if (c.clicks.empty()) {
            h.gm().LevComp->SetActive(true);
            ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton")) << c.how;
            h.Frames(1);
        }
        for (const char* path : c.clicks) {
            ASSERT_TRUE(h.Click(path)) << c.how << " " << path;
            h.Frames(1);
        }
        h.Advance(2.0);
        EXPECT_EQ(PlayStats::Get().misses, 0) << c.how;
        EXPECT_EQ(Lives(h).indexNow(), 0) << c.how;
        EXPECT_FALSE(Knife(h).Vignette->activeSelf()) << c.how << ": no \"MISSED\" on the title";
        ASSERT_EQ(h.scene().FindObjectsOfType<KnifeScript>().size(), 1u) << c.how;
        EXPECT_EQ(Knife(h).Playable, 0) << c.how;
        EXPECT_TRUE(Visible(Knife(h))) << c.how;
    }
}

// A drink finished just after a throw blocks the next throw, not the flying knife's bomb.
TEST(Attempt, TheDrinkBlockIsForTheNextThrowNotAShield) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    h.gm().activeFruitCont = Ref<GameObject>(&h.scene().CreateObject("Container"));
    Place(h, h.gm().listBooms, 0, {0, 2.0f, 0});
    h.Tap();
    h.Frames(2);
    Modules::TotalFruit = 1;
    GameObject& half = h.scene().CreateObject("half");
    half.tag = "Cutted";
    half.AddComponent<FruitCutted>().container = h.gm().activeFruitCont;
    h.scene().FindObjectOfType<MixerScript>()->EngineTrigger(half);
    h.Advance(0.5);
    EXPECT_EQ(PlayStats::Get().bombs, 1);
    EXPECT_EQ(Lives(h).indexNow(), 1) << "the bomb cost its life";
    EXPECT_TRUE(Knife(h).cantPlay) << "the next knife waits for the drink";
    const int throws = PlayStats::Get().throws;
    h.Tap();
    h.Frames(2);
    EXPECT_EQ(PlayStats::Get().throws, throws);
    h.Advance(0.5);
    EXPECT_FALSE(Knife(h).cantPlay);
}

// Staying in the level after the last life went keeps the timer stopped behind the coming panel.
TEST(Attempt, StayingAfterTheFailureKeepsTheTimerStopped) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    Miss(h);
    h.Tap();
    UntilFailed(h);
    auto& timer = *h.gm().barTimer->GetComponent<TimerController>();
    ASSERT_FALSE(timer.running());
    ASSERT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/ExitMenu/Card/No"));
    h.Frames(1);
    EXPECT_FALSE(timer.running());
    h.Advance(0.6);
    EXPECT_TRUE(h.gm().GameOver->activeSelf());
    EXPECT_FALSE(timer.running());
}

// A bomb costs exactly one life; the second is the last.
TEST(Attempt, ABombCostsExactlyOneLife) {
    Harness h(Harness::PlayAndPanels());
    Playing(h);
    Place(h, h.gm().listBooms, 0, {0, 1.0f, 0});
    h.Tap();
    h.Advance(1.0);
    EXPECT_EQ(PlayStats::Get().bombs, 1);
    EXPECT_EQ(Lives(h).indexNow(), 1);
    EXPECT_FALSE(Lives(h).CheckGameOver());
    EXPECT_EQ(PlayStats::Get().attemptsFailed, 0);
}
