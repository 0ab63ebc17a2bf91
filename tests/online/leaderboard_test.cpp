// The leaderboard screen against a scripted score service: one refresh posts the entry, then
// reads the own entry and four pages; what the screen shows for every reply, and for a
// service that fails.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/prefs/prefs.h"
#include "engine/web/web.h"
#include "online/mine_rank_controller.h"
#include "state/encrypted_prefs.h"
#include "tests/online/online_fixture.h"

using namespace zest;
using namespace zest::game;
using namespace zest::test;

namespace {

constexpr const char* kOwn = "Canvas/LeaderBoard/Card/MyCard";
constexpr const char* kLoading = "Canvas/LeaderBoard/Card/Lists/Loading";
constexpr const char* kLists = "Canvas/LeaderBoard/Card/Lists/Content";
// The rank bar belongs to the title screen, not the board, yet the reply with the own entry writes
// it too, so the own-entry tests read both places.
constexpr const char* kRank = "Canvas/Title/Standings/RankBar/MyRank";

// Adds waits that count requests relative to the moment before the board opens, so that one test
// can refresh several times against the same growing record.
class Leaderboard : public OnlineTest {
protected:
    // Opens the board and waits for its five reads to be answered.
    void OpenAndRead() {
        // The board's pages, not the top card's read of the best entry, which may land meanwhile.
        size_t before = PageRequests().size();
        // The record is not cleared between refreshes. On a second call 4 page requests are
        // already there, so the wait below must be for 8; a fixed count of 4 would pass at once on
        // the old ones.
        size_t mineBefore = svc().received("GetMyScore.php").size();
        OpenBoard();
        ASSERT_TRUE(RunUntil([&] { return PageRequests().size() >= before + 4; }));
        ASSERT_TRUE(SawRequests("GetMyScore.php", mineBefore + 1));
        Run(1.0);  // the replies are handled at the next poll
    }
    // The page requests of the board (the top card's read has no "minScore").
    std::vector<FakeScoreService::Received> PageRequests() {
        // Has is used rather than Field because Field returns "" both for a missing name and for
        // an empty value.
        std::vector<FakeScoreService::Received> out;
        for (auto& r : svc().received("GetScore.php"))
            if (r.Has("minScore")) out.push_back(r);
        return out;
    }
};

}  // namespace

// The stored values 57, "Zed", 5 and 3 have to come back in the post, and the four score ranges
// must leave no gap: 0-100, 100-500, 500-1000 and 1000 upwards.
TEST_F(Leaderboard, ARefreshPostsTheStoredEntryThenReadsFromPageDUp) {
    Launch([] {
        AtLevel(57);
        Prefs::SetString("yourName", "Zed");
        Prefs::SetInt("IndexAvatar", 5);
        EncryptedPlayerPrefs::SetInt("Knife", 3);
    });
    OpenAndRead();
    auto posts = svc().received("PostScore.php");
    ASSERT_GE(posts.size(), 2u) << "the top card posts at start, the board when it opens";
    const auto& post = posts.back();
    // A prefix match, so a charset after the media type is accepted.
    EXPECT_EQ(post.contentType.rfind("application/x-www-form-urlencoded", 0), 0u) << post.contentType;
    // The device id is not known to the test, so it is copied from the post itself. That entry
    // therefore checks just its name and first place; the value is checked for being non-empty
    // below. Comparing vectors also fixes the order of the fields.
    std::vector<std::pair<std::string, std::string>> fields{
        {"idDevice", post.Field("idDevice")}, {"name", "Zed"}, {"score", "57"}, {"weapon", "3"}, {"indexAvatar", "5"}};
    EXPECT_EQ(post.fields, fields);
    EXPECT_FALSE(post.Field("idDevice").empty());

    auto pages = PageRequests();
    ASSERT_EQ(pages.size(), 4u);
    // Started D, C, B, A; page A has no upper bound.
    struct Want {
        std::string minScore, maxScore;
        bool hasMax;
    } want[] = {{"0", "100", true}, {"100", "500", true}, {"500", "1000", true}, {"1000", "", false}};
    // Multisets, because the requests may reach the service in another order than they were
    // started, while a range sent twice must still fail.
    std::multiset<std::string> seen, expected;
    for (auto& p : pages) {
        EXPECT_EQ(p.Field("limit"), "30");
        EXPECT_EQ(p.fields.front().first, "limit");
        // "none" keeps an absent maxScore apart from an empty one: page D gives "0-100", page A
        // "1000-none".
        seen.insert(p.Field("minScore") + "-" + (p.Has("maxScore") ? p.Field("maxScore") : "none"));
    }
    for (auto& w : want) expected.insert(w.minScore + "-" + (w.hasMax ? w.maxScore : "none"));
    EXPECT_EQ(seen, expected);

    auto mine = svc().received("GetMyScore.php");
    // Exactly one, so the top card's start must not have asked for the own entry as well.
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(mine[0].fields.size(), 1u) << "the own-entry request sends only the device";
    EXPECT_EQ(mine[0].fields[0].first, "idDevice");
    EXPECT_EQ(mine[0].Field("idDevice"), post.Field("idDevice"));
}

