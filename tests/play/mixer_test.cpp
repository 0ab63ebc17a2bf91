/*
 * Follows cut fruit from the knife to the next container: halves fall into the mixer and light its
 * layers, the last one starts a drink, and the drink pays coins. The mixer tests hand made-up
 * halves straight to EngineTrigger, while the later ones cut real fruit or let the bot play, so
 * that the fall is covered too. Modules::TotalFruit sets how many counted halves complete a drink,
 * and tests overwrite it once a container is in play. A half counts only while the container it
 * was cut from is still the active one. PlayStats outlives a harness, so it is reset or compared
 * with an earlier reading.
 */
#include "play/mixer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/autoplay.h"
#include "engine/anim/animator.h"
#include "engine/core/random.h"
#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "play/knife.h"
#include "play/stats.h"
#include "play/target.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

MixerScript& Mixer(Harness& h) { return *h.scene().FindObjectOfType<MixerScript>(); }
// The layers are the children of the mixer's first child, and one of them becomes active for each
// counted half.
GameObject& Layers(Harness& h) { return *Mixer(h).gameObject().GetChild(0); }
int LitLayers(Harness& h) {
    int n = 0;
    for (auto& l : Layers(h).children()) n += l->activeSelf();
    return n;
}
// Its "Playable" integer holds the attempt state; setting it to 0 imitates leaving play.
Animator& CameraAnimator(Harness& h) { return *h.scene().FindWithTag("MainCamera")->GetComponent<Animator>(); }

// A half as a cut fruit makes it: a tag, a splash child in the juice colour, and the container
// it was cut from (by default the one in play).
GameObject& Half(Harness& h, const std::string& tag, Color juice, GameObject* from = nullptr) {
    GameObject& half = h.scene().CreateObject("half");
    half.tag = tag;
    // The mixer compares this with the container in play. The default is read at the moment of the
    // call, so a half made now stops counting once that container is replaced.
    half.AddComponent<FruitCutted>().container = Ref<GameObject>(from ? from : h.gm().activeFruitCont.get());
    GameObject& splash = h.scene().CreateObject("splash", &half);
    splash.AddComponent<ParticleBurst>().startColor = juice;
    splash.SetActive(false);
    return half;
}

// Leaves the attempt started and a container in play. Without it activeFruitCont would be empty
// and a half from Half() would belong to no container.
void Started(Harness& h) {
    h.Frames(2);
    h.Tap();
    h.Frames(2);
}

}  // namespace

// Three of four halves light three layers and leave throwing free. The fourth resets the count and
// blocks throws at once, but the container is swapped and the drink shown only about 0.8 s later,
// which the checks at 0.75 s and 0.85 s bracket.
TEST(Mixer, FourthCountedHalfMakesTheDrinkAndTheNextContainerComes) {
    Harness h(Harness::PlayOnly());
    Started(h);
    Modules::TotalFruit = 4;
    Ref<GameObject> first = h.gm().activeFruitCont;
    Color juice = Color::Hex(0xFF9A1F);
    // No frames pass between these calls, so the count depends on the triggers alone and not on
    // when the halves are removed.
    for (int i = 0; i < 3; ++i) Mixer(h).EngineTrigger(Half(h, "Cutted", juice));
    EXPECT_EQ(LitLayers(h), 3);
    EXPECT_EQ(Layers(h).GetChild(2)->GetComponent<SpriteRenderer>()->color, juice) << "tinted with the juice";
    EXPECT_FALSE(KnifeScript::Current(h.scene())->cantPlay);
    GameObject& last = Half(h, "Cutted", juice);
    Mixer(h).EngineTrigger(last);
    EXPECT_TRUE(KnifeScript::Current(h.scene())->cantPlay) << "throws blocked while the drink is made";
    EXPECT_EQ(Mixer(h).FruitCount(), 0);
    h.Advance(0.75);
    EXPECT_EQ(h.gm().activeFruitCont, first) << "the container stays until the drink is shown";
    h.Advance(0.1);
    ASSERT_TRUE(h.gm().activeFruitCont);
    EXPECT_NE(h.gm().activeFruitCont, first);
    EXPECT_NEAR(h.gm().activeFruitCont->Position().y, 1.8, 1e-4);
    EXPECT_TRUE(h.scene().Find("Drink")) << "the drink is shown";
    EXPECT_EQ(LitLayers(h), 0);
    EXPECT_FALSE(KnifeScript::Current(h.scene())->cantPlay);
}

