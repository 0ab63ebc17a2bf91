/*
 * Runs a game scene in simulated time and checks what puts pressure on the player: the lives row,
 * the level timer and the triple-speed boost. A test builds a Harness, runs two frames, and only
 * then reaches the controllers through the game manager. It then advances time and reads their
 * state back. The knife ties the parts together: its HandleOver spends lives, and a timer that
 * runs out sets its cantPlay flag. Modules::xSpeed is static, so it outlives the Harness that
 * changed it.
 */
#include "play/pressure.h"

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/prefs/prefs.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {
// Dereferences the lookup at once, so the scene must already hold the object with its component.
LifeController& Lives(Harness& h) { return *h.gm().lifeControl->GetComponent<LifeController>(); }
TimerController& Timer(Harness& h) { return *h.gm().barTimer->GetComponent<TimerController>(); }
XSpeedController& Boost(Harness& h) { return *h.gm().barXSpeed->GetComponent<XSpeedController>(); }
// The warning sound's source sits on the same object as the timer itself.
AudioSource& Warning(Harness& h) { return *h.gm().barTimer->GetComponent<AudioSource>(); }
}  // namespace

TEST(Lives, RowHoldsMaxLifeIconsAndTwoLossesEndTheAttempt) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    auto& lives = Lives(h);
    EXPECT_EQ(lives.gameObject().childCount(), 2);
    KnifeScript::Current(h.scene())->Playable = 1;
    KnifeScript::Current(h.scene())->HandleOver(true, 1);  // a bomb
    EXPECT_FALSE(lives.CheckGameOver());
    // Losses run up the row from child 0. With two icons the second loss moves the index to 2, the
    // child count, and that is game over.
    EXPECT_TRUE(lives.gameObject().GetChild(0)->GetComponent<Animator>()->IsInState("BGLifePlay"));
    KnifeScript::Current(h.scene())->HandleOver(false, 1);  // then a miss
    EXPECT_TRUE(lives.CheckGameOver());
    EXPECT_FALSE(Timer(h).running()) << "the timer pauses";
    // The panel is checked after 0.6 s, not at the moment of the loss, because it need not be up
    // at once.
    h.Advance(0.6);
    EXPECT_TRUE(h.gm().GameOver->activeSelf());
    lives.ResetLife();
    EXPECT_EQ(lives.indexNow(), 0);
    EXPECT_TRUE(lives.gameObject().GetChild(1)->GetComponent<Animator>()->IsInState("BGLifeIdle"));
}

TEST(Lives, ReductionNeverGoesPastTheLastIcon) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    auto& lives = Lives(h);
    // Zero and negative amounts change nothing, so a loss can't be turned into an extra life.
    lives.ReductLife(0);
    lives.ReductLife(-3);
    EXPECT_EQ(lives.indexNow(), 0);
    // Five losses from index 0 stop at 2, one past the last icon, so no icon beyond the row is
    // touched.
    lives.ReductLife(5);
    EXPECT_EQ(lives.indexNow(), 2);
    EXPECT_TRUE(lives.CheckGameOver());
}

TEST(Timer, CallStartKeepsTheLargerRemainingTime) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    auto& t = Timer(h);
    // The argument is a fraction of 150 s, so 1 gives 150 and 0.2 gives 30. Below, 100 s are left,
    // and the larger of 100 and 30 stays.
    t.CallStart(1);
    EXPECT_FLOAT_EQ(t.timeRun(), 150);
    h.Advance(50);
    EXPECT_NEAR(t.timeRun(), 100, 0.05);
    t.CallStart(0.2f);
    EXPECT_NEAR(t.timeRun(), 100, 0.05) << "a continue never shortens what is left";
    t.StopProcess();
    h.Advance(5);
    EXPECT_NEAR(t.timeRun(), 100, 0.05) << "paused";
    EXPECT_NEAR(t.timeProcess->fillAmount, 100.f / 150.f, 1e-3);
}

TEST(Timer, RunningOutFailsTheAttemptOnceAndLeavesTheBarEmpty) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    KnifeScript::Current(h.scene())->Playable = 1;
    auto& t = Timer(h);
    t.CallStart(0.02f);  // 3 s
    h.Advance(3.2);
    EXPECT_FLOAT_EQ(t.timeRun(), 0);
    EXPECT_FALSE(t.running());
    EXPECT_FLOAT_EQ(t.timeProcess->fillAmount, 0);
    EXPECT_TRUE(KnifeScript::Current(h.scene())->cantPlay) << "the knife's failure ran";
    h.Advance(0.6);
    EXPECT_TRUE(h.gm().GameOver->activeSelf());
    // Hides the panel by hand, so a second failure from the timer still standing at zero would
    // show it again.
    h.gm().GameOver->SetActive(false);
    h.Advance(2);
    EXPECT_FALSE(h.gm().GameOver->activeSelf()) << "only once";
    t.CallStart(0.2f);
    EXPECT_FLOAT_EQ(t.timeRun(), 30) << "a continue after time-out gives 20 %";
}