// Picture 6 is stored beside the flag, so the 0 in the post shows that UseMyImage overrides the
// stored index.
TEST_F(Leaderboard, AnUploadedAvatarPostsAvatarZero) {
    Launch([] {
        AtLevel(3);
        Prefs::SetInt("IndexAvatar", 6);
        Prefs::SetInt("UseMyImage", 1);
    });
    OpenAndRead();
    EXPECT_EQ(svc().received("PostScore.php").back().Field("indexAvatar"), "0");
}

TEST_F(Leaderboard, PageRowsShowEveryFieldAndTheirPlaces) {
    // The fields are id, name, score, knife and picture: "a;Ann;99;2;3" becomes score 99, knife_2
    // and avatar_3. The blank line at the end must not add a seventh row.
    svc().PageReply("0",
                    "a;Ann;99;2;3\n"
                    "b;Bob;80;0;1\n"
                    "c;Cy;70;42;2\n"
                    "d;Di;60;1;4\n"
                    "e;Ed;50;0;9\n"
                    "f;Flo;40;0;1\n\n");
    Launch();
    OpenAndRead();
    auto rows = Rows('D');
    ASSERT_EQ(rows.size(), 6u);
    std::vector<std::string> names, numbers, backgrounds;
    for (auto& r : rows) names.push_back(r.name), numbers.push_back(r.number), backgrounds.push_back(r.background);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cy", "Di", "Ed", "Flo"}));
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(backgrounds,
              (std::vector<std::string>{"row_top1", "row_top2", "row_top3", "row_top4", "row_other", "row_other"}));
    // The crown belongs to place 1 alone, and the disc starts at place 5 (index 4), the same point
    // where the background turns to row_other.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].crown, i == 0) << i;
        EXPECT_EQ(rows[i].disc, i >= 4) << i;
    }
    EXPECT_EQ(rows[0].score, "99");
    EXPECT_EQ(rows[0].picture, "avatar_3");
    EXPECT_EQ(rows[0].weapon, "knife_2");
    EXPECT_EQ(rows[0].badge, Modules::GetBadgeForLevel(99)->name());
    EXPECT_EQ(rows[5].badge, Modules::GetBadgeForLevel(40)->name());
    EXPECT_EQ(rows[2].weapon, "") << "no knife cell is named 42";
    EXPECT_EQ(rows[4].picture, "avatar_none") << "no built-in picture 9";
    EXPECT_TRUE(Shown(kLists));
    EXPECT_FALSE(Shown(kLoading));
}

// The first row of a fill reuses the template and each further row is a copy, so three rows make
// four children with the heading, and two rows make three.
TEST_F(Leaderboard, ANewFillReplacesTheCopiesOfTheLast) {
    svc().PageReply("0", "a;Ann;9;0;1\nb;Bob;8;0;1\nc;Cy;7;0;1");
    Launch();
    OpenAndRead();
    ASSERT_EQ(Rows('D').size(), 3u);
    GameObject* list = Find(PagePath('D'));
    EXPECT_EQ(list->childCount(), 4) << "heading, template and two copies";

    svc().PageReply("0", "x;Xi;5;0;2\ny;Yo;4;0;2");
    OpenAndRead();
    auto rows = Rows('D');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Xi");
    EXPECT_EQ(rows[1].name, "Yo");
    // Rows skips objects already marked destroyed, but childCount may still include them, so a few
    // frames pass before the count.
    Run(0.1);
    EXPECT_EQ(list->childCount(), 3) << "the old copies are gone";
}