// With a total of 1, a single half starts the drink. Play is left 0.3 s into it, and the wait then
// runs to 1.0 s, past the point where a new container would come. The pending step must make
// neither container nor drink, yet still lift the block on throws.
TEST(Mixer, LeavingDuringTheDrinkMakesNoNewContainer) {
    Harness h(Harness::PlayOnly());
    Started(h);
    Modules::TotalFruit = 1;
    Mixer(h).EngineTrigger(Half(h, "Cutted", Color::White()));
    h.Advance(0.3);
    Mixer(h).DesFruitCon();
    CameraAnimator(h).SetInteger("Playable", 0);
    h.Advance(0.7);
    EXPECT_FALSE(h.gm().activeFruitCont);
    EXPECT_EQ(h.scene().Find("Drink"), nullptr);
    EXPECT_FALSE(KnifeScript::Current(h.scene())->cantPlay) << "throwing is free again";
}

TEST(Mixer, ExtraHalvesSplashButLightNothing) {
    Harness h(Harness::PlayOnly());
    Started(h);
    // A total of 3 keeps the one counted half below from completing a drink, which would reset the
    // count this test reads.
    Modules::TotalFruit = 3;
    GameObject& extra = Half(h, "CuttedExtra", Color::White());
    // The splash is held by its own Ref because the trigger detaches it, and it outlives the half.
    Ref<GameObject> extraSplash(extra.GetChild(0));
    Mixer(h).EngineTrigger(extra);
    EXPECT_EQ(LitLayers(h), 0);
    EXPECT_EQ(Mixer(h).FruitCount(), 0);
    ASSERT_TRUE(extraSplash);
    EXPECT_EQ(extraSplash->parent(), nullptr) << "detached from the half";
    EXPECT_NEAR(extraSplash->Position().x, -1.8, 1e-4);
    EXPECT_NEAR(extraSplash->Position().y, -1.6, 1e-4);
    GameObject& counted = Half(h, "Cutted", Color::White());
    Ref<GameObject> countedSplash(counted.GetChild(0));
    Ref<GameObject> countedRef(&counted);
    Mixer(h).EngineTrigger(counted);
    EXPECT_NEAR(countedSplash->Position().y, -1.8, 1e-4);
    // Two frames are about 0.033 s, just past the 0.02 s after which the half is removed.
    h.Frames(2);
    EXPECT_FALSE(countedRef) << "the half is gone 0.02 s later";
    h.Advance(1.0);
    EXPECT_FALSE(countedSplash) << "the splash lasts 1 s";
    GameObject& other = Half(h, "Fruits", Color::White());
    Mixer(h).EngineTrigger(other);
    // The 1 comes from the counted half earlier, so neither the extra half nor the one tagged
    // "Fruits" has added to it.
    EXPECT_EQ(Mixer(h).FruitCount(), 1) << "other tags are ignored";
}

