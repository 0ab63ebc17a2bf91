// The desktop game services: a local profile whose best scores and achievement progress
// outlive the launch, a signed-out start that keeps nothing, a damaged file set aside, and the
// leaderboard and achievements overlays.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/background.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/write_watch.h"

namespace zest::test {
namespace {

using platform::DesktopGames;
using platform::LeaderboardScore;
using platform::SignInStatus;

// The stored file in the ranking test spells this id out as "board_total", so the two have to
// change together or that test loads an empty board.
constexpr const char* kBoard = "board_total";

// Each helper starts a request and then runs the frame loop long enough for its answer. The waits
// matter for memory as well: the callbacks in Report and Load hold references to locals, so an
// answer arriving after the helper returned would write to a dead variable.
class GamesTest : public ServicesTest {
protected:
    // A launch: a fresh client on the test folder, signed in (or not) once its answer arrives.
    DesktopGames& Launch(bool signedOut = false) {
        DesktopGames::Options o;
        o.dataDir = dir.path();
        o.signedOut = signedOut;
        o.userName = "Ada Lovelace";
        o.userId = "local:ada";
        auto g = std::make_unique<DesktopGames>(o);
        // The reference is taken before ownership moves to the platform. It stays good until the
        // next SetGames, so a test must not use the result of an earlier Launch after launching
        // again.
        DesktopGames& ref = *g;
        platform::SetGames(std::move(g));
        ref.Authenticate([this](SignInStatus s) { signIn = s; });
        Seconds(0.5);
        return ref;
    }
    // The results come in the order of the calls, the score first and then each progress entry, so
    // a report of one score and two achievements gives three values.
    std::vector<bool> Report(DesktopGames& g, int64_t score, std::vector<std::pair<std::string, double>> progress) {
        std::vector<bool> done;
        g.ReportScore(score, kBoard, [&](bool ok) { done.push_back(ok); });
        for (auto& [id, p] : progress) g.ReportProgress(id, p, [&](bool ok) { done.push_back(ok); });
        Seconds(0.3);
        return done;
    }
    std::vector<LeaderboardScore> Load(DesktopGames& g, const std::string& board = kBoard) {
        std::vector<LeaderboardScore> got;
        // An empty board and an answer that never came would both leave the list empty; the flag
        // tells them apart.
        bool called = false;
        g.LoadScores(board, [&](const std::vector<LeaderboardScore>& s) {
            got = s;
            called = true;
        });
        Seconds(0.3);
        EXPECT_TRUE(called);
        return got;
    }
    void WriteFile(const std::string& text) { std::ofstream(dir.File("games.json")) << text; }