TEST_F(Leaderboard, SkippedLinesKeepTheRowNumbersOfTheirPlaces) {
    svc().PageReply("0", "a;Ann;9;0;1\ngarbage\nc;Cy;x;0;1\nd;Di;6;0;1\n");
    Launch();
    OpenAndRead();
    auto rows = Rows('D');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[1].name, "Di");
    EXPECT_EQ(rows[1].number, "4");
}

TEST_F(Leaderboard, OnlyPageDEndsTheLoadingState) {
    // Page A gets a real row and page D gets "null", so a loading state ended by any page with
    // data would fail here.
    svc().PageReply("1000", "a;Ace;1200;0;1");
    svc().PageReply("0", "null");
    Launch();
    OpenAndRead();
    EXPECT_TRUE(Shown(kLoading));
    EXPECT_FALSE(Shown(kLists));
    EXPECT_TRUE(Rows('D').empty());
}

// Ann fills the template and Bob the one copy. A reply of "null" hides the template but does not
// clear the copies, so Bob is the row left.
TEST_F(Leaderboard, APageWithoutDataHidesItsTemplateAndKeepsEarlierCopies) {
    svc().PageReply("0", "d;Dee;5;0;1");
    svc().PageReply("500", "a;Ann;900;0;1\nb;Bob;800;0;1");
    Launch();
    OpenAndRead();
    ASSERT_EQ(Rows('B').size(), 2u);
    svc().PageReply("500", "null");
    OpenAndRead();
    auto rows = Rows('B');
    ASSERT_EQ(rows.size(), 1u) << "the template is hidden, the copy of the earlier fill stays";
    EXPECT_EQ(rows[0].name, "Bob");
}

// The reply has to be exactly "Done": even a line feed after it counts as a failure, and then the
// refresh stops before its reads.
TEST_F(Leaderboard, WhatAFailedPostLeavesOnTheScreen) {
    struct Case {
        const char* what;
        FakeScoreService::Answer post;
    } cases[] = {
        {"done and a line feed", {FakeScoreService::Kind::Text, "Done\n", 200}},
        {"empty", {FakeScoreService::Kind::Text, "", 200}},
        {"error text", {FakeScoreService::Kind::Text, "Error", 200}},
        {"HTTP 500", {FakeScoreService::Kind::Text, "Internal Server Error", 500}},
        {"a huge body", {FakeScoreService::Kind::Huge, "Done", 200}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service for each case starts with an empty record, without which the checks that
        // nothing was read would also see requests of earlier cases.
        svc_ = std::make_unique<FakeScoreService>();
        svc().Set("PostScore.php", c.post);
        // The reads have good answers ready, so a card still showing "?" and the stored name can't
        // be put down to a service with nothing to give.
        svc().Reply("GetMyScore.php", "id;Me;5;1;1");
        svc().Reply("GetScore.php", "a;Ann;9;0;1");
        Launch([] {
            AtLevel(12);
            Prefs::SetString("yourName", "Kim");
        });
        OpenBoard();
        // One post comes from the top card at start, the second from the board.
        ASSERT_TRUE(SawRequests("PostScore.php", 2));
        // Run covers scene time, which may pass faster than the real network. The wait below has a
        // condition that is never true, so it spends its whole second of wall time.
        Run(12);
        RunUntil([] { return false; }, 1.0);  // a second of real time for a late reply
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), "?");
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Kim");
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyScore"), "12");
        EXPECT_TRUE(Shown(kLoading));
        EXPECT_FALSE(Shown(kLists));
        EXPECT_TRUE(PageRequests().empty()) << "nothing is read after a failed post";
        EXPECT_TRUE(svc().received("GetMyScore.php").empty());
        // The game goes before the next round replaces the service it talks to.
        harness_.reset();
    }
}

TEST_F(Leaderboard, TheStatusOfAReplyIsNotExamined) {
    svc().Reply("PostScore.php", "Done", 500);
    svc().PageReply("0", "a;Ann;9;0;1");
    Launch();
    OpenAndRead();
    EXPECT_EQ(Rows('D').size(), 1u) << "\"Done\" in a 500 reply is still \"Done\"";
}