// Draws 600 containers and collects which templates came up. In both lists index 0 must stay out,
// and for the rotating list every other index must appear.
TEST(Mixer, ContainerDrawsLeaveOutOneEndOfEachList) {
    Harness h(Harness::PlayAndPanels());
    h.Frames(2);
    auto& gm = h.gm();
    std::map<const GameObject*, int> rotate, toss;
    for (size_t i = 0; i < gm.FruitStorageRotate.size(); ++i) rotate[gm.FruitStorageRotate[i].get()] = int(i);
    for (size_t i = 0; i < gm.FruitStorageToss.size(); ++i) toss[gm.FruitStorageToss[i].get()] = int(i);
    std::set<int> seenRotate, seenToss;
    int tossCount = 0;
    const int draws = 600;
    for (int i = 0; i < draws; ++i) {
        Mixer(h).InsFruitCon();
        // Which template was cloned: the clone has the same child count and slot layout; the
        // mixer remembers the rotating index it drew.
        bool isToss = gm.activeFruitCont->GetComponent<RandomRotation>() == nullptr;
        if (isToss) {
            ++tossCount;
            // A tossing clone is matched to its template by child count alone, so one draw marks
            // every template with that count. The check on index 0 relies on no drawn template
            // having the same count as template 0.
            for (auto& [t, idx] : toss)
                if (t->childCount() == gm.activeFruitCont->childCount()) seenToss.insert(idx);
        } else {
            seenRotate.insert(Mixer(h).indexOldShape());
        }
        h.Frames(1);
    }
    EXPECT_EQ(seenRotate.count(0), 0u) << "high bound first: index 0 never comes up";
    EXPECT_EQ(seenRotate.size(), gm.FruitStorageRotate.size() - 1);
    EXPECT_EQ(seenToss.count(0), 0u);
    // The expected number is 120 of 600, and the tolerance accepts roughly 84 to 156, wide enough
    // for the scatter of random draws.
    EXPECT_NEAR(double(tossCount) / draws, 0.2, 0.06) << "one in five is a tossing container";
}

TEST(Mixer, FromLevelHundredTwoWheelsInThreeKeepTheShape) {
    Harness h({"", 8, [] { zest::test::AtLevel(120); }});
    h.Frames(2);
    int same = 0, rotating = 0, prev = -1;
    for (int i = 0; i < 900; ++i) {
        Mixer(h).InsFruitCon();
        if (h.gm().activeFruitCont->GetComponent<RandomRotation>()) {
            int now = Mixer(h).indexOldShape();
            // The first wheel has nothing to be compared with. Tossing containers leave prev
            // alone, so each wheel is compared with the last rotating one, even if a tossing one
            // came between.
            if (prev >= 0) {
                ++rotating;
                same += now == prev;
            }
            prev = now;
        }
        h.Frames(1);
    }
    // 2/3 reuse, plus the fresh third landing on the same shape 1 time in (count - 1).
    double n = double(h.gm().FruitStorageRotate.size() - 1);
    double expected = 2.0 / 3 + (1.0 / 3) / n;
    EXPECT_NEAR(double(same) / rotating, expected, 0.06);
}

// The first coin appears inside the call to Coins and the others follow at 0.1 s steps, so the
// count is 1, 2 and 3 at 0, 0.117 and 0.217 s. Banking happens later, when the coins reach the
// counter.
TEST(Drink, PaysItsCoinsOneTenthOfASecondApart) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    // The drink is hidden until it is served, and passing true lets Find return it anyway; the
    // plain Find used in the mixer tests gives null for a hidden drink.
    auto* drink = h.scene().Find("Drink", true)->GetComponent<RandomDrinkSprite>();
    GameObject* coins = drink->containCoin.get();
    drink->Coins();
    EXPECT_EQ(coins->childCount(), 1);
    h.Frames(5);  // 0.083 s
    EXPECT_EQ(coins->childCount(), 1);
    h.Frames(2);  // 0.117 s
    EXPECT_EQ(coins->childCount(), 2);
    h.Frames(6);  // 0.217 s
    EXPECT_EQ(coins->childCount(), 3);
    for (auto& c : coins->children()) EXPECT_EQ(c->tag, "Coin");
    // Read while all three coins are still in flight, so the difference at the end is exactly this
    // payout.
    int before = EncryptedPlayerPrefs::GetInt("Coins");
    h.Advance(0.1);
    EXPECT_FALSE(drink->IsInvoking("CoinInst")) << "the payout has ended";
    h.Advance(1.5);  // they fly to the counter, which banks each one
    EXPECT_EQ(coins->childCount(), 0);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins") - before, 3) << "exactly coinCount coins";
}