    std::optional<SignInStatus> signIn;
};

TEST_F(GamesTest, BestScoreAndProgressOutliveTheLaunch) {
    {
        DesktopGames& g = Launch();
        EXPECT_EQ(signIn, SignInStatus::Success);
        EXPECT_TRUE(g.IsAuthenticated());
        EXPECT_EQ(g.UserName(), "Ada Lovelace");
        EXPECT_EQ(Report(g, 1200, {{"ach_a", 100}, {"ach_b", 40}}), (std::vector<bool>{true, true, true}));
        // A lower score and lower progress are accepted but change nothing.
        EXPECT_EQ(Report(g, 900, {{"ach_b", 10}}), (std::vector<bool>{true, true}));
    }
    // Launching again replaces the first client, so the values checked from here on can only have
    // come through the file. Each row is compared as user id, score and rank.
    DesktopGames& again = Launch();
    EXPECT_EQ(Load(again), (std::vector<LeaderboardScore>{{"local:ada", 1200, 1}}));
    EXPECT_EQ(again.progress("ach_a"), 100);
    EXPECT_EQ(again.progress("ach_b"), 40);
    EXPECT_TRUE(Load(again, "another_board").empty());
    EXPECT_EQ(Warnings(), 0);
}

// In UTF-8 the byte 0xE9 opens a longer sequence, and here nothing follows it, so the name is
// invalid text, which the JSON library by default refuses to write. The score is looked up by user
// id in the second client, so the changed name does not matter.
TEST_F(GamesTest, ANameThatIsNotUtf8IsKeptReadable) {
    DesktopGames::Options o;
    o.dataDir = dir.path();
    o.userName = "Jos\xe9";  // a Latin-1 user record
    o.userId = "local:jose";
    {
        DesktopGames g(o);
        g.Authenticate(nullptr);
        g.Pump(1);
        g.ReportScore(5, kBoard, nullptr);
        g.Pump(1);  // would throw while writing the name
    }
    o.userName = "Jose";
    DesktopGames again(o);
    again.Authenticate(nullptr);
    again.Pump(1);
    std::vector<LeaderboardScore> got;
    again.LoadScores(kBoard, [&](const std::vector<LeaderboardScore>& s) { got = s; });
    again.Pump(1);
    EXPECT_EQ(got, (std::vector<LeaderboardScore>{{"local:jose", 5, 1}}));
    EXPECT_EQ(Warnings(), 0);
}

// The callback must not run inside the call, nor on the very next frame. A caller may therefore
// finish setting itself up after reporting, as long as what the callback captures outlives the
// wait.
TEST_F(GamesTest, CompletionsArriveOnlyThroughTheFrameLoop) {
    DesktopGames& g = Launch();
    bool done = false;
    g.ReportScore(5, kBoard, [&](bool) { done = true; });
    EXPECT_FALSE(done);
    Frames(1);
    EXPECT_FALSE(done);  // a report takes a moment
    Seconds(0.3);
    EXPECT_TRUE(done);
}

TEST_F(GamesTest, SignedOutEndsWithANamedFailureAndKeepsNothing) {
    DesktopGames& g = Launch(/*signedOut=*/true);
    ASSERT_EQ(signIn, SignInStatus::Canceled);
    EXPECT_EQ(platform::SignInStatusName(*signIn), "Canceled");
    EXPECT_FALSE(g.IsAuthenticated());
    EXPECT_EQ(g.UserName(), "");
    EXPECT_EQ(g.UserId(), "");
    EXPECT_EQ(Report(g, 1200, {{"ach_a", 100}}), (std::vector<bool>{false, false}));
    // Loading still calls back when signed out, with an empty list; Load itself checks that the
    // call came.
    EXPECT_TRUE(Load(g).empty());
    EXPECT_EQ(g.progress("ach_a"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("games.json")));
}

TEST_F(GamesTest, ReportsBeforeTheSignInEndsFail) {
    DesktopGames::Options o;
    o.dataDir = dir.path();
    // Authenticate is never called on this client, so the report has no signed-in user to belong
    // to and is answered with false.
    DesktopGames g(o);
    std::vector<bool> done;
    g.ReportScore(10, kBoard, [&](bool ok) { done.push_back(ok); });
    g.Pump(1);
    EXPECT_EQ(done, std::vector<bool>{false});
}

// A rank is one more than the number of higher scores: 80 is first, both 50s are second, and 10
// has three above it, so it is fourth and no one is third. The order of the two tied rows is left
// open, which is why only their ranks are checked.
TEST_F(GamesTest, RanksFollowTheScoresWithTiesSharingAPlace) {
    WriteFile(R"({"version":1,"leaderboards":{"board_total":{
        "local:ada":{"name":"Ada","value":50},
        "rival:1":{"name":"Bo","value":80},
        "rival:2":{"name":"Cy","value":50},
        "rival:3":{"name":"Di","value":10}}}})");
    DesktopGames& g = Launch();
    std::vector<LeaderboardScore> s = Load(g);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], (LeaderboardScore{"rival:1", 80, 1}));
    EXPECT_EQ(s[1].rank, 2);
    EXPECT_EQ(s[2].rank, 2);
    EXPECT_EQ(s[3], (LeaderboardScore{"rival:3", 10, 4}));
    // Ada's stored 50 is replaced by 90, which passes the 80 at the top, so her row moves to first
    // place.
    Report(g, 90, {});
    EXPECT_EQ(Load(g)[0], (LeaderboardScore{"local:ada", 90, 1}));
}

