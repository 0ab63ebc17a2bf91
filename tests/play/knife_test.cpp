/*
 * Plays the knife in a running scene: the harness feeds taps and steps frames, and the results are
 * read back from scene objects, the game manager and the static counters in Modules. A first tap
 * starts an attempt and brings a container, so tests about throwing first call
 * ReadyWithoutContainer, which skips that step and leaves the flight path empty. Targets are then
 * placed at x = 0, straight above the launch point near y = -2.5, and meet the knife in order of
 * height. The timing tests at the end compare separate runs that differ in when the tap falls
 * within a frame.
 */
#include "play/knife.h"

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/physics/physics.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "flow/auto_deactive.h"
#include "platform/os.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

// Looks the knife up again on each call, because a thrown knife is followed by a new one. Tests
// that must follow one particular knife keep their own reference to it. The result is dereferenced
// unchecked, so the scene must hold a current knife.
KnifeScript& Knife(Harness& h) { return *KnifeScript::Current(h.scene()); }

int CameraPlayable(Harness& h) {
    return h.scene().FindWithTag("MainCamera")->GetComponent<Animator>()->GetInteger("Playable");
}

// A fruit (or bomb) from the scene's templates, pinned where it is put and not spinning.
GameObject& Place(Harness& h, const std::vector<Ref<GameObject>>& templates, int index, Vec3 at) {
    // The index is not range-checked, and the template must carry a HingeJoint2D because the
    // component pointer is used without a null test.
    GameObject& g = h.scene().Instantiate(*templates[size_t(index)], at, 0.f);
    g.GetComponent<HingeJoint2D>()->useMotor = false;
    return g;
}

// Ready to throw without a container in the way: the attempt counts as started.
void ReadyWithoutContainer(Harness& h) {
    h.Frames(2);
    // Setting the state by hand replaces the first tap, which would bring a container to (0, 1.8),
    // right in the flight path. The next tap therefore throws.
    Knife(h).Playable = 1;
}

// Gives the text whether or not the vignette is active, so a test that cares about visibility has
// to check activeSelf as well.
std::string VignetteText(Harness& h) { return Knife(h).Vignette->GetComponent<AutoDeactive>()->textShow->text; }

}  // namespace

// The first tap moves the attempt state to 1 on both the knife and the camera animator and brings
// the container, while the knife stays unthrown. The same input then means a throw, because the
// attempt is already running.
TEST(Knife, FirstTapStartsTheAttemptWithoutThrowing) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    EXPECT_EQ(h.gm().activeFruitCont.get(), nullptr);
    h.Tap();
    h.Frames(1);
    KnifeScript& k = Knife(h);
    EXPECT_EQ(k.Playable, 1);
    EXPECT_FALSE(k.clicked());
    EXPECT_EQ(CameraPlayable(h), 1);
    ASSERT_NE(h.gm().activeFruitCont.get(), nullptr);
    EXPECT_NEAR(h.gm().activeFruitCont->Position().x, 0, 1e-4);
    EXPECT_NEAR(h.gm().activeFruitCont->Position().y, 1.8, 1e-4);
    h.Frames(5);
    h.Tap();
    h.Frames(1);
    // One frame after the throw the next knife has not arrived yet, so the front of the list is
    // the thrown one.
    EXPECT_TRUE(h.scene().FindObjectsOfType<KnifeScript>().front()->clicked()) << "the second tap throws";
}

