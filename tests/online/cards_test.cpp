// The rank bar (platform rank and name, reloaded after every level) and the top-player card
// (the best entry of the score service, also fed by the leaderboard's pages).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "platform/games_fake.h"
#include "services/qor_gplay_games.h"
#include "state/encrypted_prefs.h"
#include "tests/online/online_fixture.h"

using namespace zest;
using namespace zest::game;
using namespace zest::test;

namespace {

constexpr const char* kBar = "Canvas/Title/Standings/RankBar";
constexpr const char* kTop = "Canvas/Title/Standings/TopPlayer";

// Runs the cards against a scripted games client, with short readers for what the top-player card
// shows.
class Cards : public OnlineTest {
protected:
    // Launches with a scripted game-services client.
    void LaunchWithGames(std::function<void(platform::FakeGames&)> script, std::function<void()> prepare = nullptr) {
        Launch([this, script, prepare] {
            auto games = std::make_unique<platform::FakeGames>();
            games_ = games.get();
            // The client is scripted before it is installed and prepare runs after, so the game
            // never meets a half-scripted client. A null script leaves the fake's defaults.
            if (script) script(*games);
            platform::SetGames(std::move(games));
            if (prepare) prepare();
        });
    }
    std::string TopName() { return TextAt(std::string(kTop) + "/NameTop"); }
    std::string TopPicture() { return Find(std::string(kTop) + "/Avatar")->GetComponent<Image>()->sprite->name(); }
    // Unlike TopPicture, this accepts a missing sprite and gives an empty name, so a card without
    // a badge can be compared too.
    std::string TopBadge() {
        auto& s = Find(std::string(kTop) + "/BadgeTop")->GetComponent<Image>()->sprite;
        return s ? s->name() : "";
    }
    platform::FakeGames* games_ = nullptr;
};

}  // namespace

TEST_F(Cards, TheRankBarShowsThePlatformRankTwoSecondsAfterStart) {
    // 99999 is the last rank written in full, and 100000 is the first to get the short form. The
    // -1 is no rank: it makes the script below leave the player out of the scores.
    struct Case {
        int rank;
        const char* shown;
    } cases[] = {{1, "1"}, {99999, "99999"}, {100000, "#9999+"}, {-1, "NO DATA"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.rank);
        LaunchWithGames([&](platform::FakeGames& g) {
            g.userName = "Robin";
            if (c.rank >= 0)
                g.scores = {{"someone-else", 900, 1}, {g.userId, 10, c.rank}};
            else
                g.scores = {{"someone-else", 900, 1}};  // the player is not among them
        });
        // 1.5 seconds is before the load and the further 1.0 brings it to 2.5, so the two checks
        // enclose the two-second mark.
        h().Advance(1.5);
        EXPECT_NE(TextAt(std::string(kBar) + "/UserName"), "Robin") << "not before two seconds";
        h().Advance(1.0);
        EXPECT_EQ(TextAt(std::string(kBar) + "/UserName"), "Robin");
        EXPECT_EQ(TextAt(std::string(kBar) + "/MyRank"), c.shown);
        // Ends this launch so that the next case starts with a new scene and its own two seconds.
        harness_.reset();
    }
}

TEST_F(Cards, SignedOutTheBarShowsAGuestWithNoRank) {
    LaunchWithGames([](platform::FakeGames& g) { g.signInStatus = platform::SignInStatus::Canceled; });
    h().Advance(3);
    EXPECT_EQ(TextAt(std::string(kBar) + "/UserName"), "Guest");
    EXPECT_EQ(TextAt(std::string(kBar) + "/MyRank"), "NO DATA");
}

TEST_F(Cards, WithoutTheGameServicesTheBarShowsAnError) {
    LaunchWithGames(nullptr);
    h().Frames(2);
    // The services object is removed after it has started but before the two seconds are over, so
    // the bar's load finds nothing.
    h().scene().Destroy(QorGPlayGames::instance->gameObject());
    Log::StartCapture();
    h().Advance(2.5);
    auto lines = Log::StopCapture();
    EXPECT_EQ(TextAt(std::string(kBar) + "/MyRank"), "Error");
    EXPECT_TRUE(Logged(lines, LogLevel::Error, "QorGPlayGames not found in scene!"));
}

TEST_F(Cards, TheBarReloadsAfterEveryLevel) {
    LaunchWithGames([](platform::FakeGames& g) { g.scores = {{g.userId, 10, 40}}; }, [] { AtLevel(3); });
    h().Advance(3);
    ASSERT_EQ(TextAt(std::string(kBar) + "/MyRank"), "40");
    // Changes the fake's answer while the game runs. The bar still holds 40, so a 7 can come only
    // from a new load.
    games_->scores = {{games_->userId, 20, 7}};
    h().Tap();
    h().Frames(2);
    // The panel is switched on by hand, so the level need not be won to reach the Next button.
    h().gm().LevComp->SetActive(true);
    ASSERT_TRUE(h().Click("Canvas/Panels/LevelComplete/NextButton"));
    h().Frames(3);
    EXPECT_EQ(TextAt(std::string(kBar) + "/MyRank"), "7");
}

