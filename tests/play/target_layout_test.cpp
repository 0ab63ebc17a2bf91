/*
 * Checks how targets are filled, laid out, moved and cut: what a slot spawns at a given level,
 * when tossed units fly, how wheels pick their spin, and how long cut pieces last. Most tests
 * build a bare Scene with only the components they need and step it in frames of 1/60 s; those
 * that need real templates or a throw use the Harness. Slots draw from the static Modules lists,
 * which SlotFixture fills before each of its tests. Random choices are judged over many draws, by
 * the set of results seen or by their rates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/anim/animator.h"
#include "engine/core/random.h"
#include "engine/physics/physics.h"
#include "engine/prefs/prefs.h"
#include "play/knife.h"
#include "play/layout.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "play/target.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/settings.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

// Times are counted in frames of this length, so 30 calls of Frame are half a second.
constexpr float kStep = 1 / 60.f;

// A bare scene with template lists for the slots to draw from.
class SlotFixture : public ::testing::Test {
protected:
    // Initialize comes before the lists are filled, and the in-memory store keeps the level
    // setting off the disk. The templates hang under an inactive parent, so they are inactive in
    // the hierarchy and only their copies take part in the scene.
    void SetUp() override {
        Prefs::OpenInMemory();
        Modules::Initialize(Settings{});
        templates = &scene.CreateObject("templates");
        templates->SetActive(false);
        for (int i = 0; i < 4; ++i) {
            GameObject& f = scene.CreateObject("fruit" + std::to_string(i), templates);
            f.tag = "Fruits";
            Modules::listFriuts.emplace_back(&f);
        }
        // Index 0 is the plain bomb and index 1 the gold one; the bomb-rate test tells them apart
        // by these names.
        for (int i = 0; i < 2; ++i) {
            GameObject& b = scene.CreateObject(i == 1 ? "gold" : "bomb", templates);
            b.tag = i == 1 ? "BoomGold" : "Boom";
            Modules::listBooms.emplace_back(&b);
        }
    }
    void Level(int n) { EncryptedPlayerPrefs::SetInt("LevCount", n); }
    // Index of what a fresh slot spawns.
    std::string Spawn(bool haveBoom = false, int preset = -1) {
        // The slot stays inactive until its fields are set, because its start step reads them. The
        // result is the spawned child's name, such as "fruit2(Clone)", or an empty string when the
        // slot stayed empty.
        GameObject& slot = scene.CreateObject("slot");
        slot.SetActive(false);
        auto& rf = slot.AddComponent<RandomFruits>();
        rf.haveBoom = haveBoom;
        rf.indexFruits = preset;
        slot.SetActive(true);
        scene.Frame(kStep);  // its start step draws
        // The name is copied before the slot goes, since the child is destroyed with it. Removing
        // the slot at once keeps hundreds of calls from piling up objects.
        std::string name = slot.childCount() ? slot.GetChild(0)->name : "";
        scene.DestroyImmediate(slot);
        return name;
    }
    Scene scene;
    GameObject* templates = nullptr;
};

}  // namespace

TEST_F(SlotFixture, LockedFruitNeverSpawnsBeforeItsLevel) {
    // Locks fruit 3 until level 5. Level 4 is the last locked level and level 5 the first open
    // one, so the loop and the part after it test both sides of the limit.
    Modules::listIndexFruits = {IndexLevelFruits(3, 5, nullptr)};
    for (int level : {1, 4}) {
        Level(level);
        std::set<std::string> seen;
        for (int i = 0; i < 300; ++i) seen.insert(Spawn());
        EXPECT_EQ(seen.count("fruit3(Clone)"), 0u) << level;
        EXPECT_EQ(seen.size(), 3u);
        // With position 0, rfind looks only at the start of the name, so npos means that the slot
        // holds some other fruit.
        EXPECT_EQ(Spawn(false, 3).rfind("fruit3", 0), std::string::npos) << "a locked preset falls back";
    }
    Level(5);
    std::set<std::string> seen;
    // If four fruits are drawn about evenly, the chance that 300 draws miss one of them is
    // (3/4)^300, about 3e-38, so the random draw can't make this fail in practice.
    for (int i = 0; i < 300; ++i) seen.insert(Spawn());
    EXPECT_EQ(seen.count("fruit3(Clone)"), 1u);
    EXPECT_EQ(Spawn(false, 2), "fruit2(Clone)") << "an available preset keeps its fruit";
}

TEST_F(SlotFixture, BombSlotsDrawABombOneTimeInFiveAndGoldOneBombInFour) {
    Level(10);
    std::map<std::string, int> count;
    const int n = 4000;
    for (int i = 0; i < n; ++i) count[Spawn(true)]++;
    int bombs = count["bomb(Clone)"] + count["gold(Clone)"];
    // For 4000 draws at 0.2 the standard deviation is about 0.006, so the margin of 0.025 is about
    // four of them. The gold rate rests on only some 800 bombs, hence its wider margin of 0.05.
    EXPECT_NEAR(double(bombs) / n, 0.2, 0.025);
    EXPECT_NEAR(double(count["gold(Clone)"]) / bombs, 0.25, 0.05);
}

TEST_F(SlotFixture, TotalFruitCountsFruitNotBombs) {
    Level(1);
    GameObject& container = scene.CreateObject("container");
    container.SetActive(false);
    // No frame runs in this test, so the slots' own start step does not draw. The Create calls
    // below are the only ones that count.
    for (int i = 0; i < 6; ++i) scene.CreateObject("slot", &container).AddComponent<RandomFruits>();
    container.SetActive(true);
    Modules::TotalFruit = 0;  // as the mixer does right after creating the container
    // Two of the six slots hold bombs.
    container.GetChild(1)->GetComponent<RandomFruits>()->CreateBooms();
    container.GetChild(4)->GetComponent<RandomFruits>()->CreateBooms();
    for (int i : {0, 2, 3, 5}) container.GetChild(i)->GetComponent<RandomFruits>()->CreateFruits();
    EXPECT_EQ(Modules::TotalFruit, 4);
}

TEST_F(SlotFixture, NothingAvailableLeavesTheSlotEmptyInsteadOfHanging) {
    Modules::listIndexFruits.clear();
    // Each of the four fruits opens at level 50, so at level 1 there is nothing to pick. A draw
    // that simply retried until it met an open fruit would not return.
    for (int i = 0; i < 4; ++i) Modules::listIndexFruits.emplace_back(i, 50, nullptr);
    Level(1);
    EXPECT_EQ(Spawn(), "");
    EXPECT_EQ(Modules::TotalFruit, 0);
}

TEST(Toss, UnitsFlyOneAtATimeUntilAllAreUsedUp) {
    Scene scene;
    GameObject& toss = scene.CreateObject("toss");
    // Kept inactive until the times are set and the units exist, so that its start finds the
    // finished layout.
    toss.SetActive(false);
    auto& tc = toss.AddComponent<TossController>();
    tc.timeStart = 1;
    tc.timeCheck = 0.5f;
    std::vector<GameObject*> units;
    for (int i = 0; i < 3; ++i) {
        GameObject& u = scene.CreateObject("unit", &toss);
        // A unit counts as loaded while its item still has a child. The piece stands for the fruit
        // that a cut takes away.
        GameObject& item = scene.CreateObject("item", &u);
        scene.CreateObject("piece", &item);
        u.SetActive(false);
        units.push_back(&u);
    }
    toss.SetActive(true);
    auto active = [&] {
        int n = 0;
        for (auto* u : units) n += u->activeSelf();
        return n;
    };
    // 55 frames are 0.92 s and the 6 after them make 1.02 s, so the two checks lie on either side
    // of timeStart.
    for (int i = 0; i < 55; ++i) scene.Frame(kStep);  // 0.92 s
    EXPECT_EQ(active(), 0);
    for (int i = 0; i < 6; ++i) scene.Frame(kStep);  // 1.02 s
    EXPECT_EQ(active(), 1) << "the first toss after timeStart";
    // Use two units up (their item loses its pieces, as a cut does) and hide the flown one.
    for (auto* u : units) u->SetActive(false);
    // Destroyed immediately, so the item is already empty when the next toss looks for units that
    // can fly.
    scene.DestroyImmediate(*units[0]->GetChild(0)->GetChild(0));
    scene.DestroyImmediate(*units[1]->GetChild(0)->GetChild(0));
    // 31 frames are about 0.52 s, just over timeCheck, so another toss falls due. Only index 2
    // still has its piece.
    for (int i = 0; i < 31; ++i) scene.Frame(kStep);
    EXPECT_TRUE(units[2]->activeSelf()) << "only the unit that still holds something flies";
    EXPECT_EQ(tc.indexCanToss(), std::vector<int>{2});
    scene.DestroyImmediate(*units[2]->GetChild(0)->GetChild(0));
    units[2]->SetActive(false);
    // Two seconds cover about four more checks. With no loaded unit left the repeating call must
    // have been cancelled, not just have nothing to do.
    for (int i = 0; i < 120; ++i) scene.Frame(kStep);
    EXPECT_EQ(active(), 0);
    EXPECT_FALSE(tc.IsInvoking("TossFruits")) << "nothing left: the tossing stops";
}

TEST(Layout, FruitGeneratorPinsSlotsAndStorageRowLaysTemplatesOut) {
    Scene scene;
    GameObject& c = scene.CreateObject("container");
    auto& fg = c.AddComponent<FruitGenerator>();
    c.AddComponent<StorePos>().fg = Ref<FruitGenerator>(&fg);
    GameObject& slot = scene.CreateObject("slot", &c);
    slot.localPosition = {1.2f, 0.5f, 0};
    // The first frame lets the generator take (1.2, 0.5) as the slot's place. After the push, the
    // next frame puts it back there.
    scene.Frame(kStep);
    slot.localPosition = {3, 3, 0};  // pushed by something
    scene.Frame(kStep);
    EXPECT_FLOAT_EQ(slot.localPosition.x, 1.2f);
    EXPECT_FLOAT_EQ(slot.localPosition.y, 0.5f);

    GameObject& row = scene.CreateObject("row");
    for (int i = 0; i < 3; ++i) scene.CreateObject("t", &row);
    row.GetChild(0)->localPosition = {2, 7, 0};
    // Layout is called directly, so no frame is needed. The first child keeps its name and the
    // others are numbered by their index. The third ends up at y 1.8 and does not take the first
    // one's 7.
    row.AddComponent<ExecuteInEdit>().Layout();
    EXPECT_EQ(row.GetChild(0)->name, "t");
    EXPECT_EQ(row.GetChild(1)->name, "FruitContainer1");
    EXPECT_EQ(row.GetChild(2)->name, "FruitContainer2");
    EXPECT_FLOAT_EQ(row.GetChild(2)->Position().x, -8);
    EXPECT_FLOAT_EQ(row.GetChild(2)->Position().y, 1.8f);
}

TEST(Motion, TrigonometricComponentsFollowTheSceneClock) {
    Scene scene;
    GameObject& g = scene.CreateObject("g");
    g.localPosition = {1, 2, 0};
    auto& m = g.AddComponent<TrignometricMovement>();
    m.Distance = {0.5f, 0.25f, 0};
    m.MovementFrequency = {2, 3, 0};
    m.circular = true;
    GameObject& r = scene.CreateObject("r");
    r.localEuler = {0, 0, 10};
    auto& rot = r.AddComponent<TrignometricRotation>();
    rot.AngleLimit = {0, 0, 30};
    rot.RotationFrequency = {0, 0, 1};
    GameObject& still = scene.CreateObject("still");
    still.localEuler = {0, 0, 5};
    still.AddComponent<TrignometricRotation>().AngleLimit = {0, 0, 30};  // no frequency: left alone
    for (int i = 0; i < 30; ++i) scene.Frame(kStep);
    // The time is read from the scene, so the expected values use the same clock as the
    // components. At about t = 0.5, x is 1 + 0.5 * sin(1.0), roughly 1.42, and the rotation is 10
    // + 30 * sin(0.5), roughly 24.4 degrees. Both swing around the starting pose.
    float t = float(scene.time.timeSinceLevelLoad);
    EXPECT_NEAR(g.localPosition.x, 1 + 0.5f * std::sin(t * 2), 1e-4);
    EXPECT_NEAR(g.localPosition.y, 2 + 0.25f * std::cos(t * 3), 1e-4) << "cosine on y when circular";
    EXPECT_NEAR(r.localEuler.z, 10 + 30 * std::sin(t), 1e-3);
    EXPECT_FLOAT_EQ(still.localEuler.z, 5);
}

TEST(Wheel, MotorSpeedsBelowOneHundredComeFromThePresets) {
    Harness h;
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    RandomRotation* wheel = nullptr;
    // Not each container has a wheel, so new ones are put in until one does. After 50 tries the
    // pointer is still null and the assertion ends the test.
    for (int tries = 0; tries < 50 && !wheel; ++tries) {
        wheel = h.gm().activeFruitCont->GetComponent<RandomRotation>();
        if (!wheel) {
            h.scene().FindObjectOfType<MixerScript>()->InsFruitCon();
            h.Frames(2);
        }
    }
    ASSERT_NE(wheel, nullptr);
    // The lookup below compares floats exactly, so a slow speed must be a preset taken over
    // unchanged, not scaled or rounded.
    std::set<float> presets(wheel->RotSpeed.begin(), wheel->RotSpeed.end());
    for (int i = 0; i < 400; ++i) {
        wheel->RanAng();
        float s = wheel->motorSpeed();
        EXPECT_TRUE(std::fabs(s) > 100 || presets.count(s)) << s;
        EXPECT_LE(std::fabs(s), 300);
    }
    // Drops the calls still scheduled on the wheel after the 400 made by hand.
    wheel->CancelInvoke();
}

TEST(Wheel, CurveModeTurnsAtBothEndsOfTheCurve) {
    Scene scene;
    Prefs::OpenInMemory();
    EncryptedPlayerPrefs::SetInt("LevCount", 10);
    // Curve mode is a random choice, so seeds are tried in turn until a wheel picks it. Wheels
    // that do not are destroyed, and the first one that does decides the test.
    for (unsigned seed = 1; seed < 200; ++seed) {
        Random::Seed(seed);
        GameObject& w = scene.CreateObject("wheel");
        w.AddComponent<Rigidbody2D>().gravityScale = 0;
        auto& hinge = w.AddComponent<HingeJoint2D>();
        hinge.useMotor = true;
        auto& rr = w.AddComponent<RandomRotation>();
        rr.RotSpeed = {150};
        // The curve runs from time 0 to time 2, so the direction should flip each 2 s.
        rr.animationCurves = {AnimationCurve::Linear(0, 0.5f, 2, 1)};
        for (int i = 0; i < 8; ++i) scene.Frame(kStep);  // past the 0.1 s spin set-up
        if (!rr.useCurves()) {
            scene.DestroyImmediate(w);
            continue;
        }
        std::vector<int> flips;
        int dir = rr.dauCurves();
        // Seven seconds hold at least three flips wherever the first pass stands: at the latest
        // about 2, 4 and 6 s.
        for (int i = 0; i < 60 * 7; ++i) {
            scene.Frame(kStep);
            // Stores the frame of the flip and then follows the new direction, so one flip is
            // recorded once.
            if (rr.dauCurves() != dir) flips.push_back(i), dir = rr.dauCurves();
        }
        ASSERT_GE(flips.size(), 3u);
        // Measures from flip to flip, because the time before the first depends on how far the
        // curve had already run. The margin of 0.05 s is three frames.
        for (size_t k = 1; k < flips.size(); ++k) EXPECT_NEAR((flips[k] - flips[k - 1]) * kStep, 2.0, 0.05);
        return;
    }
    FAIL() << "no wheel drew curve mode";
}

TEST(Wheel, SpinTypeRangeGrowsAtLevelFifty) {
    // Levels 49 and 50 are the two sides of the limit: type 2 must be absent at the first and
    // present at the second.
    for (auto [level, want] : {std::pair{49, std::set<int>{0, 1}}, std::pair{50, std::set<int>{0, 1, 2}}}) {
        Scene scene;
        Prefs::OpenInMemory();
        EncryptedPlayerPrefs::SetInt("LevCount", level);
        std::set<int> seen;
        // With three types drawn evenly, 120 wheels miss a given one with a chance of (2/3)^120,
        // about 7e-22.
        for (int i = 0; i < 120; ++i) {
            GameObject& w = scene.CreateObject("wheel");
            w.AddComponent<Rigidbody2D>().gravityScale = 0;
            w.AddComponent<HingeJoint2D>().useMotor = true;
            auto& rr = w.AddComponent<RandomRotation>();
            rr.RotSpeed = {150};
            rr.animationCurves = {AnimationCurve::Linear(0, 0.5f, 2, 1)};
            scene.Frame(kStep);  // its start step
            // Draws the spin type at once, instead of stepping past the set-up delay as the curve
            // test does.
            rr.CreateSpin();
            seen.insert(rr.typeSpin());
            scene.DestroyImmediate(w);
        }
        EXPECT_EQ(seen, want) << level;
    }
}

TEST(Cut, PiecesLastTwoSecondsAndTheExplosionThreeAtHalfScale) {
    Harness h;
    h.Frames(2);
    GameObject& fruit = h.scene().Instantiate(*Modules::listFriuts[0], Vec3{0, 0, 0}, 0.f);
    // Without its motor the fruit is not driven round, so the throw meets it in the same pose.
    fruit.GetComponent<HingeJoint2D>()->useMotor = false;
    // These references are taken before the cut detaches the children. They turn false once their
    // object is destroyed, which the checks below rely on.
    Ref<GameObject> core(fruit.GetChild(0)), label(fruit.GetChild(3)), half(fruit.GetChild(1));
    // Placed above the fruit, so that a single throw cuts the fruit and sets off the bomb.
    GameObject& bomb = h.scene().Instantiate(*Modules::listBooms[0], Vec3{0, 2.5f, 0}, 0.f);
    bomb.GetComponent<HingeJoint2D>()->useMotor = false;
    auto* knife = h.scene().FindObjectsOfType<KnifeScript>().front();
    knife->Playable = 1;
    h.Tap();
    h.Advance(0.4);
    ASSERT_TRUE(core);
    EXPECT_EQ(fruit.childCount(), 0) << "the pieces are detached";
    EXPECT_EQ(core->parent(), nullptr);
    GameObject* boom = h.scene().Find("Explosion(Clone)");
    ASSERT_NE(boom, nullptr);
    EXPECT_FLOAT_EQ(boom->localScale.x, 0.5f);
    Ref<GameObject> boomRef(boom);
    // Brings the time to 1.9 s after the tap, so the pieces can't yet be 2 s old. The next step
    // makes it 2.25 s.
    h.Advance(1.5);
    EXPECT_TRUE(core);
    EXPECT_TRUE(label);
    h.Advance(0.35);
    EXPECT_FALSE(core) << "gone 2 s after the cut";
    EXPECT_FALSE(label);
    EXPECT_TRUE(boomRef);
    h.Advance(0.5);  // 3 s after the throw, just under 3 s after the bang
    EXPECT_TRUE(boomRef);
    // Now 3.55 s after the tap. The bang came within the first 0.4 s, so at least 3.15 s have
    // passed since.
    h.Advance(0.8);
    EXPECT_FALSE(boomRef) << "the explosion lasts 3 s";
}

// Every tossing layout sends its units both ways: the layout's path and its mirror in turn.
TEST(Toss, EachLayoutsUnitsFlyFromBothSides) {
    zest::test::Harness h;
    h.Frames(2);
    auto& templates = h.gm().FruitStorageToss;
    ASSERT_FALSE(templates.empty());
    for (size_t t = 0; t < templates.size(); ++t) {
        GameObject& toss = h.scene().Instantiate(*templates[t], Vec3{0, 1.8f, 0}, 0.f);
        toss.SetActive(true);
        // Holds the last x of the units in flight. A hidden unit loses its entry, so the start of
        // its next flight is not compared with the end of the last one.
        std::map<const GameObject*, float> lastX;
        std::set<int> directions;
        for (int f = 0; f < 60 * 10; ++f) {
            h.Frames(1);
            for (auto& u : toss.children()) {
                if (!u || !u->activeSelf()) {
                    lastX.erase(u.get());
                    continue;
                }
                float x = u->localPosition.x;
                // A step of a flight, not the jump back to the start of the next one.
                if (auto it = lastX.find(u.get()); it != lastX.end()) {
                    float dx = x - it->second;
                    // Steps under 0.0001 count as standing still. A jump of 0.5 in one frame would
                    // be 30 units a second, so it is taken for a reset and not for flight.
                    if (std::fabs(dx) > 1e-4f && std::fabs(dx) < 0.5f) directions.insert(dx > 0 ? 1 : -1);
                }
                lastX[u.get()] = x;
            }
        }
        EXPECT_EQ(directions, (std::set<int>{-1, 1})) << "layout " << t;
        // Removes this layout and lets a frame pass before the next one is created in the same
        // place.
        h.scene().Destroy(toss);
        h.Frames(1);
    }
}