TEST(Knife, NextKnifeAfterPointTwoSecondsAndThrownKnifeGoneAtOnePointFive) {
    Harness h(Harness::PlayOnly());
    ReadyWithoutContainer(h);
    // A Ref can still be tested after its object is destroyed, which is how the removal is checked
    // at the end.
    Ref<GameObject> thrown(&Knife(h).gameObject());
    h.Tap();
    h.Frames(1);  // the throw happens in this frame
    ASSERT_TRUE(thrown->GetComponent<KnifeScript>()->clicked());
    h.Frames(10);  // 0.167 s
    EXPECT_EQ(h.scene().FindObjectsOfType<KnifeScript>().size(), 1u);
    h.Frames(3);  // 0.217 s
    auto knives = h.scene().FindObjectsOfType<KnifeScript>();
    ASSERT_EQ(knives.size(), 2u);
    // The older, thrown knife comes first in the list, so index 1 is the replacement.
    KnifeScript* next = knives[1];
    EXPECT_EQ(next->gameObject().name, "Knife");
    EXPECT_FALSE(next->cantPlay);
    EXPECT_TRUE(next->canSlash);
    EXPECT_FALSE(next->clicked());
    EXPECT_EQ(next->Playable, 1) << "the attempt state carries over";
    h.Frames(2);
    EXPECT_NEAR(next->gameObject().Position().x, 0, 1e-3);
    EXPECT_NEAR(next->gameObject().Position().y, -2.5, 0.13) << "bobbing about the launch point";
    h.Frames(72);  // 1.45 s after the throw
    EXPECT_TRUE(thrown);
    // Frames since the throw add up to 10 + 3 + 2 + 72 = 87, or 1.45 s. Four more make 91, about
    // 1.52 s, just past the removal time.
    h.Frames(4);
    EXPECT_FALSE(thrown) << "removed 1.5 s after the throw";
}

// The nth cut of one throw scores n times the boost: 1 + 2 + 3 = 6 at normal speed, and 3 + 6 + 9
// = 18 with xSpeed at 3. The bar ignores n and moves by 0.1 times the boost for each cut, giving
// 0.3 and 0.9.
TEST(Knife, CombosScoreOneTwoThreeAndTripleWithTheBoost) {
    struct Case {
        int xSpeed;
        std::vector<std::string> labels;
        int score;
    };
    for (const Case& c : {Case{1, {"+1", "+2", "+3"}, 6}, Case{3, {"+3", "+6", "+9"}, 18}}) {
        Harness h(Harness::PlayOnly());
        ReadyWithoutContainer(h);
        Modules::xSpeed = c.xSpeed;
        std::vector<Ref<GameObject>> labels;
        for (int i = 0; i < 3; ++i) {
            // The fruits sit at y = -0.6, 0.7 and 2.0, so one rising knife cuts them in index
            // order and the labels line up with the cases.
            GameObject& f = Place(h, Modules::listFriuts, 0, {0, -0.6f + 1.3f * float(i), 0});
            // The label is fetched while it is still child 3 of the whole fruit, because the cut
            // fruit is not relied on to keep its children.
            labels.emplace_back(f.GetChild(3));
        }
        h.Frames(2);
        h.Tap();
        h.Advance(0.5);
        // xSpeed is static and outlives this harness. It is put back before the assertions, since
        // a failing ASSERT leaves the test at once and would skip a later reset.
        Modules::xSpeed = 1;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(labels[size_t(i)]) << "labels live 2 s";
            EXPECT_EQ(labels[size_t(i)]->GetChild(0)->GetComponent<Text>()->text, c.labels[size_t(i)]);
        }
        EXPECT_EQ(h.gm().ScoreCount, c.score);
        EXPECT_EQ(h.gm().Score->text, std::to_string(c.score));
        // The combo does not multiply the bar: three plain steps at level 1, tripled by the boost.
        EXPECT_NEAR(h.gm().SliderValue(), 0.1f * 3 * float(c.xSpeed), 1e-5);
    }
}

// The bomb at y = -0.5 lies below the fruit at 1.2, so the knife meets it first. The fruit is
// still on the path, and its four untouched children show that the same knife no longer cuts.
TEST(Knife, AfterABombItCutsNothingMore) {
    Harness h(Harness::PlayOnly());
    ReadyWithoutContainer(h);
    GameObject& bomb = Place(h, Modules::listBooms, 0, {0, -0.5f, 0});
    GameObject& fruit = Place(h, Modules::listFriuts, 1, {0, 1.2f, 0});
    Ref<GameObject> fruitRef(&fruit), bombRef(&bomb);
    h.Frames(2);
    h.Tap();
    h.Advance(0.6);
    EXPECT_EQ(fruitRef->childCount(), 4) << "the fruit keeps its pieces";
    EXPECT_EQ(h.gm().ScoreCount, 0);
    EXPECT_EQ(bombRef->childCount(), 0) << "the bomb went off";
    EXPECT_EQ(VignetteText(h), "BOOM");
    EXPECT_FALSE(bombRef->GetComponent<Collider2D>()->enabled());
    EXPECT_EQ(h.scene().Find("Explosion(Clone)") != nullptr, true);
}