TEST_F(Leaderboard, TheOwnEntryByRank) {
    struct Case {
        int rank;
        std::string index, frame, bar;
        bool crown, disc;
    } cases[] = {
        {1, "1", "row_top1", "1", true, false},        {4, "4", "row_top4", "4", false, false},
        {0, "0", "row_other", "0", false, true},       {999, "999", "row_other", "999", false, true},
        {1000, "?", "row_other", "1000", false, true}, {100000, "?", "row_other", "???", false, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.rank);
        svc().Reply("GetMyScore.php", "id;Pat;" + std::to_string(120) + ";" + std::to_string(c.rank) + ";2");
        // The game starts once, with the first case. Later cases reopen the board in the running
        // game, so the new reply must be set before OpenAndRead.
        if (!harness_) {
            Launch();
            Run(2.5);  // after the rank bar's own platform rank, which would write the bar too
        }
        OpenAndRead();
        GameObject* frame = Find(std::string(kOwn) + "/MyFrame");
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), c.index);
        EXPECT_EQ(frame->GetComponent<Image>()->sprite->name(), c.frame);
        // Child 1 is the crown and child 2 the disc, the same layout that Rows reads in the page
        // rows.
        EXPECT_EQ(frame->GetChild(1)->activeSelf(), c.crown);
        EXPECT_EQ(frame->GetChild(2)->activeSelf(), c.disc);
        EXPECT_EQ(TextAt(kRank), c.bar);
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Pat");
        EXPECT_EQ(TextAt(std::string(kOwn) + "/MyScore"), "120");
        EXPECT_EQ(Find(std::string(kOwn) + "/MyFrame/MyPicture")->GetComponent<Image>()->sprite->name(), "avatar_2");
    }
}

// A "null" reply leaves the name, score and picture that came from the stored values, and the rank
// stays unknown on the card and the bar.
TEST_F(Leaderboard, NoOwnEntryKeepsTheStoredCard) {
    svc().Reply("GetMyScore.php", "null");
    Launch([] {
        AtLevel(33);
        Prefs::SetString("yourName", "Lou");
        Prefs::SetInt("IndexAvatar", 7);
    });
    Run(2.5);  // after the rank bar's own platform rank, which would write the bar too
    OpenAndRead();
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), "?");
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Lou");
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyScore"), "33");
    EXPECT_EQ(Find(std::string(kOwn) + "/MyFrame/MyPicture")->GetComponent<Image>()->sprite->name(), "avatar_7");
    EXPECT_EQ(TextAt(kRank), "???");
}

TEST_F(Leaderboard, AServiceThatNeverAnswersIsWaitedForAndNeverCancelled) {
    svc().Silent("PostScore.php");
    Launch();
    OpenBoard();
    // The wait accepts two or more, but the check after the long run wants exactly two: fewer
    // would mean a cancelled post, more a repeated one.
    ASSERT_TRUE(RunUntil([&] { return svc().openSilent() >= 2; }));
    Run(15);  // past the ten seconds of polling
    EXPECT_EQ(svc().openSilent(), 2) << "both posts (card and board) still open";
    EXPECT_TRUE(Shown(kLoading));
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), "?");
    h().Key("escape");
    h().Frames(2);
    EXPECT_FALSE(Shown(kBoard)) << "the screen closes while its requests wait";
}

TEST_F(Leaderboard, ASlowTrickleStillArrives) {
    svc().Set("PostScore.php", {FakeScoreService::Kind::Trickle, "Done", 200});
    svc().PageReply("0", "a;Ann;9;0;1");
    Launch();
    OpenBoard();
    // The own entry is asked for after the post has succeeded, so this request proves that the
    // whole "Done" was put together from its pieces.
    ASSERT_TRUE(SawRequests("GetMyScore.php", 1, 15)) << "four bytes at a walk are still a reply";
    Run(1);
    // The result is not checked here, since the expectation below reports a timeout with the
    // number of rows found.
    RunUntil([&] { return Rows('D').size() == 1; });
    EXPECT_EQ(Rows('D').size(), 1u);
}

TEST_F(Leaderboard, AnAbsentServiceLeavesTheLoadingState) {
    // A port nothing listens on: take one from a service and close it.
    std::string root;
    {
        // The inner scope ends the service before the game starts, while the copied root keeps the
        // port number it had.
        FakeScoreService gone;
        root = gone.root();
    }
    Launch(nullptr, root);
    OpenBoard();
    // Scene time runs past the polling, then half a second of real time lets a refused connection
    // be reported, and the last second lets the game handle it.
    Run(12);
    RunUntil([] { return false; }, 0.5);
    Run(1);
    EXPECT_TRUE(Shown(kLoading));
    EXPECT_FALSE(Shown(kLists));
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), "?");
}