TEST_F(Cards, TheTopCardStartsWithTheOwnPlayerAndShowsTheBestEntry) {
    // Replies are keyed by the request's minScore. The card's own read sends just a limit, so it
    // is answered by the empty key. In the entry, Champ is the name, 1500 the score, 3 the picture
    // index and the last field a picture name.
    svc().PageReply("", "x;Champ;1500;4;3;unused");
    LaunchWithGames(nullptr, [] {
        AtLevel(2);
        Prefs::SetString("yourName", "Sam");
        Prefs::SetInt("IndexAvatar", 6);
    });
    EXPECT_EQ(TopName(), "NoName") << "nothing before the start step";
    h().Frames(1);
    EXPECT_EQ(TopName(), "Sam");
    EXPECT_EQ(TopPicture(), "avatar_6");
    ASSERT_TRUE(SawRequests("GetScore.php", 1));
    auto read = svc().received("GetScore.php")[0];
    // Compares the complete list, so an additional field such as minScore would fail here.
    EXPECT_EQ(read.fields, (std::vector<std::pair<std::string, std::string>>{{"limit", "1"}}));
    RunUntil([&] { return TopName() == "Champ"; });
    EXPECT_EQ(TopName(), "Champ");
    EXPECT_EQ(TopPicture(), "avatar_3");
    EXPECT_EQ(TopBadge(), Modules::GetBadgeForLevel(1500)->name());
    // The entry does name a picture, but its index is 3 and not 0, so the name must be ignored.
    EXPECT_TRUE(svc().received("avatars/unused.jpg").empty()) << "a built-in avatar downloads nothing";
}

TEST_F(Cards, TheTopCardKeepsTheOwnPlayerWithoutAnAnswer) {
    // Three cases give an unusable entry after an accepted post. The last has a good entry but a
    // refused post, and then the entry must not reach the card either.
    struct Case {
        const char* what;
        const char* post;
        const char* top;
    } cases[] = {{"null", "Done", "null"},
                 {"empty", "Done", ""},
                 {"unreadable", "Done", "<html>oops</html>"},
                 {"post refused", "Nope", "x;Champ;1500;4;3"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().Reply("PostScore.php", c.post);
        svc().PageReply("", c.top);
        // The service outlives each launch and keeps its record, so the wait below counts from the
        // posts already made by earlier cases.
        size_t reads = svc().received("PostScore.php").size();
        LaunchWithGames(nullptr, [] {
            AtLevel(1);
            Prefs::SetString("yourName", "Sam");
            Prefs::SetInt("IndexAvatar", 6);
        });
        ASSERT_TRUE(SawRequests("PostScore.php", reads + 1));
        Run(2);
        // The condition is never met, so this uses its whole limit and gives a late answer time to
        // arrive before the card is checked.
        RunUntil([] { return false; }, 0.3);
        Run(1);
        EXPECT_EQ(TopName(), "Sam");
        EXPECT_EQ(TopPicture(), "avatar_6");
        harness_.reset();
    }
}

TEST_F(Cards, AnUploadedTopAvatarIsDownloaded) {
    // Index 0 marks an uploaded avatar, so here the last field does name the picture to fetch.
    svc().PageReply("", "x;Champ;1500;4;0;champ-pic");
    svc().Picture("champ-pic", SolidJpeg(96, 96, 0, 200, 0));
    LaunchWithGames(nullptr);
    RunUntil([&] { return TopPicture() == "top-avatar"; });
    EXPECT_EQ(TopPicture(), "top-avatar");
    // Exactly one download: showing the picture must not fetch it again.
    EXPECT_EQ(svc().received("avatars/champ-pic.jpg").size(), 1u);
}

TEST_F(Cards, ThePagesPutTheFirstRowOfTheBestBandOnTheCard) {
    // The card's own read finds nothing; the board's pages answer, D first, A last.
    svc().PageReply("", "null");
    svc().PageReply("0", "d;Dee;50;0;1");
    svc().PageReply("100", "c;Cee;300;0;2");
    svc().PageReply("500", "null");
    // Rows are separated by a line break, and Ace comes first. Bea must not be chosen although she
    // also beats the lower bands.
    svc().PageReply("1000", "a;Ace;1200;0;4\nb;Bea;1100;0;5");
    // Holds back just the reply for minScore 1000; the other pages are answered at once.
    svc().Hold("page:1000");
    LaunchWithGames(nullptr, [] { Prefs::SetString("yourName", "Sam"); });
    OpenBoard();
    // Five reads are the card's own and one for each of the four bands. A held request counts as
    // well, because the service records it before it waits.
    ASSERT_TRUE(RunUntil([&] { return svc().received("GetScore.php").size() >= 5; }));
    Run(1);
    RunUntil([] { return false; }, 0.3);
    Run(0.5);
    EXPECT_EQ(TopName(), "Sam") << "page A has not answered: a worse player is not put up";
    svc().Release("page:1000");
    RunUntil([&] { return TopName() == "Ace"; });
    EXPECT_EQ(TopName(), "Ace");
    EXPECT_EQ(TopPicture(), "avatar_4");
    EXPECT_EQ(TopBadge(), Modules::GetBadgeForLevel(1200)->name());
}

TEST_F(Cards, WithTheBetterBandsEmptyALowerBandIsTheBest) {
    svc().PageReply("", "null");
    svc().PageReply("0", "d;Dee;50;0;1");
    svc().PageReply("100", "c;Cee;300;0;2");
    LaunchWithGames(nullptr);
    OpenBoard();
    // Cee with 300 comes from a higher band than Dee with 50, so the card must end on Cee
    // whichever page answers first.
    RunUntil([&] { return TopName() == "Cee"; });
    EXPECT_EQ(TopName(), "Cee");
    EXPECT_EQ(TopPicture(), "avatar_2");
}