// The loss is relative to the current bar, not a fixed step: 0.5 * 0.7 = 0.35, where subtracting
// 0.3 outright would leave 0.2. The gold bomb is the second entry of listBooms.
TEST(Knife, GoldBombCutsTheBarTargetByThirtyPercent) {
    Harness h(Harness::PlayOnly());
    ReadyWithoutContainer(h);
    h.gm().SetSliderValue(0.5f);
    Place(h, Modules::listBooms, 1, {0, 0, 0});
    h.Frames(2);
    h.Tap();
    h.Advance(0.5);
    EXPECT_FLOAT_EQ(h.gm().SliderValue(), 0.35f);
}

TEST(Knife, ThrowThatCutsNothingIsAMiss) {
    Harness h(Harness::PlayOnly());
    ReadyWithoutContainer(h);
    auto fake = std::make_unique<platform::FakeOs>();
    // Ownership moves into SetOs on the next line, so this plain pointer is taken first and read
    // only until SetOs(nullptr) at the end.
    platform::FakeOs* os = fake.get();
    platform::SetOs(std::move(fake));
    h.Tap();
    h.Advance(0.8);
    EXPECT_EQ(VignetteText(h), "MISSED");
    EXPECT_EQ(os->vibrations, 1);
    // The second throw misses as well, using the knife that arrived during the 0.8 s wait. The
    // count staying at 1 therefore comes from the setting and not from a lack of misses.
    Prefs::SetInt("Vibration", 0);
    h.Tap();
    h.Advance(0.8);
    EXPECT_EQ(os->vibrations, 1) << "no vibration when it is switched off";
    platform::SetOs(nullptr);
}

// The cue counts throws, not cuts, so two fruits on one path raise it by one. The inactive
// vignette shows that the throw was not taken for a miss.
TEST(Knife, SuccessfulThrowCountsTowardsTheWowCue) {
    Harness h(Harness::PlayOnly());
    ReadyWithoutContainer(h);
    Modules::countPlayWow = 0;
    Place(h, Modules::listFriuts, 0, {0, 0.5f, 0});
    Place(h, Modules::listFriuts, 0, {0, 1.8f, 0});
    h.Frames(2);
    h.Tap();
    h.Advance(0.8);
    EXPECT_EQ(Modules::countPlayWow, 1) << "two cuts, one successful throw";
    EXPECT_FALSE(Knife(h).Vignette->activeSelf());
}

// The design number comes from the encrypted "Knife" entry, which the setup lambda writes.
// Changing it later takes a call to KnifeSpriteChange, which also removes the spin and resets the
// angle when the new design does not spin.
TEST(Knife, SpinningDesignsSpinWhileWaitingOnly) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Knife", 3); }});
    h.Frames(2);
    KnifeScript& k = Knife(h);
    auto* spin = k.gameObject().GetComponent<RotateWeapon>();
    ASSERT_NE(spin, nullptr) << "design 3 spins while it waits";
    float before = k.gameObject().localEuler.z;
    h.Frames(30);
    // Thirty frames are 0.5 s, so the angle should change by -100 degrees; the tolerance is one
    // degree.
    EXPECT_NEAR(k.gameObject().localEuler.z - before, -200 * 0.5f, 1.0f) << "200 degrees per second, clockwise";
    EXPECT_EQ(k.gameObject().GetComponent<SpriteRenderer>()->sprite->name(), "knife_3");

    EncryptedPlayerPrefs::SetInt("Knife", 1);
    k.KnifeSpriteChange();
    h.Frames(1);
    EXPECT_EQ(k.gameObject().GetComponent<RotateWeapon>(), nullptr);
    EXPECT_FLOAT_EQ(k.gameObject().localEuler.z, 0) << "straightened";
    EXPECT_EQ(k.gameObject().GetComponent<SpriteRenderer>()->sprite->name(), "knife_1");
}

