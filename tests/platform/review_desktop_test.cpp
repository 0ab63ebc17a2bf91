// The desktop review prompt: five stars and "not now", every answer a flow without error, a
// second launch while it shows, and information that cannot be launched.
#include "tests/platform/services_fixture.h"

namespace zest::test {
namespace {

using platform::DesktopReview;
using platform::ReviewError;
using platform::ReviewInfo;

// A flow takes two steps: Request obtains the information and Launch spends it. Completions
// collect in one list across launches, so a test can check their order as well as their number.
class ReviewTest : public ServicesTest {
protected:
    DesktopReview& Install() {
        auto r = std::make_unique<DesktopReview>();
        // Good until the next SetReview, which destroys this client.
        DesktopReview& ref = *r;
        platform::SetReview(std::move(r));
        return ref;
    }
    ReviewInfo Request(DesktopReview& r) {
        std::optional<ReviewInfo> info;
        // It starts as an error so that a request that is never answered fails the NoError check
        // below.
        ReviewError error = ReviewError::InternalError;
        r.RequestReviewFlow([&](ReviewError e, std::optional<ReviewInfo> i) {
            error = e;
            info = i;
        });
        EXPECT_FALSE(info);  // only through the frame loop
        Seconds(0.2);
        EXPECT_EQ(error, ReviewError::NoError);
        EXPECT_TRUE(info);
        return info.value_or(ReviewInfo{});
    }
    void Launch(DesktopReview& r, const ReviewInfo& info) {
        r.LaunchReviewFlow(info, [this](ReviewError e) { launches.push_back(e); });
        Frames(1);
    }
    std::vector<ReviewError> launches;
};

TEST_F(ReviewTest, EveryAnswerCompletesWithoutErrorAndTakesTheDialogDown) {
    const struct {
        const char* name;
        std::function<void(ReviewTest&)> answer;
        int stars;
    } cases[] = {
        {"one star", [](ReviewTest& t) { t.Press("ReviewStar1"); }, 1},
        {"five stars", [](ReviewTest& t) { t.Press("ReviewStar5"); }, 5},
        {"not now", [](ReviewTest& t) { t.Press("ReviewNotNow"); }, 0},
        {"back key", [](ReviewTest& t) { t.Key("escape"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list and the platform's client outlast a pass, so each case clears the one and
        // installs a new other, whose star count has not been touched by the case before.
        launches.clear();
        DesktopReview& r = Install();
        Launch(r, Request(r));
        ASSERT_TRUE(Find("ReviewDialog"));
        EXPECT_TRUE(launches.empty());  // the flow lasts while the dialog is up
        c.answer(*this);
        Frames(1);
        EXPECT_EQ(launches, std::vector<ReviewError>{ReviewError::NoError});
        EXPECT_EQ(r.starsGiven(), c.stars);
        // A second is enough for the thanks shown after a star to go away. Checking the list again
        // afterwards shows that taking the dialog down does not complete the flow a second time.
        Seconds(1);
        EXPECT_FALSE(Find("ReviewDialog"));
        EXPECT_EQ(launches.size(), 1u);
        EXPECT_EQ(under->backKeys, 0);
    }
}

TEST_F(ReviewTest, TheDialogTakesEveryPressAndShowsTheStarsPicked) {
    DesktopReview& r = Install();
    Launch(r, Request(r));
    Screenshot("review_dialog.png");
    PressAt({20, 20});
    PressAt({270, 900});
    EXPECT_EQ(under->presses, 0);
    Press("ReviewStar4");
    EXPECT_EQ(TextOf("ReviewMessage"), "Thank you!");
    EXPECT_FALSE(Find("ReviewNotNow"));
    Screenshot("review_thanks.png");
    Press("ReviewStar2");  // a star answers once
    EXPECT_EQ(r.starsGiven(), 4);
    EXPECT_EQ(launches.size(), 1u);
}

// The second request gets valid information of its own, so its launch ends at once with NoError
// rather than InvalidRequest. The first flow stays open until "not now" is pressed, which adds the
// second entry.
TEST_F(ReviewTest, ASecondLaunchWhileTheDialogShowsCompletesAndShowsNothingMore) {
    DesktopReview& r = Install();
    Launch(r, Request(r));
    Launch(r, Request(r));
    EXPECT_EQ(launches, std::vector<ReviewError>{ReviewError::NoError});
    EXPECT_EQ(Count("ReviewDialog"), 1);
    EXPECT_TRUE(r.showing());
    Press("ReviewNotNow");
    Frames(1);
    EXPECT_EQ(launches, (std::vector<ReviewError>{ReviewError::NoError, ReviewError::NoError}));
}

TEST_F(ReviewTest, InformationIsLaunchedOnceAndOnlyWhenHandedOut) {
    DesktopReview& r = Install();
    const ReviewInfo info = Request(r);
    Launch(r, info);
    Press("ReviewNotNow");
    Frames(1);
    // The first launch used this information up, so it is refused even though its dialog has
    // closed; 4242 was never handed out at all. Neither brings up a dialog.
    Launch(r, info);
    Launch(r, ReviewInfo{4242});
    EXPECT_EQ(launches, (std::vector<ReviewError>{ReviewError::NoError, ReviewError::InvalidRequest,
                                                  ReviewError::InvalidRequest}));
    EXPECT_FALSE(Find("ReviewDialog"));
}

TEST_F(ReviewTest, GoingAwayWithTheDialogUpLeavesNothingBehind) {
    {
        DesktopReview& r = Install();
        Launch(r, Request(r));
        ASSERT_TRUE(Find("ReviewDialog"));
        // The client is destroyed in the middle of a flow and must take its dialog along. The back
        // key reaching the game afterwards shows that nothing unseen is still catching input.
        platform::SetReview(nullptr);
    }
    Frames(1);
    EXPECT_FALSE(Find("ReviewDialog"));
    Key("escape");
    EXPECT_EQ(under->backKeys, 1);
}

}  // namespace
}  // namespace zest::test