TEST_F(GamesTest, ADamagedFileIsSetAsideWithOneWarning) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"leaderboards\": {"},
        {"not an object", "[1, 2, 3]"},
        {"a score that is text", R"({"leaderboards":{"b":{"local:ada":{"name":"A","value":"lots"}}}})"},
        {"progress past 100", R"({"achievements":{"a":500}})"},
        {"nested too deeply", std::string(100, '[') + std::string(100, ']')},
        {"too large", "{\"pad\":\"" + std::string(2 << 20, 'x') + "\"}"},
    };
    // All cases use one folder, so each pass first removes the copy set aside by the pass before
    // and restarts the log capture; otherwise the counts of exactly one would add up from case to
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetAside("games.json", /*remove=*/true);
        WriteFile(c.text);
        Log::StartCapture();
        DesktopGames& g = Launch();
        EXPECT_EQ(Warnings(), 1);
        EXPECT_EQ(SetAside("games.json"), 1);
        EXPECT_FALSE(std::filesystem::exists(dir.File("games.json")));
        EXPECT_TRUE(Load(g).empty());
        // The game goes on: the next report starts a good file.
        Report(g, 7, {});
        // A further launch reads back what the report wrote. The warning count staying at one
        // shows that the new file was accepted.
        DesktopGames& next = Launch();
        EXPECT_EQ(Load(next), (std::vector<LeaderboardScore>{{"local:ada", 7, 1}}));
        EXPECT_EQ(Warnings(), 1);
    }
}

TEST_F(GamesTest, AnUnwritableFolderIsReportedOnceAndPlayGoesOn) {
    const std::string blocked = dir.File("not-a-folder");
    // A plain file stands where the data folder should be, so nothing can be created below it and
    // saving has to fail.
    std::ofstream(blocked) << "x";
    DesktopGames::Options o;
    o.dataDir = blocked;
    o.userName = "Ada";
    o.userId = "local:ada";
    platform::SetGames(std::make_unique<DesktopGames>(o));
    auto& g = platform::CurrentGames();
    g.Authenticate(nullptr);
    Seconds(0.5);
    std::vector<bool> done;
    for (int i = 1; i <= 3; ++i) g.ReportScore(i * 10, kBoard, [&](bool ok) { done.push_back(ok); });
    Seconds(0.3);
    EXPECT_EQ(done, (std::vector<bool>{true, true, true}));  // kept for this launch
    // Three reports, each with something new to save, still give a single error: the failure is
    // not repeated for each try.
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(Warnings(), 0);
}

// Behind the frames: the pump hands the save to a worker and goes on; the end of the launch
// waits for it, so what was reported is on disk when the client is gone.
TEST_F(GamesTest, BehindTheFramesTheSaveIsOnAWorkerAndTheEndWaitsForIt) {
    WriteWatch watch;
    DesktopGames& g = Launch();
    // The path is copied while the client lives, because it is needed after SetGames(nullptr) has
    // destroyed it.
    const std::string file = g.dataFile();
    watch.Hold();
    // Both reports are answered while the write is held back, so a true answer means the value was
    // accepted, not that it has reached the disk.
    EXPECT_EQ(Report(g, 1500, {{"ach_a", 100}}), (std::vector<bool>{true, true}));
    watch.WaitForWrites(1);
    EXPECT_FALSE(std::filesystem::exists(file)) << "no frame waited for the disk";
    Frames(3);  // play goes on while it is on its way
    {
        // SetGames(nullptr) blocks this thread until the held save is done, so the release has to
        // come from another one; releasing after the call would wait forever. The short sleep
        // gives the client time to be waiting first.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            watch.Release();
        });
        platform::SetGames(nullptr);
        release.join();
    }
    // No write of the file ran on the thread that drives the frames, not even while the client was
    // being taken down.
    EXPECT_EQ(watch.OnThisThread(file), 0);
    const nlohmann::json kept = nlohmann::json::parse(ReadText(file));
    EXPECT_EQ(kept["leaderboards"][kBoard]["local:ada"]["value"], 1500);
    EXPECT_EQ(kept["achievements"]["ach_a"], 100);
    EXPECT_EQ(Errors(), 0);
}