TEST_F(Leaderboard, UploadedAvatarsAreFetchedByPictureName) {
    // Picture 2 is built in, so Ann's "never-read" must not be fetched. Both 0 and -1 make the
    // game download the picture named in the sixth field.
    svc().PageReply("0", "a;Ann;9;0;2;never-read\nb;Bob;8;0;0;pic-bob\nc;Cy;7;0;-1;pic-cy");
    svc().Picture("pic-bob", CornerJpeg(200, 300));
    svc().Picture("pic-cy", "not a jpeg at all");
    Launch();
    OpenAndRead();
    // Both downloads answered (replies come in real time, however quickly frames run).
    RunUntil([&] { return Rows('D').size() == 3 && Rows('D')[1].picture == "row-avatar" && Web::inFlight() == 0; });
    auto rows = Rows('D');
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].picture, "row-avatar");
    // The failed picture leaves the copy with what it had: the first row's picture.
    EXPECT_EQ(rows[2].picture, "avatar_2");
    std::vector<std::string> fetched;
    for (auto& r : svc().received())
        if (r.path.rfind("avatars/", 0) == 0) fetched.push_back(r.path);
    // The two downloads may arrive in either order.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"avatars/pic-bob.jpg", "avatars/pic-cy.jpg"}));

    // What shows is the picture's lower-left 128 × 128: all red in this picture.
    GameObject* row = Find(PagePath('D'))->GetChild(2);
    // Child 0 of the page is the heading and child 1 the template, so child 2 is Bob's row, which
    // is index 1 in Rows. The picture lies two levels below the row's avatar.
    auto* img = row->GetChild(0)->GetChild(0)->GetChild(0)->GetComponent<Image>();
    SDL_Surface* s = img->sprite->surface();
    ASSERT_EQ(s->w, 128);
    ASSERT_EQ(s->h, 128);
    uint8_t r, g, b, a;
    for (auto [x, y] : {std::pair{2, 2}, std::pair{125, 125}, std::pair{64, 64}}) {
        // The pitch is in bytes and a pixel takes four, so pitch / 4 is the row length in pixels.
        // With a pitch of 512, the point (125,125) is at 125 * 128 + 125 = 16125.
        SDL_GetRGBA(static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x], s->format, &r, &g, &b, &a);
        // Limits instead of exact values, because JPEG does not keep colours exactly.
        EXPECT_GT(r, 200) << x << "," << y;
        EXPECT_LT(b, 60) << x << "," << y;
    }
    // The list has an entry for each row, and it is set just where a picture was downloaded: Bob's
    // is, Ann's with a built-in picture is not.
    EXPECT_EQ(board().listAvatarPlayerD.size(), 3u);
    EXPECT_TRUE(board().listAvatarPlayerD[1]);
    EXPECT_FALSE(board().listAvatarPlayerD[0]);
}

TEST_F(Leaderboard, ALatePictureOfAnEarlierFillIsDropped) {
    // The first row is the template, kept from fill to fill: the late picture must not land there.
    svc().PageReply("0", "b;Bob;9;0;0;pic-bob\na;Ann;8;0;0;pic-bob");
    svc().Picture("pic-bob", SolidJpeg(64, 64, 0, 255, 0));
    // The hold must be in place before the launch, or the pictures could arrive during the first
    // fill and nothing would be late.
    svc().Hold("avatars");
    Launch();
    OpenAndRead();
    // Both new rows use built-in pictures, so a green picture seen after the release could come
    // only from the first fill.
    svc().PageReply("0", "x;Xi;5;0;3\ny;Yo;4;0;4");
    OpenAndRead();
    svc().Release("avatars");
    // Real time for the released replies to arrive, then scene time for the game to handle them.
    RunUntil([] { return false; }, 0.5);
    Run(0.5);
    auto rows = Rows('D');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].picture, "avatar_3");
    EXPECT_EQ(rows[1].picture, "avatar_4");
}

TEST_F(Leaderboard, TheBackKeyAndTheCloseButtonCloseTheScreen) {
    Launch();
    OpenAndRead();
    h().Key("escape");
    h().Frames(1);
    EXPECT_FALSE(Shown(kBoard));
    // Opening again after the key shows that closing this way leaves the board usable, before the
    // button is tried.
    OpenAndRead();
    ASSERT_TRUE(h().Click(std::string(kBoard) + "/Card/Close"));
    h().Frames(1);
    EXPECT_FALSE(Shown(kBoard));
}
