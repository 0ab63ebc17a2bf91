/*
 * Runs a real game through the end of an attempt and checks what each way onward changes: a coin
 * continue, giving up, the next level or a paid reward. Most tests seed the encrypted prefs in the
 * Harness setup callback, let two frames pass, end the attempt and then press a button by its path
 * in the scene. The outcome is read back from the panels, the timer, the prefs and the static
 * counters in Modules. Those counters are shared state, so tests that set them by hand write them
 * back before they end.
 */
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "flow/button_manager.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

constexpr const char* kGameOver = "Canvas/Panels/GameOver";

// Looks the component up anew on each call and dereferences it unchecked, so the scene must have
// its timer bar.
TimerController& Timer(Harness& h) { return *h.gm().barTimer->GetComponent<TimerController>(); }
int Coins() { return EncryptedPlayerPrefs::GetInt("Coins"); }
// Finds the label by position: child 4 of the panel is the coin continue and its first child holds
// the text. Reordering the panel's children breaks this and the tests that use GetChild(1) for the
// video continue.
std::string PriceText(Harness& h) { return h.gm().GameOver->GetChild(4)->GetChild(0)->GetComponent<Text>()->text; }

// Starts the attempt, then fails it on lives, and waits for the game-over panel.
void FailAttempt(Harness& h) {
    // Playable is 0 while the attempt waits for its first tap. The tap is given only then, because
    // in an attempt already under way, as after a continue, it would throw a knife.
    KnifeScript* k = KnifeScript::Current(h.scene());
    if (k->Playable == 0) {
        h.Tap();
        h.Frames(2);
    }
    auto* lives = h.gm().lifeControl->GetComponent<LifeController>();
    lives->ReductLife(5);
    // Asks for the current knife again instead of using k, as the frames since then may have put
    // another one in its place.
    KnifeScript::Current(h.scene())->HandleOver(false, 1);
    h.Advance(0.6);
    // The panel does not have to be up at once, hence the wait before this check. A fatal
    // assertion in a helper leaves only the helper, so the calling test still runs on after a
    // failure here.
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
}

void Press(Harness& h, const std::string& path) {
    // The click is looked up by path, which is printed on failure. The frame after it lets the
    // press take effect before the caller reads any state.
    ASSERT_TRUE(h.Click(path)) << path;
    h.Frames(1);
}

}  // namespace

// The price is 10 times one more than the continues already bought on the level. Three of them
// cost 10 + 20 + 30, so 1000 coins become 940 and the next offer is 40. Giving up leaves that
// count alone; only the move to another level sets it back.
TEST(CoinContinue, PriceRisesOnALevelAndStartsAgainOnTheNext) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 1000); }});
    h.Frames(2);
    int expectCoins = 1000;
    for (int price : {10, 20, 30}) {
        FailAttempt(h);
        EXPECT_EQ(PriceText(h), std::to_string(price) + " COINS?");
        Press(h, std::string(kGameOver) + "/CoinContinue");
        expectCoins -= price;
        EXPECT_EQ(Coins(), expectCoins);
        EXPECT_FALSE(h.gm().GameOver->activeSelf()) << "the continue closes the panel";
        EXPECT_TRUE(Timer(h).running());
    }
    // Give up: the price keeps growing on the replay of the same level.
    FailAttempt(h);
    Press(h, std::string(kGameOver) + "/NoThanks");
    FailAttempt(h);
    EXPECT_EQ(PriceText(h), "40 COINS?");
    Press(h, std::string(kGameOver) + "/NoThanks");
    // Complete the level and move on: 10 again.
    h.gm().LevComp->SetActive(true);
    // The completion panel is switched on by hand, so the level is not really played to its end;
    // what follows comes from the button alone.
    Press(h, "Canvas/Panels/LevelComplete/NextButton");
    FailAttempt(h);
    EXPECT_EQ(PriceText(h), "10 COINS?");
}

// With one continue counted the price is (1 + 1) * 10 = 20, more than the 15 coins held. A refusal
// must leave the count at 1, or the next offer would rise to 30 with nothing bought.
TEST(CoinContinue, TooFewCoinsOpenTheCoinBoxAndChangeNothing) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 15); }});
    h.Frames(2);
    Modules::countTimeRebornCoin = 1;  // price 20
    FailAttempt(h);
    Press(h, std::string(kGameOver) + "/CoinContinue");
    EXPECT_TRUE(h.gm().boxShopCoin->activeSelf());
    EXPECT_EQ(Coins(), 15);
    EXPECT_EQ(Modules::countTimeRebornCoin, 1);
    EXPECT_TRUE(h.gm().GameOver->activeSelf());
    EXPECT_FALSE(Timer(h).running());
    Modules::countTimeRebornCoin = 0;
}

TEST(CoinContinue, AfterTimeOutTheTimerGetsTwentyPercent) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 100); }});
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    Timer(h).CallStart(0);  // what is left: all of it
    // The full time is 150 s, so half a second more runs it out and ends the attempt without any
    // lost life.
    h.Advance(150.5);
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
    Press(h, std::string(kGameOver) + "/CoinContinue");
    // Twenty percent of 150 s is 30 s. The tolerance allows for the frame that Press runs after
    // the continue.
    EXPECT_NEAR(Timer(h).timeRun(), 30, 0.05);
    EXPECT_EQ(h.gm().lifeControl->GetComponent<LifeController>()->indexNow(), 0) << "lives are not restored";
}