// A save that fails behind the frames is reported once, on the frame that hears of it; what was
// reported stays in memory and is written at the end once the folder works again, also when the
// failure is still on its way then.
struct FailedSaveCase {
    const char* name;
    // Whether a frame has already reported the failed save when the client goes away, or the
    // failure is still waiting to be picked up.
    bool heardBeforeTheEnd;
};
// GoogleTest finds this overload by its name and prints the case by its label instead of its raw
// bytes.
void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.name; }

class GamesFailedSave : public GamesTest, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(GamesFailedSave, KeepsTheScoresForTheNextTry) {
    WriteWatch watch;
    const std::string folder = dir.File("games");
    std::ofstream(folder) << "x";  // a file where the folder should be
    DesktopGames::Options o;
    o.dataDir = folder;
    o.userName = "Ada";
    o.userId = "local:ada";
    platform::SetGames(std::make_unique<DesktopGames>(o));
    auto& g = static_cast<DesktopGames&>(platform::CurrentGames());
    g.Authenticate(nullptr);
    Seconds(0.5);
    // Held back, the write cannot fail before the frames below have run, so none of them can pick
    // the failure up early.
    if (!GetParam().heardBeforeTheEnd) watch.Hold();
    g.ReportScore(700, kBoard, nullptr);
    Seconds(0.2);
    watch.WaitForWrites(1);
    if (GetParam().heardBeforeTheEnd) {
        // The order matters: first the worker finishes and fails, then one frame lets the client
        // hear of it and log the error.
        background::WaitIdle();
        Frames(1);
        EXPECT_EQ(Errors(), 1);
        EXPECT_EQ(Load(g), (std::vector<LeaderboardScore>{{"local:ada", 700, 1}})) << "kept for this launch";
    }
    if (!GetParam().heardBeforeTheEnd) {
        watch.Release();
        background::WaitIdle();  // failed, not yet heard of
    }
    // The blocking file gives way to a real folder only after the first save has failed. The save
    // made while the client is destroyed can then succeed, and the scores can only come from
    // memory.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    platform::SetGames(nullptr);
    // One error in both cases: logged by the frame in the first, and while the client was ending
    // in the second. The last save, which works, adds none.
    EXPECT_EQ(Errors(), 1);
    const nlohmann::json kept = nlohmann::json::parse(ReadText(folder + "/games.json"));
    EXPECT_EQ(kept["leaderboards"][kBoard]["local:ada"]["value"], 700);
}