TEST(Drink, ShowsACocktailOfTheLevel) {
    Harness h(Harness::PlayOnly());
    h.Frames(2);
    GameObject* drink = h.scene().Find("Drink", true);
    std::set<std::string> allowed;
    for (auto& s : Modules::listCocktailNow) allowed.insert(s->name());
    EXPECT_EQ(allowed, (std::set<std::string>{"cocktail_1", "cocktail_2"}));
    drink->SetActive(true);
    h.Frames(1);
    // The sprite is read after the drink is hidden again, since its renderer keeps the cocktail
    // that was chosen.
    drink->GetComponent<RandomDrinkSprite>()->Deactive();
    EXPECT_FALSE(drink->activeSelf());
    EXPECT_EQ(allowed.count(drink->GetComponent<SpriteRenderer>()->sprite->name()), 1u);
}

// The whole loop without a person: every counted half that is cut reaches the mixer.
TEST(PlayLoop, EveryCountedHalfReachesTheMixer) {
    // A deep level keeps the bar from completing, so the bot plays on and on.
    Harness h({"", 21, [] { zest::test::AtLevel(160); }});
    // The counters are shared by the whole run, and the equality checked below needs them to start
    // from zero.
    PlayStats::Reset();
    app::Autoplay bot(21);
    int frames = 0;
    // Stops at 210 cuts or after 36,000 frames, ten minutes of game time, so a bot that stops
    // cutting fails the test and does not hang it.
    while (PlayStats::Get().cuts < 210 && frames < 60 * 600) {
        // The bot acts before the frame is stepped, so that frame can pick up its input.
        bot.Frame(h.game());
        h.Frames(1);
        ++frames;
    }
    ASSERT_GE(PlayStats::Get().cuts, 200) << "the bot cuts fruit";
    h.Advance(6.0);  // let the last halves roll down the chute
    // One counted half is expected per cut, since the other half of each fruit is an extra. The
    // two totals can agree only after the halves still falling have arrived.
    EXPECT_EQ(PlayStats::Get().halvesMixed, PlayStats::Get().cuts);
    for (GameObject* g : h.scene().AllObjects())
        if (g->tag == "Cutted" && g->activeInHierarchy())
            ADD_FAILURE() << "a counted half stayed at " << g->Position().x << ", " << g->Position().y << " layer "
                          << g->layer;
    EXPECT_GT(PlayStats::Get().drinks, 10);
}

// ---------------------------------------------------------------- halves and their container

namespace {

// A fruit of the level's first kind, pinned where it is put, ready to be cut.
GameObject& PlacedFruit(Harness& h, Vec2 at) {
    GameObject& g = h.scene().Instantiate(*h.gm().listFriuts[0], Vec3{at.x, at.y, 0}, 0.f);
    g.GetComponent<HingeJoint2D>()->useMotor = false;
    h.Frames(1);
    return g;
}

void CutWithTheKnife(Harness& h, GameObject& fruit) {
    // Calls the fruit's own trigger with the knife object, so the cut happens at once and needs no
    // throw or aim.
    fruit.GetComponent<FruitBlastScript>()->EngineTrigger(KnifeScript::Current(h.scene())->gameObject());
}

}  // namespace

// One way for a container to leave play. The clicks are paths pressed in order, and a null panel
// means nothing has to be opened first. An empty click list stands for the mixer bringing the next
// wheel itself.
struct LeftPlayCase {
    const char* name;
    std::vector<const char*> clicks;  // with the panel they need opened first
    const char* panel;
};

class LeftPlayTest : public ::testing::TestWithParam<LeftPlayCase> {};