TEST(Timer, WarningPlaysOncePerStartAndResumesWhereItPaused) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    auto& t = Timer(h);
    auto& warning = Warning(h);
    // Starts with 12 s. The warning is silent at 11 s left and plays at 9.5. Being 2 s into the
    // sound at 8 s left puts its start at 10.
    t.CallStart(12.f / 150.f);
    h.Advance(1.0);
    EXPECT_FALSE(warning.isPlaying());
    h.Advance(1.5);  // 9.5 s left
    EXPECT_TRUE(warning.isPlaying());
    EXPECT_EQ(warning.playCount(), 1);
    h.Advance(1.5);  // 8 s left: pause here
    t.StopProcess();
    EXPECT_FALSE(warning.isPlaying());
    int at = t.timePause();
    EXPECT_NEAR(at, 2.0 * 44100, 0.05 * 44100) << "paused two seconds into the sound";
    h.Advance(2);
    // A fraction of 0 asks for no time, so the 8 s left stay and the timer just runs on. Resuming
    // the sound counts as a second play.
    t.CallStart(0);
    h.Frames(1);
    EXPECT_TRUE(warning.isPlaying());
    EXPECT_NEAR(warning.timeSamples(), at, 0.05 * 44100) << "resumed from where it paused";
    EXPECT_EQ(warning.playCount(), 2);
    h.Advance(3);
    EXPECT_EQ(warning.playCount(), 2) << "once per start";
}

TEST(Timer, NoWarningWithSoundOff) {
    Harness h({"", 1, [] { Prefs::SetInt("Sound", 0); }});
    h.Frames(2);
    // Five seconds is already under the ten-second mark, so only the Sound setting keeps the
    // warning silent.
    Timer(h).CallStart(5.f / 150.f);
    h.Advance(4);
    EXPECT_EQ(Warning(h).playCount(), 0);
}

TEST(SpeedBoost, TriplesForItsCountedTimeAndEnds) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    // The camera leaves its title state once play starts; the boost only counts then.
    h.scene().FindWithTag("MainCamera")->GetComponent<Animator>()->SetInteger("Playable", 1);
    h.Frames(1);
    auto& boost = Boost(h);
    boost.CallStart();
    EXPECT_EQ(Modules::xSpeed, 3);
    EXPECT_FLOAT_EQ(boost.process->fillAmount, 1);
    // The boost lasts 120 s, so 60 s later half the bar is left.
    h.Advance(60);
    EXPECT_NEAR(boost.process->fillAmount, 0.5f, 0.01f);
    boost.CallWatchAd();  // during a boost: nothing
    EXPECT_NEAR(boost.runProcess(), 60, 0.1);
    h.Advance(60.1);
    EXPECT_EQ(Modules::xSpeed, 1);
    EXPECT_FALSE(boost.startRun());
    EXPECT_FLOAT_EQ(boost.process->fillAmount, 0);
}

TEST(SpeedBoost, NoCountdownWhileTheCameraIsOnTheTitle) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    auto& boost = Boost(h);
    ASSERT_TRUE(boost.myAni->IsInState("ManiMenuIntro"));
    boost.CallStart();
    h.Advance(10);
    EXPECT_FLOAT_EQ(boost.runProcess(), 120);
    // The boost has not run out, so nothing has set the static speed back. Left at 3, it could
    // reach later tests.
    Modules::xSpeed = 1;
}

// The boost bar shows its countdown track for the whole boost, and hides it when it ends.
TEST(SpeedBoost, TheBarShowsItsCountdownWhileTheBoostRuns) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    h.scene().FindWithTag("MainCamera")->GetComponent<Animator>()->SetInteger("Playable", 1);
    h.Frames(1);
    auto& boost = Boost(h);
    GameObject& track = *boost.process->gameObject().parent();
    ASSERT_FALSE(track.activeInHierarchy());
    boost.CallStart();
    h.Advance(0.5);
    EXPECT_TRUE(track.activeInHierarchy()) << "the countdown shows";
    h.Advance(60);
    EXPECT_TRUE(track.activeInHierarchy());
    EXPECT_NEAR(boost.process->fillAmount, 0.5f, 0.01f);
    h.Advance(60.5);
    EXPECT_FALSE(boost.startRun());
    EXPECT_FALSE(track.activeInHierarchy()) << "hidden once the boost has ended";
}

// The level-complete step stops the level timer.
TEST(Timer, CompletingTheLevelStopsIt) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    ASSERT_TRUE(Timer(h).running());
    // Fills the bar by hand so that one SliderSet call completes the level without real cuts.
    h.gm().SetSliderValue(1);
    h.gm().LevelSlider->SetValue(1);
    h.gm().SliderSet(1);  // the first cut with the bar full
    ASSERT_TRUE(h.gm().LevComp->activeSelf());
    EXPECT_FALSE(Timer(h).running());
    const float left = Timer(h).timeRun();
    h.Advance(3);
    EXPECT_FLOAT_EQ(Timer(h).timeRun(), left);
}
