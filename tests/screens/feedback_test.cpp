// What the screens tell the player: why an attempt failed, what a level earned, the hints a
// newcomer gets once, and a title screen that has the screen to itself.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "play/effects.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "play/stats.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

std::string TextAt(Harness& h, const std::string& path) {
    GameObject* g = h.Find(path);
    if (!g) return "<missing " + path + ">";
    auto* t = g->GetComponent<Text>();
    return t ? t->text : "<no text>";
}

bool Shown(Harness& h, const std::string& path) {
    GameObject* g = h.Find(path);
    return g && g->activeInHierarchy();
}

// The attempt under way with no container above the knife: every throw misses.
void PlayingIntoThinAir(Harness& h) {
    h.Frames(2);
    h.Tap();
    h.Frames(2);
    if (h.gm().activeFruitCont) h.scene().Destroy(*h.gm().activeFruitCont);
    h.Frames(1);
}

struct FailCase {
    const char* name;
    bool timeRunsOut;  // else both lives go on misses
    const char* reason;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

class GameOverReason : public ::testing::TestWithParam<FailCase> {};

TEST_P(GameOverReason, ThePanelSaysWhyTheAttemptFailed) {
    const FailCase& c = GetParam();
    Harness h;
    h.Frames(2);
    if (c.timeRunsOut) h.gm().barTimer->GetComponent<TimerController>()->timeMax = 1.5f;
    PlayingIntoThinAir(h);
    if (c.timeRunsOut) {
        h.Advance(2.5);
    } else {
        for (int i = 0; i < 2; ++i) h.Tap(), h.Advance(1.2);
        h.Advance(0.6);
    }
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
    EXPECT_EQ(TextAt(h, "Canvas/Panels/GameOver/Card/Reason"), c.reason);
    EXPECT_EQ(PlayStats::Get().timeOuts, c.timeRunsOut ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Failed, GameOverReason,
                         ::testing::Values(FailCase{"TimeRunsOut", true, "TIME'S UP!"},
                                           FailCase{"LivesRunOut", false, "OUT OF LIVES!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report's three lines: score, drinks served and coins banked on this level.
struct Report {
    std::string score, drinks, coins;
};
Report ReadReport(Harness& h) {
    const std::string card = "Canvas/Panels/LevelComplete/Card/";
    return {TextAt(h, card + "ScoreLine/Value"), TextAt(h, card + "DrinksLine/Value"),
            TextAt(h, card + "CoinsLine/Value")};
}

TEST(LevelReport, CountsUpWhatTheLevelEarnedAndStartsAfreshOnTheNext) {
    Harness h;
    PlayingIntoThinAir(h);
    h.gm().ScoreCount = 240;
    PlayStats::Get().drinksServed += 3;
    PlayStats::Get().coinsBanked += 9;
    h.gm().LevComp->SetActive(true);
    h.Frames(12);
    Report early = ReadReport(h);
    int shownScore = std::stoi(early.score);
    EXPECT_GT(shownScore, 0) << "the score has started to count";
    EXPECT_LT(shownScore, 240) << "and is still on its way";
    GameObject* coinsLine = h.Find("Canvas/Panels/LevelComplete/Card/CoinsLine");
    ASSERT_TRUE(coinsLine);
    EXPECT_LT(coinsLine->localScale.x, 1) << "the last line has not come in yet";

    h.Advance(2);
    Report done = ReadReport(h);
    EXPECT_EQ(done.score, "240");
    EXPECT_EQ(done.drinks, "3");
    EXPECT_EQ(done.coins, "+9");
    EXPECT_FLOAT_EQ(coinsLine->localScale.x, 1);

    ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
    h.Frames(2);
    PlayStats::Get().drinksServed += 1;
    PlayStats::Get().coinsBanked += 3;
    h.gm().LevComp->SetActive(true);
    h.Advance(2);
    Report next = ReadReport(h);
    EXPECT_EQ(next.drinks, "1") << "only this level's drinks";
    EXPECT_EQ(next.coins, "+3");
}

// Coins that land while the panel is up (the last drink's) join the count.
TEST(LevelReport, FollowsCoinsStillFlyingIn) {
    Harness h;
    PlayingIntoThinAir(h);
    PlayStats::Get().coinsBanked += 2;
    h.gm().LevComp->SetActive(true);
    h.Advance(0.5);
    PlayStats::Get().coinsBanked += 3;
    h.Advance(2);
    EXPECT_EQ(ReadReport(h).coins, "+5");
}

constexpr const char* kMissHint = "Canvas/HUD/MissHint";

TEST(FirstTimeHints, AMissCostsALifeIsToldOnTheFirstAttemptOnly) {
    test::TempDir dir;
    {
        Harness h({dir.path()});
        h.Frames(60);
        EXPECT_FALSE(Shown(h, kMissHint)) << "not on the title";
        h.Tap();
        h.Advance(0.5);  // the title fades out
        EXPECT_TRUE(Shown(h, kMissHint)) << "as the first attempt starts";
        EXPECT_EQ(TextAt(h, std::string(kMissHint) + "/Label"), "A MISS COSTS A LIFE!");
        h.Advance(5);
        EXPECT_FALSE(Shown(h, kMissHint)) << "it goes after a few seconds";
    }
    // The next launch knows it has been seen.
    Harness again({dir.path()});
    again.Frames(2);
    again.Tap();
    again.Advance(1);
    EXPECT_FALSE(Shown(again, kMissHint));
}

// The cocktail bar's and the badge's labels take their turns after the miss hint, one at a time.
TEST(FirstTimeHints, TheCocktailBarAndTheBadgeAreLabelledInTurn) {
    Harness h;
    h.Frames(2);
    h.Tap();
    struct Moment {
        double at;
        bool miss, cocktail, badge;
    } moments[] = {
        {1, true, false, false}, {6, false, true, false}, {10.5, false, false, true}, {16, false, false, false}};
    double now = 0;
    for (const Moment& m : moments) {
        h.Advance(m.at - now);
        now = m.at;
        SCOPED_TRACE("at " + std::to_string(m.at) + " s");
        EXPECT_EQ(Shown(h, kMissHint), m.miss);
        EXPECT_EQ(Shown(h, "Canvas/HUD/CocktailHint"), m.cocktail && h.gm().barCocktail->activeInHierarchy());
        EXPECT_EQ(Shown(h, "Canvas/HUD/BadgeHint"), m.badge);
    }
}

// A cut's "+N" popup draws over the HUD, and so it hides while a panel covers it.
TEST(ScorePopup, DrawsOverTheHudButNeverThroughAPanel) {
    Harness h;
    h.Frames(2);
    h.Tap();  // starts the attempt: the first wheel comes with its fruit and their popups
    h.Frames(30);
    FloatingLabel* popup = nullptr;
    for (auto* label : h.scene().FindObjectsOfType<FloatingLabel>(true))
        if (GameObject* fruit = label->gameObject().parent();
            fruit && fruit->activeInHierarchy() && label->gameObject().GetComponent<Canvas>())
            popup = label;
    ASSERT_TRUE(popup) << "no popup on the wheel";
    EXPECT_TRUE(popup->gameObject().GetComponent<Canvas>()->overScreen);
    GameObject& g = popup->gameObject();
    g.SetActive(true);
    g.SetPosition({0, 3.5f, 0});  // up by the HUD, where a cut at the top of the wheel puts it
    h.Frames(2);
    Text* text = g.GetComponentInChildren<Text>();
    ASSERT_TRUE(text);
    text->color.a = 0.3f;
    h.Frames(1);
    EXPECT_FLOAT_EQ(text->color.a, 1) << "a fresh popup shows in full";
    h.gm().GameOver->SetActive(true);
    h.Frames(1);
    EXPECT_FLOAT_EQ(text->color.a, 0);
}

// On the title the play HUD is faded out and takes no press; play brings it back.
TEST(TitleScreen, HidesThePlayHudUntilPlayStarts) {
    Harness h;
    h.Frames(30);
    auto& input = h.scene().System<InputSystem>();
    GameObject* boost = h.Find("Canvas/HUD/BoostBar");
    ASSERT_TRUE(boost);
    Vec2 boostAt = boost->GetComponent<RectTransform>()->CanvasRect().Center();
    for (const char* part : {"Score", "Lives", "TimerBar", "BoostBar", "LevelText"}) {
        auto* group = h.Find(std::string("Canvas/HUD/") + part)->GetComponent<CanvasGroup>();
        ASSERT_TRUE(group) << part;
        EXPECT_FLOAT_EQ(group->alpha, 0) << part;
    }
    EXPECT_NE(input.HitTest(boostAt), boost) << "the hidden 3X button takes no press";
    EXPECT_TRUE(Shown(h, "Canvas/HUD/HomeButton")) << "home stays: it quits from the title";

    h.Tap();
    h.Advance(0.5);
    EXPECT_FLOAT_EQ(boost->GetComponent<CanvasGroup>()->alpha, 1);
    EXPECT_EQ(input.HitTest(boostAt), boost);
}

}  // namespace