// With sound off, KnifeSpriteChange leaves both clips as they were, even though the stored design
// is now 1. Calling it again with sound on brings in the throw sound of design 1.
TEST(Knife, SoundOffKeepsThePreviousDesignSounds) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Knife", 3); }});
    h.Frames(2);
    KnifeScript& k = Knife(h);
    auto* idle = k.gameObject().GetComponent<AudioSource>();
    ASSERT_TRUE(idle->clip);
    EXPECT_EQ(idle->clip->name, "hum_electric");
    EXPECT_EQ(k.audioThrow->GetComponent<AudioSource>()->clip->name, "throw_light");
    Prefs::SetInt("Sound", 0);
    EncryptedPlayerPrefs::SetInt("Knife", 1);
    k.KnifeSpriteChange();
    EXPECT_EQ(idle->clip->name, "hum_electric");
    EXPECT_EQ(k.audioThrow->GetComponent<AudioSource>()->clip->name, "throw_light");
    Prefs::SetInt("Sound", 1);
    k.KnifeSpriteChange();
    EXPECT_EQ(k.audioThrow->GetComponent<AudioSource>()->clip->name, "throw_heavy");
}

TEST(Knife, TapWhileUiIsSelectedOrBlockedDoesNothing) {
    Harness h(Harness::PlayAndPanels());
    ReadyWithoutContainer(h);
    Knife(h).cantPlay = true;
    h.Tap();
    h.Frames(1);
    EXPECT_FALSE(Knife(h).clicked());
    // The block is lifted so that in the second half the press on the button is the one thing left
    // to stop a throw.
    Knife(h).cantPlay = false;
    h.Click("Canvas/Title/Buttons/ShareButton");  // a press on a button goes to the UI
    h.Frames(1);
    EXPECT_FALSE(Knife(h).clicked());
}

// SetGameOver works in two steps: throws are blocked and the knife is hidden at once, then about
// 0.5 s later the panel opens and the block is lifted. The checks at 0.45 s and 0.55 s bracket
// that moment.
TEST(Knife, GameOverPanelShowsItsOffersHalfASecondLater) {
    Harness h(Harness::PlayAndPanels());
    ReadyWithoutContainer(h);
    Modules::countTimeRebornCoin = 2;
    Modules::countTimeAdAllow = 15;
    Knife(h).SetGameOver();
    EXPECT_TRUE(Knife(h).cantPlay);
    EXPECT_FALSE(Knife(h).gameObject().GetComponent<SpriteRenderer>()->enabled()) << "the knife is hidden";
    h.Advance(0.45);
    EXPECT_FALSE(h.gm().GameOver->activeSelf());
    h.Advance(0.1);
    GameObject& panel = *h.gm().GameOver;
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_FALSE(panel.GetChild(1)->activeSelf()) << "no video continue after fifteen";
    EXPECT_TRUE(panel.GetChild(4)->activeSelf());
    EXPECT_EQ(panel.GetChild(4)->GetChild(0)->GetComponent<Text>()->text, "30 COINS?");
    EXPECT_FALSE(Knife(h).cantPlay);
    // Both counters are static, so they are returned to zero for the tests that follow.
    Modules::countTimeRebornCoin = 0;
    Modules::countTimeAdAllow = 0;
}

// The panel step is due 0.5 s after SetGameOver, but the thrown knife has only about 0.3 s left.
// The step must not depend on that knife object, or the panel would never open.
TEST(Knife, GameOverStepOutlivesAThrownKnife) {
    Harness h(Harness::PlayAndPanels());
    ReadyWithoutContainer(h);
    h.Tap();
    h.Frames(1);
    KnifeScript* thrown = h.scene().FindObjectsOfType<KnifeScript>().front();
    Ref<GameObject> ref(&thrown->gameObject());
    h.Advance(1.2);
    thrown->SetGameOver();  // 0.3 s before it is removed
    h.Advance(0.6);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(h.gm().GameOver->activeSelf());
}

// The first tap of an attempt starts the timer full, whatever was left of an earlier one.
TEST(Knife, TheFirstTapStartsTheTimerFull) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    auto& timer = *h.gm().barTimer->GetComponent<TimerController>();
    // Makes sure the timer was idle, so that finding it running afterwards can be put down to the
    // tap.
    ASSERT_FALSE(timer.running());
    h.Tap();
    h.Frames(1);
    EXPECT_TRUE(timer.running());
    EXPECT_NEAR(timer.timeRun(), timer.timeMax, 0.05f);
    EXPECT_NEAR(timer.timeProcess->fillAmount, 1, 1e-3);
}

