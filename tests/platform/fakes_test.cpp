// The scriptable services answer as scripted, only through their queues, and keep a record.
#include <gtest/gtest.h>

#include "platform/analytics_fake.h"
#include "platform/games_fake.h"
#include "platform/review_fake.h"
#include "platform/social_fake.h"

namespace zest::platform {
namespace {

// Pump's argument is the time that passes: 0.4 s leaves the 0.5 s delay unfinished, and 0.2 s more
// brings the total to 0.6 s, so the answer arrives in the second pump. IsAuthenticated changes
// along with that answer, not when Authenticate is called.
TEST(FakeGames, SignInIsDeliveredThroughTheQueueAfterItsDelay) {
    FakeGames g;
    g.signInDelay = 0.5f;
    std::vector<SignInStatus> got;
    g.Authenticate([&](SignInStatus s) { got.push_back(s); });
    EXPECT_TRUE(got.empty());
    g.Pump(0.4f);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(g.IsAuthenticated());
    g.Pump(0.2f);
    ASSERT_EQ(got, std::vector<SignInStatus>{SignInStatus::Success});
    EXPECT_TRUE(g.IsAuthenticated());
    EXPECT_EQ(g.UserName(), "Fake Player");
}

TEST(FakeGames, ReportsFailWhileSignedOutAndFollowTheScriptWhenSignedIn) {
    FakeGames g;
    g.signInStatus = SignInStatus::Canceled;
    std::vector<bool> got;
    // A null callback is allowed here: the sign-in still runs its course when pumped, and its
    // outcome is read from IsAuthenticated instead.
    g.Authenticate(nullptr);
    g.Pump(0);
    EXPECT_FALSE(g.IsAuthenticated());
    EXPECT_EQ(g.UserName(), "");
    g.ReportScore(10, "board", [&](bool ok) { got.push_back(ok); });
    g.ReportProgress("ach", 100, [&](bool ok) { got.push_back(ok); });
    g.Pump(0);
    EXPECT_EQ(got, (std::vector<bool>{false, false}));

    FakeGames in;
    // The list is used up one entry per report. The first report takes the false, and the second
    // finds the list empty and succeeds, which gives {false, true}.
    in.nextScoreResults = {false};
    in.Authenticate(nullptr);
    in.Pump(0);
    // The vector is shared with the signed-out half above, so its two failures are cleared before
    // the signed-in answers are compared.
    got.clear();
    in.ReportScore(1, "board", [&](bool ok) { got.push_back(ok); });
    in.ReportScore(2, "board", [&](bool ok) { got.push_back(ok); });
    in.Pump(0);
    EXPECT_EQ(got, (std::vector<bool>{false, true}));
    // The record holds what was asked, not what succeeded: the report scripted to fail is in it
    // too.
    EXPECT_EQ(in.scoreReports, (std::vector<FakeGames::ScoreReport>{{1, "board"}, {2, "board"}}));
}

// Whether a load sees the scores is settled when the queue runs it, not when it is called. The
// first load comes back empty and the second, made after the sign-in's answer, returns the script.
TEST(FakeGames, LoadsReturnTheScriptedScoresOnlyWhenSignedIn) {
    FakeGames g;
    g.scores = {{"a", 5, 1}};
    std::vector<std::vector<LeaderboardScore>> got;
    g.LoadScores("board", [&](const std::vector<LeaderboardScore>& s) { got.push_back(s); });
    g.Authenticate(nullptr);
    g.Pump(0);  // the load was queued before the sign-in's answer, so it ran first
    g.LoadScores("board", [&](const std::vector<LeaderboardScore>& s) { got.push_back(s); });
    g.Pump(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(got[1], g.scores);
}

TEST(FakeSocial, SharesEndAsScriptedInOrder) {
    FakeSocial s;
    // Two scripted endings serve the first two shares; the third finds the list empty and falls
    // back to shareResult, so the three end as cancelled, posted and failed.
    s.nextShares = {FakeSocial::Cancelled(), FakeSocial::Posted("post-1")};
    s.shareResult = FakeSocial::Failed("offline");
    std::vector<ShareResult> got;
    for (int i = 0; i < 3; ++i)
        s.ShareLink("https://l", "T", "D", "https://p", [&](const ShareResult& r) { got.push_back(r); });
    EXPECT_TRUE(got.empty());
    s.Pump(0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].cancelled);
    EXPECT_EQ(got[1].postId, "post-1");
    EXPECT_EQ(got[2].error, "offline");
    EXPECT_EQ(s.shares.size(), 3u);
    EXPECT_EQ(s.shares[0], (FakeSocial::Share{"https://l", "T", "D", "https://p"}));
}

TEST(FakeSocial, InitReportsItsOutcomeThroughIsInitialized) {
    for (bool succeeds : {true, false}) {
        FakeSocial s;
        s.initSucceeds = succeeds;
        // An empty optional tells "not called yet" apart from "called with false", so the check
        // before the pump also holds in the pass where the init fails.
        std::optional<bool> seen;
        s.Init([&] { seen = s.IsInitialized(); });
        EXPECT_FALSE(seen);
        s.Pump(0);
        EXPECT_EQ(seen, succeeds);
    }
}

// Three launches are queued before one pump. The first uses up the information, so the second is
// refused although it carries the same value, and 999 was never handed out by a request.
TEST(FakeReview, LaunchNeedsInformationFromAnUnusedRequest) {
    FakeReview r;
    std::optional<ReviewInfo> info;
    r.RequestReviewFlow([&](ReviewError e, std::optional<ReviewInfo> i) {
        EXPECT_EQ(e, ReviewError::NoError);
        info = i;
    });
    r.Pump(0);
    ASSERT_TRUE(info);
    std::vector<ReviewError> got;
    r.LaunchReviewFlow(*info, [&](ReviewError e) { got.push_back(e); });
    r.LaunchReviewFlow(*info, [&](ReviewError e) { got.push_back(e); });
    r.LaunchReviewFlow(ReviewInfo{999}, [&](ReviewError e) { got.push_back(e); });
    r.Pump(0);
    EXPECT_EQ(got, (std::vector<ReviewError>{ReviewError::NoError, ReviewError::InvalidRequest,
                                             ReviewError::InvalidRequest}));
}

TEST(FakeReview, ScriptedRequestErrorsGiveNoInformation) {
    FakeReview r;
    // One error is scripted for two requests: the first takes it and gets no information, the
    // second gets NoError and a value.
    r.nextRequestErrors = {ReviewError::ServiceUnavailable};
    std::vector<std::pair<ReviewError, bool>> got;
    for (int i = 0; i < 2; ++i)
        r.RequestReviewFlow([&](ReviewError e, std::optional<ReviewInfo> info) { got.push_back({e, bool(info)}); });
    r.Pump(0);
    EXPECT_EQ(got, (std::vector<std::pair<ReviewError, bool>>{{ReviewError::ServiceUnavailable, false},
                                                              {ReviewError::NoError, true}}));
    EXPECT_EQ(ReviewErrorName(ReviewError::ServiceUnavailable), "ServiceUnavailable");
}

TEST(FakeAnalytics, KeepsEventsWithTheirParametersInOrder) {
    FakeAnalytics a;
    // 1 << 40 does not fit in 32 bits, so this catches a parameter value cut to an int on its way
    // into the record. No pump is needed: events are recorded inside the call.
    a.LogEvent("level_start", {{"level", 1}, {"score", int64_t(1) << 40}});
    a.LogEvent("level_end", {{"level", 0}, {"success", 0}});
    ASSERT_EQ(a.events.size(), 2u);
    EXPECT_EQ(a.events[0].parameters[1].value, int64_t(1) << 40);
    EXPECT_EQ(a.events[1].name, "level_end");
}

}  // namespace
}  // namespace zest::platform