INSTANTIATE_TEST_SUITE_P(When, GamesFailedSave,
                         ::testing::Values(FailedSaveCase{"HeardBeforeTheEnd", true},
                                           FailedSaveCase{"StillOnItsWayAtTheEnd", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- overlays

platform::GamesCatalogue Catalogue() {
    platform::GamesCatalogue c;
    c.leaderboards = {{kBoard, "Total score"}};
    // The ids count from 1 while the overlay's row names count from 0, so "ach_1" is shown in
    // GamesAchievement0Value.
    for (int i = 1; i <= 24; ++i) c.achievements.push_back({"ach_" + std::to_string(i), "Feat " + std::to_string(i)});
    return c;
}

TEST_F(GamesTest, LeaderboardOverlayListsTheRowsAndOpensTheAchievements) {
    DesktopGames& g = Launch();
    g.SetCatalogue(Catalogue());
    // Two achievements at 100 make "2 of 24 unlocked". The third shows its 50%, and "ach_4", never
    // reported, reads "locked".
    Report(g, 123456, {{"ach_1", 100}, {"ach_2", 100}, {"ach_3", 50}});
    g.ShowLeaderboardUI();
    Frames(1);
    const std::string board = AllText("GamesLeaderboard");
    EXPECT_NE(board.find("Total score"), std::string::npos) << board;
    EXPECT_NE(board.find("1.  Ada Lovelace"), std::string::npos) << board;
    EXPECT_NE(board.find("123,456"), std::string::npos) << board;
    Screenshot("games_leaderboard.png");

    Press("GamesAchievementsButton");
    ASSERT_TRUE(Find("GamesAchievements"));
    const std::string list = AllText("GamesAchievements");
    for (int i = 1; i <= 24; ++i)
        EXPECT_NE(list.find("Feat " + std::to_string(i) + "\n"), std::string::npos) << "Feat " << i;
    EXPECT_NE(list.find("2 of 24 unlocked"), std::string::npos) << list;
    EXPECT_EQ(TextOf("GamesAchievement0Value"), "UNLOCKED");
    EXPECT_EQ(TextOf("GamesAchievement2Value"), "50%");
    EXPECT_EQ(TextOf("GamesAchievement3Value"), "locked");
    Screenshot("games_achievements.png");

    // The back key closes the top overlay only, then the one under it; the game sees none.
    Key("escape");
    Frames(1);
    EXPECT_FALSE(Find("GamesAchievements"));
    EXPECT_TRUE(Find("GamesLeaderboard"));
    Key("escape");
    Frames(1);
    EXPECT_FALSE(Find("GamesLeaderboard"));
    EXPECT_EQ(under->backKeys, 0);
    Key("escape");
    EXPECT_EQ(under->backKeys, 1);  // with nothing up, the key is the game's again
}

// With showAchievements set, the button calls it and leaves the opening to it. The overlay appears
// because the callback asks for it, and the count of one shows the button took this way.
TEST_F(GamesTest, TheAchievementsButtonGoesThroughTheGameWhenItAsks) {
    DesktopGames& g = Launch();
    platform::GamesCatalogue c = Catalogue();
    int routed = 0;
    c.showAchievements = [&] {
        ++routed;
        platform::CurrentGames().ShowAchievementsUI();
    };
    g.SetCatalogue(c);
    g.ShowLeaderboardUI();
    Frames(1);
    Press("GamesAchievementsButton");
    EXPECT_EQ(routed, 1);
    EXPECT_TRUE(Find("GamesAchievements"));
}

TEST_F(GamesTest, OverlaysTakeEveryPress) {
    DesktopGames& g = Launch();
    g.ShowLeaderboardUI();
    Frames(1);
    PressAt({20, 20});    // the backdrop, outside the panel
    PressAt({270, 480});  // the panel
    // The space bar is tried besides the pointer because it reaches the game as a different kind
    // of press, counted apart in gamePresses.
    SpaceBar();
    EXPECT_EQ(under->presses, 0);
    EXPECT_EQ(under->gamePresses, 0);
    EXPECT_TRUE(Find("GamesLeaderboard"));
    g.ShowLeaderboardUI();  // asking again while it is up opens no second one
    Frames(1);
    EXPECT_EQ(Count("GamesLeaderboard"), 1);
    Press("GamesLeaderboardClose");
    Frames(1);
    EXPECT_FALSE(Find("GamesLeaderboard"));
    // The same spot and key as before now reach the game, so it was the overlay that held them
    // back.
    PressAt({20, 20});
    EXPECT_EQ(under->presses, 1);
    SpaceBar();
    EXPECT_EQ(under->gamePresses, 1);
}

// Being signed out does not keep the overlays from opening: each comes up and explains itself in
// place of its rows or count.
TEST_F(GamesTest, SignedOutOverlaysSaySo) {
    DesktopGames& g = Launch(/*signedOut=*/true);
    g.SetCatalogue(Catalogue());
    g.ShowLeaderboardUI();
    Frames(1);
    EXPECT_NE(TextOf("GamesLeaderboardMessage").find("not signed in"), std::string::npos);
    Press("GamesAchievementsButton");
    EXPECT_NE(TextOf("GamesAchievementsCount").find("Not signed in"), std::string::npos);
}

}  // namespace
}  // namespace zest::test