// A thrown knife of a spinning design stops its waiting spin and turns with the flight spin.
TEST(Knife, AThrownKnifeTradesItsWaitingSpinForTheFlightSpin) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Knife", 3); }});
    ReadyWithoutContainer(h);
    // This stays bound to the thrown knife. The test ends about 0.27 s after the throw, well
    // before the knife is removed at 1.5 s.
    KnifeScript& k = Knife(h);
    ASSERT_TRUE(k.gameObject().GetComponent<RotateWeapon>());
    h.Tap();
    h.Frames(1);
    ASSERT_TRUE(k.clicked());
    EXPECT_EQ(k.gameObject().GetComponent<RotateWeapon>(), nullptr) << "no waiting spin in flight";
    float before = k.gameObject().localEuler.z;
    h.Frames(5);
    // The flight spin is a fixed step per frame, so the expected turn is counted in frames, unlike
    // the waiting spin, which is given in degrees per second.
    EXPECT_NEAR(k.gameObject().localEuler.z - before, 5 * KnifeScript::kFlightSpinPerFrame, 1e-3);
    // That makes 16 frames since the tap, about 0.27 s, enough for the next knife, which comes
    // after 0.2 s.
    h.Frames(10);
    ASSERT_TRUE(KnifeScript::Waiting(h.scene()));
    EXPECT_TRUE(KnifeScript::Waiting(h.scene())->gameObject().GetComponent<RotateWeapon>())
        << "the next knife spins while it waits";
}

namespace {

// A knife thrown by a tap that came this far into the frame after the knife was ready, looked
// at a few frames later: when the tap was, where the knife is and how fast it rises.
struct Flight {
    // Both times are in seconds on the level clock, so they can be subtracted from each other.
    double tapTime;
    double seenAt;
    float y;
    float rise;
};

// Each call builds its own harness and steps the same number of frames, leaving the tap offset as
// the one difference between runs. If the knife is gone, the failure is already recorded and a
// zeroed Flight is returned.
Flight ThrowInto(double secondsIntoFrame) {
    Harness h;
    ReadyWithoutContainer(h);
    const double tapTime = h.scene().time.timeSinceLevelLoad + secondsIntoFrame;
    Ref<GameObject> thrown(&Knife(h).gameObject());
    h.TapInto(secondsIntoFrame);
    h.Frames(7);
    EXPECT_TRUE(thrown && thrown->GetComponent<KnifeScript>()->clicked());
    if (!thrown) return {};
    return {tapTime, h.scene().time.timeSinceLevelLoad, thrown->Position().y,
            thrown->GetComponent<Rigidbody2D>()->velocity().y};
}

}  // namespace

TEST(KnifeTiming, ATapBetweenTwoFramesLaunchesTheKnifeAtTheMomentOfTheTap) {
    // Taps early, mid-way and late in one frame: read by the same frame, they still leave at
    // their own moments, so each knife is ahead of a later one by the way a knife covers in the
    // time between the two taps.
    const Flight flights[] = {ThrowInto(0.001), ThrowInto(0.007), ThrowInto(0.0165)};
    for (size_t i = 0; i + 1 < std::size(flights); ++i) {
        const Flight& earlier = flights[i];
        const Flight& later = flights[i + 1];
        // The positions can be compared only if both knives are looked at on the same clock
        // reading.
        ASSERT_DOUBLE_EQ(earlier.seenAt, later.seenAt);
        const double gap = later.tapTime - earlier.tapTime;
        // Distance is time multiplied by the mean of the two speeds, which allows for a rise that
        // changes during flight. The shorter gap is 0.006 s, so passing the 0.1 check below needs
        // a rise of about 17 units per second.
        const double expected = gap * 0.5 * (earlier.rise + later.rise);
        EXPECT_GT(expected, 0.1) << "the knives rise fast enough for the gap to show";
        // If taps were rounded to the frame, the two heights would be equal and miss the expected
        // lead by more than 0.1, far outside this tolerance.
        EXPECT_NEAR(earlier.y - later.y, expected, 0.01) << "taps " << gap << " s apart";
    }
}
