// Game services through the play scene: sign-in at start, the score and the level ladder at
// every completion, the content achievements of the next-level flow, the player's rank and
// name for the rank bar, and the platform's own screens.
#include <set>

#include "engine/core/application.h"
#include "services/qor_gplay_games.h"
#include "state/gpgs_ids.h"
#include "tests/services/services_fixture.h"

namespace zest::test {
namespace {

using game::GPGSIds;
using game::QorGPlayGames;
using platform::FakeGames;
using platform::SignInStatus;

// Returns the achievement ids in the order they were reported, starting at index `from`; passing
// the count taken before a step leaves only that step's reports. It also expects each report it
// reads to be a full 100 percent, so callers need not check that themselves.
std::vector<std::string> ReportedIds(const FakeGames& games, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < games.progressReports.size(); ++i) {
        EXPECT_DOUBLE_EQ(games.progressReports[i].percent, 100.0) << games.progressReports[i].achievementId;
        out.push_back(games.progressReports[i].achievementId);
    }
    return out;
}

// ---------------------------------------------------------------- sign-in

TEST(SignIn, AtStartActivatesSignsInOnceAndGreetsThePlayer) {
    ServicesLaunch launch([](auto& f) {
        f.games->userName = "Ada";
        f.games->userId = "g-0042";
        // Half a second keeps sign-in pending through the first two frames, so the test can see
        // the call made but not yet answered; the full second that follows lets it end.
        f.games->signInDelay = 0.5f;
    });
    launch.h().Frames(2);
    EXPECT_EQ(launch.games().authenticateCalls, 1);
    EXPECT_FALSE(Logged("Google Play Games - Authentication successful", LogLevel::Info)) << "before it ended";
    launch.h().Advance(1.0);
    const int success = LogIndex("Google Play Games - Authentication successful");
    ASSERT_GE(success, 0);
    // The greeting must be the very next log line: with the success at index 12, it has to be at
    // 13.
    EXPECT_EQ(LogIndex("Hello, Ada (g-0042)"), success + 1);
    // The journal keeps calls in the order they were made, so comparing two positions in it
    // compares their times.
    const auto& j = launch.games().journal;
    const auto activate = std::find(j.begin(), j.end(), "Activate");
    const auto signIn = std::find(j.begin(), j.end(), "Authenticate");
    ASSERT_NE(activate, j.end());
    EXPECT_LT(activate, signIn) << "the client is made the social platform before sign-in";
    // Debug logging only in a development build.
    EXPECT_EQ(launch.games().debugLogging.value_or(false), Application::isDevelopmentBuild());
}

TEST(SignIn, AFailureIsOneInformationLineAndIsNotTriedAgain) {
    for (SignInStatus status : {SignInStatus::Canceled, SignInStatus::InternalError}) {
        ServicesLaunch launch([status](auto& f) { f.games->signInStatus = status; });
        // Three seconds leave room for a second attempt, which the counts of one below would
        // reveal.
        launch.h().Advance(3.0);
        const std::string line = "*** Failed to authenticate with " + std::string(platform::SignInStatusName(status));
        EXPECT_EQ(CountLogged(line), 1);
        EXPECT_TRUE(Logged(line, LogLevel::Info));
        EXPECT_FALSE(Logged("Google Play Games - Authentication successful", LogLevel::Info));
        EXPECT_EQ(launch.games().authenticateCalls, 1);
    }
}

TEST(SignIn, OneComponentPerSceneAndASecondRemovesItself) {
    ServicesLaunch launch;
    QorGPlayGames* first = QorGPlayGames::instance.get();
    ASSERT_NE(first, nullptr) << "the scene has its game-services component";
    GameObject& extra = launch.h().scene().CreateObject("SecondGames");
    // The second component goes on an object of its own, and the whole object is expected to be
    // gone after two frames, not just the component.
    extra.AddComponent<QorGPlayGames>();
    launch.h().Frames(2);
    EXPECT_EQ(QorGPlayGames::instance.get(), first);
    EXPECT_EQ(launch.h().scene().Find("SecondGames", true), nullptr);
    EXPECT_EQ(launch.games().authenticateCalls, 1) << "the removed one does not sign in";
}

// ---------------------------------------------------------------- level completion

TEST(ScoreSubmission, SendsTheStoredTotalAtEveryCompletionSignedInOrNot) {
    // The report call is expected in every row, even signed out; only the logged outcome differs.
    // The signed-out row leaves `succeeds` true, so its failure can come only from the sign-in
    // state.
    struct Case {
        const char* name;
        SignInStatus signIn;
        bool succeeds;
        const char* outcome;
    } cases[] = {{"signed in", SignInStatus::Success, true, "Done"},
                 {"report refused", SignInStatus::Success, false, "Couldn't submit the score."},
                 {"signed out", SignInStatus::Canceled, true, "Couldn't submit the score."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesLaunch launch([&](auto& f) {
            AtLevel(3);
            f.games->signInStatus = c.signIn;
            f.games->reportsSucceed = c.succeeds;
        });
        launch.h().Frames(2);
        launch.h().gm().ScoreCount = 4321;
        CompleteLevel(launch.h());
        const std::string board = GPGSIds::leaderboard_score_leaderboard;
        ASSERT_EQ(launch.games().scoreReports.size(), 1u);
        EXPECT_EQ(launch.games().scoreReports[0], (FakeGames::ScoreReport{4321, board}));
        EXPECT_TRUE(Logged("Submitting score 4321 to leaderboard " + board, LogLevel::Info));
        EXPECT_TRUE(Logged(c.outcome, LogLevel::Info));
        // The total is stored on the device whatever became of the report, so a refused one does
        // not lose the score.
        EXPECT_EQ(game::EncryptedPlayerPrefs::GetInt("TotScore"), 4321);
    }
}

// A level to complete and the length of the ladder's prefix it should report.
struct LadderCase {
    const char* name;
    int level;
    size_t rungs;  // how many rows of the ladder, from the first, are reported
};

class LevelLadder : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LevelLadder, ReportsEveryRungUpToTheLevelInOrder) {
    ServicesLaunch launch([](auto&) { AtLevel(GetParam().level); });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    std::vector<std::string> expected;
    // The expected ids are read from the ladder itself. Level 5 has 2 rungs, so the ids of rows 0
    // and 1 are expected, in that order.
    for (size_t i = 0; i < GetParam().rungs; ++i) expected.push_back(QorGPlayGames::kLevelLadder[i].id);
    EXPECT_EQ(ReportedIds(launch.games()), expected);
    // The fake accepts the reports here, so there is one log line for each rung.
    EXPECT_EQ(CountLogged("Achievement unlocked"), int(GetParam().rungs));
}

// The levels sit around the edges: 0 is below the first rung, 19 and 20 lie on either side of the
// fifth, 200 is the top, and 350 must still give 20 rungs rather than run past the table.
INSTANTIATE_TEST_SUITE_P(Levels, LevelLadder,
                         ::testing::Values(LadderCase{"Zero", 0, 0}, LadderCase{"One", 1, 1}, LadderCase{"Five", 5, 2},
                                           LadderCase{"Nineteen", 19, 4}, LadderCase{"Twenty", 20, 5},
                                           LadderCase{"TwoHundred", 200, 20}, LadderCase{"PastTheTop", 350, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelLadderTable, RisesStrictlyFromLevelOneToTwoHundred) {
    const auto& ladder = QorGPlayGames::kLevelLadder;
    EXPECT_EQ(ladder.front().minLevel, 1);
    EXPECT_EQ(ladder.back().minLevel, 200);
    // Index 4 is the fifth rung, the one that level 20 reaches and level 19 does not.
    EXPECT_STREQ(ladder[4].id, GPGSIds::achievement_apprentice);
    EXPECT_STREQ(ladder[19].id, GPGSIds::achievement_legendary);
    // Strictly rising levels mean that the rungs reached are always an unbroken run from the
    // first, which is what lets the cases above describe them by a count alone.
    for (size_t i = 1; i < ladder.size(); ++i) EXPECT_LT(ladder[i - 1].minLevel, ladder[i].minLevel);
}

TEST(LevelLadderReports, FailedOnesLogNothing) {
    ServicesLaunch launch([](auto& f) {
        AtLevel(12);
        // Level 12 reaches three rungs and the results are used up in order: accepted, refused,
        // accepted. Three reports but two log lines show that the refusal is silent and does not
        // stop the rung after it.
        f.games->nextProgressResults = {true, false, true};
    });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    EXPECT_EQ(ReportedIds(launch.games()).size(), 3u);
    EXPECT_EQ(CountLogged("Achievement unlocked"), 2);
}

// The next-level flow reports what the new level brings (the scene's content tables).
struct ContentCase {
    const char* name;
    int from;  // the level completed; the flow moves to the next
    std::vector<std::string> reported;
};

class ContentAchievements : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentAchievements, FollowTheNewLevel) {
    ServicesLaunch launch([](auto&) { AtLevel(GetParam().from); });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    launch.h().Frames(2);
    // Taken after the completion, so the ladder's reports are left out and only those of the
    // next-level flow are compared.
    const size_t before = launch.games().progressReports.size();
    NextLevel(launch.h());
    EXPECT_EQ(ReportedIds(launch.games(), before), GetParam().reported);
}

// Each level is one below the level that brings the content: completing 2 moves to 3, which brings
// the cocktail, and completing 19 moves to 20, which brings the golden watermelon. Completing 7
// moves to 8, where nothing may be reported.
INSTANTIATE_TEST_SUITE_P(
    Content, ContentAchievements,
    ::testing::Values(ContentCase{"NewCocktail", 2, {GPGSIds::achievement_new_cocktail}},
                      ContentCase{"GoldenBomb", 4, {GPGSIds::achievement_golden_bomb}},
                      ContentCase{"GoldenWatermelon", 19, {GPGSIds::achievement_golden_watermelon}},
                      ContentCase{"DiamondPineapple", 27, {GPGSIds::achievement_diamond_pineapple}},
                      ContentCase{"Nothing", 7, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rank and name

struct RankCase {
    const char* name;
    SignInStatus signIn;
    std::vector<platform::LeaderboardScore> board;
    // Unset means that no post at all is expected, which is different from false, a post that
    // fails.
    std::optional<bool> defaultPost;  // how the post of 0 on an empty board ends
    int rank;
    std::vector<std::pair<std::string, LogLevel>> lines;
    // How many times the board is loaded by the rank request alone.
    size_t loads;
};

class UserRank : public ::testing::TestWithParam<RankCase> {};

TEST_P(UserRank, ArrivesOnceThroughTheCallback) {
    const RankCase& c = GetParam();
    ServicesLaunch launch([&](auto& f) {
        f.games->signInStatus = c.signIn;
        f.games->userId = "me-7";
        f.games->scores = c.board;
        if (c.defaultPost) f.games->nextScoreResults = {*c.defaultPost};
    });
    // Lets the sign-in started at launch end before the rank is asked for.
    launch.h().Advance(0.5);
    // Both counts are taken just before the request, so anything the launch itself loaded or
    // posted is not counted.
    const size_t loadsBefore = launch.games().loads.size();
    const size_t postsBefore = launch.games().scoreReports.size();
    // A list rather than a single number, so that a second call of the callback would show up as
    // an extra entry.
    std::vector<int> ranks;
    QorGPlayGames::instance->GetUserRank([&](int r) { ranks.push_back(r); });
    launch.h().Frames(3);
    EXPECT_EQ(ranks, std::vector<int>{c.rank});
    EXPECT_EQ(launch.games().loads.size() - loadsBefore, c.loads);
    for (auto& [text, level] : c.lines) EXPECT_TRUE(Logged(text, level)) << text;
    const size_t posts = launch.games().scoreReports.size() - postsBefore;
    // Only an empty board makes the game post, and then exactly once, with a score of 0; in the
    // other rows the request must leave the board alone.
    if (c.defaultPost) {
        ASSERT_EQ(posts, 1u);
        EXPECT_EQ(launch.games().scoreReports.back(),
                  (FakeGames::ScoreReport{0, GPGSIds::leaderboard_score_leaderboard}));
    } else {
        EXPECT_EQ(posts, 0u);
    }
}

// The player is listed twice, and the first entry must win: the expected answer is rank 3 with 500
// points, not rank 40 with 10.
const std::vector<platform::LeaderboardScore> kBoard = {{"ace", 9000, 1}, {"me-7", 500, 3}, {"me-7", 10, 40}};

// Rank -1 stands for no rank, whatever the cause, and the log line tells the causes apart. "me-70"
// begins with the player's id "me-7", so matching by prefix would wrongly give rank 2. The
// signed-out row expects no load even though its board has the player on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserRank,
    ::testing::Values(
        RankCase{
            "SignedOut", SignInStatus::Canceled, kBoard, {}, -1, {{"User is not authenticated.", LogLevel::Error}}, 0},
        RankCase{"SignedIn", SignInStatus::Success, kBoard, {}, 3, {{"User Score: 500, Rank: 3", LogLevel::Info}}, 1},
        RankCase{"PlayerMissing",
                 SignInStatus::Success,
                 {{"ace", 9000, 1}, {"me-70", 500, 2}},
                 {},
                 -1,
                 {{"User not found in leaderboard scores.", LogLevel::Warning}},
                 1},
        RankCase{"EmptyBoardPostSucceeds",
                 SignInStatus::Success,
                 {},
                 true,
                 -1,
                 {{"No scores retrieved or leaderboard is empty.", LogLevel::Warning},
                  {"Posted default score of 0", LogLevel::Info}},
                 1},
        RankCase{"EmptyBoardPostFails",
                 SignInStatus::Success,
                 {},
                 false,
                 -1,
                 {{"No scores retrieved or leaderboard is empty.", LogLevel::Warning},
                  {"Failed to post default score", LogLevel::Info}},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserRank, OnAnEmptyBoardComesOnlyAfterThePostOfZeroEnds) {
    ServicesLaunch launch;
    launch.h().Advance(0.5);
    // Set after sign-in, so it delays only the post of 0. The post is still pending at 0.5 seconds
    // and has ended by 1.5, and the callback must wait for it.
    launch.games().reportDelay = 1.0f;
    std::vector<int> ranks;
    QorGPlayGames::instance->GetUserRank([&](int r) { ranks.push_back(r); });
    launch.h().Advance(0.5);
    EXPECT_TRUE(ranks.empty()) << "the post of 0 has not ended yet";
    launch.h().Advance(1.0);
    EXPECT_EQ(ranks, std::vector<int>{-1});
}

TEST(UserRank, NoCallbackIsAllowed) {
    // No user id is set, so the entry has to carry the fake's own default id to count as the
    // player's.
    ServicesLaunch launch([](auto& f) { f.games->scores = {{"fake-player-1", 5, 2}}; });
    launch.h().Advance(0.5);
    // An empty callback must not be called, yet the lookup still has to run: the log line is the
    // only sign of its result.
    QorGPlayGames::instance->GetUserRank({});
    launch.h().Frames(3);
    EXPECT_TRUE(Logged("User Score: 5, Rank: 2", LogLevel::Info));
}

TEST(DisplayName, IsThePlayersNameWhenSignedInAndGuestOtherwise) {
    {
        // Each launch lives in its own block, so the first game is gone before the second starts.
        ServicesLaunch launch([](auto& f) { f.games->userName = "Ada"; });
        launch.h().Advance(0.5);
        EXPECT_EQ(QorGPlayGames::instance->GetUserDisplayName(), "Ada");
        EXPECT_TRUE(Logged("User display name retrieved: Ada", LogLevel::Info));
    }
    {
        ServicesLaunch launch([](auto& f) { f.games->signInStatus = SignInStatus::Canceled; });
        launch.h().Advance(0.5);
        EXPECT_EQ(QorGPlayGames::instance->GetUserDisplayName(), "Guest");
        EXPECT_TRUE(Logged("User not authenticated with Google Play Games.", LogLevel::Warning));
    }
}

// ---------------------------------------------------------------- the platform's screens

TEST(PlatformScreens, TheTitleTrophyOpensTheLeaderboard) {
    ServicesLaunch launch;
    launch.h().Frames(2);
    PressOn(launch.h(), "RankButton");
    EXPECT_EQ(launch.games().leaderboardUIShown, 1);
    EXPECT_TRUE(Logged("Opening the leaderboard UI", LogLevel::Info));
    // The two screens are counted separately, so opening the wrong one would show.
    EXPECT_EQ(launch.games().achievementsUIShown, 0);
}

TEST(PlatformScreens, TheLeaderboardScreensAchievementsButtonGoesThroughTheGame) {
    ServicesLaunch launch;
    launch.h().Frames(2);
    // Checked before the call below, as the catalogue may hold an empty one.
    ASSERT_TRUE(launch.games().catalogue.showAchievements) << "the game hands over its achievements call";
    launch.games().catalogue.showAchievements();  // what the button does
    EXPECT_EQ(launch.games().achievementsUIShown, 1);
    // The log line shows that the call went through the game's own code and not straight to the
    // platform.
    EXPECT_TRUE(Logged("Opening the achievements UI", LogLevel::Info));
}

TEST(PlatformScreens, TheAchievementsScreenKnowsAllTwentyFourByName) {
    ServicesLaunch launch;
    launch.h().Frames(2);
    const auto& catalogue = launch.games().catalogue;
    // Twenty ladder rungs and the four content achievements make 24.
    ASSERT_EQ(catalogue.achievements.size(), 24u);
    // Sets drop duplicates, so a size of 24 further down proves that no id or name is used twice.
    std::set<std::string> ids, names;
    for (const auto& a : catalogue.achievements) {
        // Identifiers have a fixed length of 18, so one cut short or with a stray character fails
        // here.
        EXPECT_EQ(a.id.size(), 18u) << a.id;
        EXPECT_FALSE(a.name.empty()) << a.id;
        ids.insert(a.id);
        names.insert(a.name);
    }
    EXPECT_EQ(ids.size(), 24u) << "every identifier is distinct";
    EXPECT_EQ(names.size(), 24u);
    // Each id the game can report from the ladder must be in the catalogue, or the achievements
    // screen would have no name for it.
    for (const auto& rung : QorGPlayGames::kLevelLadder) EXPECT_TRUE(ids.count(rung.id)) << rung.id;
    for (const char* id : {GPGSIds::achievement_new_cocktail, GPGSIds::achievement_diamond_pineapple,
                           GPGSIds::achievement_golden_bomb, GPGSIds::achievement_golden_watermelon})
        EXPECT_TRUE(ids.count(id)) << id;
    ASSERT_EQ(catalogue.leaderboards.size(), 1u);
    EXPECT_EQ(catalogue.leaderboards[0].id, GPGSIds::leaderboard_score_leaderboard);
    EXPECT_EQ(catalogue.leaderboards[0].id.size(), 18u);
    // The leaderboard's id has the same length as the others, so a mix-up between the two kinds
    // would not show in the length checks.
    EXPECT_FALSE(ids.count(GPGSIds::leaderboard_score_leaderboard));
}

}  // namespace
}  // namespace zest::test