// Halves still falling when their container leaves play count for nothing in the next one.
TEST_P(LeftPlayTest, HalvesOfAContainerThatLeftPlayCountForNothing) {
    Harness h(Harness::PlayAndPanels());
    Started(h);
    Ref<GameObject> old = h.gm().activeFruitCont;
    ASSERT_TRUE(old);
    // The half is tied to the old container before that container leaves, as if it were still
    // falling when play moved on.
    GameObject& half = Half(h, "Cutted", Color::White(), old.get());
    Ref<GameObject> halfRef(&half);
    if (GetParam().panel) h.Find(GetParam().panel)->SetActive(true);
    for (const char* path : GetParam().clicks) {
        ASSERT_TRUE(h.Click(path)) << path;
        h.Frames(1);
    }
    if (GetParam().clicks.empty()) Mixer(h).InsFruitCon();  // the next wheel came
    // Some of these ways out leave no container at all, so a new attempt has to be started. The
    // panels are closed first, because a tap on the UI would not reach the game.
    if (!h.gm().activeFruitCont) {
        for (auto& p : h.Find("Canvas/Panels")->children()) p->SetActive(false);  // announcements
        h.Tap();                                                                  // the next attempt
        h.Frames(2);
    }
    ASSERT_TRUE(h.gm().activeFruitCont);
    ASSERT_NE(h.gm().activeFruitCont, old);
    // With a total of 1, a single half wrongly counted would start a drink at once, so a mistake
    // shows up in the checks below.
    Modules::TotalFruit = 1;
    Mixer(h).EngineTrigger(half);
    EXPECT_EQ(Mixer(h).FruitCount(), 0);
    EXPECT_EQ(LitLayers(h), 0);
    EXPECT_FALSE(Mixer(h).IsInvoking("FruitDesIns")) << "no drink from another container's half";
    h.Frames(1);
    EXPECT_FALSE(halfRef) << "it falls in unseen";
}

// The lambda turns each case's name into the test's suffix. GoogleTest requires these to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    When, LeftPlayTest,
    ::testing::Values(LeftPlayCase{"NextWheel", {}, nullptr},
                      LeftPlayCase{
                          "NextLevel", {"Canvas/Panels/LevelComplete/NextButton"}, "Canvas/Panels/LevelComplete"},
                      LeftPlayCase{"GiveUp", {"Canvas/Panels/GameOver/NoThanks"}, "Canvas/Panels/GameOver"},
                      LeftPlayCase{"Leave", {"Canvas/HUD/HomeButton", "Canvas/Panels/ExitMenu/Card/Yes"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// From anywhere a fruit can be cut, both halves are in the mixer within a second of game time.
TEST(Halves, ReachTheMixerWithinASecondOfTheCut) {
    const Vec2 places[] = {{0, 1.8f}, {2.5f, 4.6f}, {-2.5f, 4.6f}, {2.5f, -1.2f}, {-0.5f, -1.0f}, {2.6f, 0.3f}};
    for (Vec2 at : places) {
        Harness h(Harness::PlayOnly());
        Started(h);
        GameObject& fruit = PlacedFruit(h, at);
        // Children 1 and 2 of the whole fruit are its halves. They are referenced before the cut,
        // while those indices still hold.
        Ref<GameObject> a(fruit.GetChild(1)), b(fruit.GetChild(2));
        // Taken just before the cut because the counter carries over from one place to the next.
        // It rises by one although both halves must vanish, since the extra one is not counted.
        const int mixed = PlayStats::Get().halvesMixed;
        CutWithTheKnife(h, fruit);
        h.Advance(1.0);
        EXPECT_EQ(PlayStats::Get().halvesMixed, mixed + 1) << "cut at " << at.x << ", " << at.y;
        EXPECT_FALSE(a) << "cut at " << at.x << ", " << at.y;
        EXPECT_FALSE(b) << "cut at " << at.x << ", " << at.y;
    }
}

// The last cut of a wheel brings the next one within about two seconds.
TEST(Halves, TheNextWheelComesSoonAfterTheLastCut) {
    Harness h(Harness::PlayOnly());
    Started(h);
    Ref<GameObject> first = h.gm().activeFruitCont;
    GameObject& fruit = PlacedFruit(h, {1.5f, 3.0f});
    // Makes the coming cut the last one the container needs.
    Modules::TotalFruit = 1;
    CutWithTheKnife(h, fruit);
    double waited = 0;
    // The 6 s limit ends the loop if no wheel comes, and the check below then fails. The 2 s
    // allowance fits about 1 s for the fall and 0.8 s for the drink.
    while (h.gm().activeFruitCont == first && waited < 6) {
        h.Frames(1);
        waited += Harness::kStep;
    }
    EXPECT_LE(waited, 2.0);
}