TEST(NextLevel, RaisesTheLevelByOneChangesTheBackgroundAndStartsTheTimer) {
    Harness h({"", 1, [] { zest::test::AtLevel(3); }});
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    // Read before the press, since the button replaces the sprite and the check needs the old name
    // to compare with.
    std::string before = h.gm().background->sprite->name();
    h.gm().LevComp->SetActive(true);
    Press(h, "Canvas/Panels/LevelComplete/NextButton");
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("LevCount"), 4);
    EXPECT_EQ(h.gm().LevelText->text, "LEVEL 4");
    EXPECT_NE(h.gm().background->sprite->name(), before);
    EXPECT_FALSE(h.gm().LevComp->activeSelf());
    EXPECT_FALSE(h.gm().activeFruitCont) << "the container goes";
    EXPECT_EQ(KnifeScript::Current(h.scene())->Playable, 0) << "the next tap starts the new level";
    EXPECT_FLOAT_EQ(h.gm().SliderValue(), 0);
    EXPECT_TRUE(Timer(h).running()) << "the timer already runs before the first tap";
    EXPECT_NEAR(Timer(h).timeRun(), 150, 0.05);
}

// The counterpart of the next-level button: the level stays at 2 and the timer waits. The score is
// set to 55 first so that its return to 0 is a visible change.
TEST(NoThanks, ReplaysTheSameLevelWithAPausedTimer) {
    Harness h({"", 1, [] { zest::test::AtLevel(2); }});
    h.Frames(2);
    h.gm().ScoreCount = 55;
    FailAttempt(h);
    Press(h, std::string(kGameOver) + "/NoThanks");
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("LevCount"), 2);
    EXPECT_EQ(h.gm().ScoreCount, 0);
    EXPECT_EQ(h.gm().Score->text, "0");
    EXPECT_FALSE(Timer(h).running());
    EXPECT_EQ(h.gm().lifeControl->GetComponent<LifeController>()->indexNow(), 0);
    KnifeScript* k = KnifeScript::Current(h.scene());
    EXPECT_EQ(k->Playable, 0);
    EXPECT_TRUE(k->gameObject().GetComponent<SpriteRenderer>()->enabled()) << "the knife shows again";
    // The camera's animator keeps its own copy of Playable, which has to go back to 0 together
    // with the knife's.
    EXPECT_EQ(h.scene().FindWithTag("MainCamera")->GetComponent<Animator>()->GetInteger("Playable"), 0);
}

// RewardVideo reads typeReward when it is called, so changing it between calls changes what is
// paid. Kind 1 adds 200 coins (5 + 200 = 205), kind 2 sets the speed to 3, and kind 0 continues a
// failed attempt and counts it.
TEST(Rewards, FollowTheKindAtTheMomentTheyArePaid) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 5); }});
    h.Frames(2);
    h.gm().boxShowVideo->SetActive(true);
    Modules::typeReward = 1;
    Modules::RewardVideo();
    EXPECT_EQ(Coins(), 205);
    EXPECT_FALSE(h.gm().boxShowVideo->activeSelf());

    Modules::typeReward = 2;
    Modules::RewardVideo();
    EXPECT_EQ(Coins(), 205) << "a speed boost pays no coins";
    EXPECT_EQ(Modules::xSpeed, 3);
    Modules::xSpeed = 1;

    FailAttempt(h);
    Modules::typeReward = 0;
    Modules::RewardVideo();
    EXPECT_FALSE(h.gm().GameOver->activeSelf());
    EXPECT_EQ(Modules::countTimeAdAllow, 1);
    Modules::typeReward = 7;
    Modules::RewardVideo();
    EXPECT_EQ(Modules::countTimeAdAllow, 1) << "an unknown kind pays nothing";
    Modules::countTimeAdAllow = 0;
}

// Each video continue raises countTimeAdAllow by one. The offer is still there at the fifteenth
// failure, with 14 counted, and is gone at the sixteenth, with 15.
TEST(VideoContinue, NotOfferedAfterFifteenInOneLaunch) {
    Harness h;
    h.Frames(2);
    for (int i = 0; i < 15; ++i) {
        FailAttempt(h);
        EXPECT_TRUE(h.gm().GameOver->GetChild(1)->activeSelf()) << i;
        Modules::typeReward = 0;
        Modules::RewardVideo();
    }
    FailAttempt(h);
    EXPECT_FALSE(h.gm().GameOver->GetChild(1)->activeSelf());
    EXPECT_TRUE(h.gm().GameOver->GetChild(4)->activeSelf()) << "coin continues stay";
    Modules::countTimeAdAllow = 0;
}

// NEXT LEVEL gives the next attempt its lives back, runs the progression rules for the new
// level (its announcement) and takes the drink away.
TEST(NextLevel, ResetsTheLivesRunsTheProgressionRulesAndHidesTheDrink) {
    Harness h;  // level 1: the next one brings a new fruit
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    auto& lives = *h.gm().lifeControl->GetComponent<LifeController>();
    // A life is lost and the drink shown beforehand; otherwise the checks for 0 and for a hidden
    // drink would pass even if the button did nothing.
    lives.ReductLife(1);
    GameObject* drink = h.scene().Find("Drink", true);
    drink->SetActive(true);
    h.gm().LevComp->SetActive(true);
    Press(h, "Canvas/Panels/LevelComplete/NextButton");
    EXPECT_EQ(lives.indexNow(), 0);
    EXPECT_FALSE(drink->activeSelf());
    GameObject* announcement = h.Find("Canvas/Panels/New_fruit_strawberry");
    ASSERT_TRUE(announcement);
    EXPECT_TRUE(announcement->activeSelf()) << "the new level's fruit is announced";
}
