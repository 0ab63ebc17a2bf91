// Every panel and screen, opened the way the player meets it, through the layout check (see
// tests/support/layout_check.h): no text runs out of its box, nothing leaves its card, nothing
// on a card runs into its neighbour. Set ZEST_LAYOUT_SHOTS to a folder to have a picture of
// each screen written there as it is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "engine/ui/ui.h"
#include "platform/ads.h"
#include "platform/games.h"
#include "platform/review.h"
#include "play/knife.h"
#include "state/modules.h"
#include "tests/support/harness.h"
#include "tests/support/layout_check.h"

using namespace zest;
using zest::test::Harness;
using zest::test::LayoutCheck;

namespace {

// One row of the parameterised test. `setup` works on the launch settings before the harness
// exists; `open` then drives the running game and must return with the screen still showing,
// because the check looks at whatever is up at that moment.
struct Screen {
    const char* name;
    std::function<void(Harness&)> open;
    // May stay null; the test body looks before calling, since calling an empty std::function
    // throws.
    std::function<void(Harness::Setup&)> setup = nullptr;
};

void Start(Harness& h) {
    h.Frames(2);
    h.Tap();
    h.Frames(30);
}

// Opens one panel under the panels' host as its own flow would (shown, with the rest hidden).
std::function<void(Harness&)> Panel(const std::string& name) {
    // The name is captured by value because the closure is kept in a Screen row and runs long
    // after the argument string is gone.
    return [name](Harness& h) {
        h.Frames(2);
        GameObject* panel = h.Find("Canvas/Panels/" + name);
        // An ASSERT returns from this lambda only. The test is marked failed, but its body still
        // carries on with the check and the clean-up.
        ASSERT_TRUE(panel) << name;
        panel->SetActive(true);
        h.Frames(100);  // past any entrance (the level report counts up)
    };
}

// The desktop stand-ins put their own screens over the game: the consent form and the sponsor
// break, the game-services overlays.
void DesktopAdsOn(Harness::Setup& s) {
    // The folder is copied into the closure, which runs later, so `dataDir` must already be set
    // when this setup is called; the test body sets it first.
    s.beforeScene = [dir = s.dataDir] {
        platform::DesktopAds::Options o;
        o.dataDir = dir;
        platform::SetAds(std::make_unique<platform::DesktopAds>(o));
    };
}
void DesktopGamesOn(Harness::Setup& s) {
    s.beforeScene = [dir = s.dataDir] {
        platform::DesktopGames::Options o;
        o.dataDir = dir;
        o.userName = "Ada Lovelace";
        o.userId = "local:ada";
        platform::SetGames(std::make_unique<platform::DesktopGames>(o));
    };
}

// Called while the tests are being registered, so the rows hold only functions and no game is
// launched here. Each name becomes part of a test name and a picture's file name: keep it unique,
// with letters, digits and underscores only.
std::vector<Screen> Screens() {
    return {
        {"Title", [](Harness& h) { h.Frames(30); }},
        {"Play", Start},
        {"PlayOnADay", Start,
         [](Harness::Setup& s) {
             s.beforeScene = [] {
                 // Static because the override is handed over as a pointer: the date has to
                 // outlive this lambda and stay readable until the test body clears the override.
                 static const game::Modules::Date summer{7, 14};
                 game::Modules::SetTodayOverride(&summer);
             };
         }},
        {"LaterLevel",
         [](Harness& h) {
             Start(h);
             // The comma keeps both calls inside the loop, so each of the three taps is followed
             // by its own 0.35 seconds.
             for (int i = 0; i < 3; ++i) h.Tap(), h.Advance(0.35);
         },
         [](Harness::Setup& s) { s.beforeScene = [] { test::AtLevel(20); }; }},
        {"GameOver",
         [](Harness& h) {
             Start(h);
             // Removes the active fruits before the two taps that follow; the pointer can be
             // empty, hence the test.
             if (h.gm().activeFruitCont) h.scene().Destroy(*h.gm().activeFruitCont);
             for (int i = 0; i < 2; ++i) h.Tap(), h.Advance(1.2);
             h.Advance(1.0);
         }},
        {"LevelComplete", Panel("LevelComplete")},
        {"Hints",
         [](Harness& h) {
             Start(h);
             for (const char* hint : {"MissHint", "CocktailHint", "BadgeHint"})
                 h.Find(std::string("Canvas/HUD/") + hint)->SetActive(true);
         }},
        {"ExitMenu", Panel("ExitMenu")},
        {"QuitMenu", Panel("QuitMenu")},
        {"VideoCoins", Panel("VideoCoins")},
        {"CoinBox", Panel("CoinBox")},
        {"NewCocktail", Panel("NewCocktail")},
        {"BuyKnife", Panel("BuyKnife")},
        {"Settings", [](Harness& h) { h.Frames(2), h.Click("Canvas/Title/Buttons/SettingsButton"), h.Frames(20); }},
        {"KnifeShop", [](Harness& h) { h.Frames(2), h.Click("Canvas/Title/Buttons/ShopButton"), h.Frames(30); }},
        {"KnifeTooDear",
         [](Harness& h) {
             h.Frames(2), h.Click("Canvas/Title/Buttons/ShopButton"), h.Frames(30);
             h.Click("Canvas/KnifeMenu/Panel/Scroll/Grid/9"), h.Frames(30);
         }},
        {"Leaderboard", [](Harness& h) { h.Frames(2), h.Click("Canvas/Title/Buttons/WorldRankButton"), h.Frames(30); }},
        {"PrivacyForm", [](Harness& h) { h.Frames(30); }, DesktopAdsOn},
        {"SponsorBreak",
         [](Harness& h) {
             // The consent form comes up first with these ads, so it is waited for and accepted
             // before anything in the game is pressed.
             ASSERT_TRUE(h.AdvanceUntil([&] { return h.Find("ConsentAcceptButton") != nullptr; }));
             h.Click("ConsentAcceptButton"), h.Frames(10);
             // A break takes a moment to arrive: the player presses again once it has come.
             for (int i = 0; i < 10 && !h.Find(platform::kSponsorScreenName); ++i) {
                 // One try opens the offer, presses Watch and lets a second pass. The loop makes
                 // at most ten and stops as soon as the sponsor screen is found.
                 h.Click("Canvas/HUD/MoreCoins"), h.Frames(10);
                 h.Click("Canvas/Panels/VideoCoins/Watch"), h.Advance(1);
             }
             // The loop also ends when all ten tries are used up, so this tells the two endings
             // apart.
             ASSERT_TRUE(h.Find(platform::kSponsorScreenName));
             h.Frames(30);
         },
         DesktopAdsOn},
        {"ReviewDialog",
         [](Harness& h) {
             h.Frames(2);
             // The cast gives null unless the desktop review put in by this row's setup is the
             // current one.
             auto* review = dynamic_cast<platform::DesktopReview*>(&platform::CurrentReview());
             ASSERT_TRUE(review);
             std::optional<platform::ReviewInfo> info;
             // The answer arrives through the callback, which ignores the error and keeps only the
             // info; if `info` is still unset after 0.3 seconds, the flow cannot be launched.
             review->RequestReviewFlow([&](platform::ReviewError, std::optional<platform::ReviewInfo> i) { info = i; });
             h.Advance(0.3);
             ASSERT_TRUE(info);
             review->LaunchReviewFlow(*info, [](platform::ReviewError) {});
             h.Frames(30);
         },
         [](Harness::Setup& s) {
             s.beforeScene = [] { platform::SetReview(std::make_unique<platform::DesktopReview>()); };
         }},
        {"GamesLeaderboard",
         [](Harness& h) {
             h.Advance(1);
             h.Click("Canvas/Title/Buttons/RankButton"), h.Advance(0.5);
         },
         DesktopGamesOn},
        {"GamesAchievements",
         [](Harness& h) {
             h.Advance(1);
             h.Click("Canvas/Title/Buttons/RankButton"), h.Advance(0.5);
             // The achievements are reached by a button on the leaderboard overlay, so that
             // overlay has to be open first.
             h.Click("GamesAchievementsButton"), h.Advance(0.5);
         },
         DesktopGamesOn},
    };
}

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

// The parameterised tests run as "Every/ScreenLayout", so the plain TESTs below can use the same
// suite name without mixing fixtures.
class ScreenLayout : public ::testing::TestWithParam<Screen> {};

std::string Named(const ::testing::TestParamInfo<Screen>& info) { return info.param.name; }

TEST_P(ScreenLayout, TextFitsItsBoxAndNothingLeavesItsCard) {
    const Screen& screen = GetParam();
    // Declared before the harness and so destroyed after it: the folder object outlives the game
    // using it.
    test::TempDir dir;
    Harness::Setup setup;
    setup.dataDir = dir.path();
    if (screen.setup) screen.setup(setup);
    Harness h(setup);
    screen.open(h);
    h.Frames(1);
    // The picture is taken before the check, so a screen that fails has one too.
    if (const char* shots = std::getenv("ZEST_LAYOUT_SHOTS"))
        h.game().Screenshot(std::string(shots) + "/" + screen.name + ".png");
    LayoutCheck check(h);
    std::vector<std::string> faults = check.Faults();
    // EXPECT rather than ASSERT, so that the override below is cleared even when faults are found.
    EXPECT_TRUE(faults.empty()) << screen.name << ":" << LayoutCheck::Describe(faults);
    // The override would otherwise carry over into later tests in the same process. Clearing it
    // does nothing for rows that never set one.
    game::Modules::SetTodayOverride(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Every, ScreenLayout, ::testing::ValuesIn(Screens()), Named);

// The announcement boxes: one for each fruit and bomb that unlocks on the way.
TEST(ScreenLayout, EveryAnnouncementFits) {
    Harness h;
    h.Frames(2);
    GameObject* host = h.Find("Canvas/Panels");
    ASSERT_TRUE(host);
    int seen = 0;
    for (auto& child : host->children()) {
        // `rfind` with position 0 is a starts-with test: "New_" boxes pass, while the NewCocktail
        // panel, having no underscore, is skipped.
        if (!child || child->name.rfind("New_", 0) != 0) continue;
        ++seen;
        child->SetActive(true);
        h.Frames(2);
        if (const char* shots = std::getenv("ZEST_LAYOUT_SHOTS"))
            h.game().Screenshot(std::string(shots) + "/" + child->name + ".png");
        LayoutCheck check(h);
        std::vector<std::string> faults = check.Faults();
        EXPECT_TRUE(faults.empty()) << child->name << ":" << LayoutCheck::Describe(faults);
        // Hidden again so that the next box is checked on its own.
        child->SetActive(false);
    }
    // Without this the test would pass having checked nothing if the boxes were renamed; at least
    // four must be found.
    EXPECT_GT(seen, 3) << "the announcement boxes were not found";
}

// The check itself: a line too long for its box, a button hanging off its card and two buttons
// on top of each other are found.
TEST(ScreenLayout, TheCheckFindsAnOverflow) {
    Harness h;
    h.Frames(2);
    GameObject* panel = h.Find("Canvas/Panels/ExitMenu");
    ASSERT_TRUE(panel);
    panel->SetActive(true);
    h.Frames(2);
    // The untouched panel has to be free of faults, or the ones found below could not be put down
    // to the changes made here.
    EXPECT_TRUE(LayoutCheck(h).Faults().empty());
    GameObject* message = h.Find("Canvas/Panels/ExitMenu/Card/Message");
    ASSERT_TRUE(message);
    message->GetComponent<Text>()->text = "A LINE FAR TOO LONG FOR THIS LITTLE CARD";
    h.Frames(1);
    std::vector<std::string> faults = LayoutCheck(h).Faults();
    ASSERT_FALSE(faults.empty());
    // Only the first fault is read, so each break is undone before the next one is made.
    EXPECT_NE(faults[0].find("needs"), std::string::npos) << faults[0];
    message->GetComponent<Text>()->text = "OK";
    h.Find("Canvas/Panels/ExitMenu/Card/Yes")->GetComponent<RectTransform>()->anchoredPosition.y = -10;
    faults = LayoutCheck(h).Faults();
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults[0].find("leaves its card"), std::string::npos) << faults[0];
    // Yes is moved off the card's edge before No is shifted, which leaves the overlap as the first
    // fault to be reported.
    h.Find("Canvas/Panels/ExitMenu/Card/Yes")->GetComponent<RectTransform>()->anchoredPosition.y = 80;
    h.Find("Canvas/Panels/ExitMenu/Card/No")->GetComponent<RectTransform>()->anchoredPosition.x = -20;
    faults = LayoutCheck(h).Faults();
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults[0].find("runs into"), std::string::npos) << faults[0];
}

}  // namespace
