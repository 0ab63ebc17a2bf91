// The review prompt at level completion: from the fifth level on, every completion asks the
// review service until one prompt has run through without an error; then never again.
#include "tests/services/services_fixture.h"

namespace zest::test {
namespace {

using game::EncryptedPlayerPrefs;
using platform::ReviewError;

// Reads through the guarded store, so a missing entry and one that fails its check both come back
// as 0. A 1 means the flag was written and still verifies.
int AppRated() { return EncryptedPlayerPrefs::GetInt("AppRated"); }

// One number serves for requests, launches and the flag: with no error or delay scripted, a
// request leads to a launch and the launch to the flag within the three frames. Level 4 gives 0
// for all three, level 5 gives 1. Case 6 can only see a request if the flag stored by case 5 is
// not carried over, so the launches must not share a store.
TEST(ReviewPrompt, StartsFromTheFifthLevel) {
    struct Case {
        int level;
        int requests;
    } cases[] = {{1, 0}, {4, 0}, {5, 1}, {6, 1}, {120, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        ServicesLaunch launch([&](auto&) { AtLevel(c.level); });
        launch.h().Frames(2);
        CompleteLevel(launch.h());
        launch.h().Frames(3);
        EXPECT_EQ(launch.review().requests, c.requests);
        EXPECT_EQ(launch.review().launches.size(), size_t(c.requests));
        EXPECT_EQ(AppRated(), c.requests);
    }
}

TEST(ReviewPrompt, IsStoredAsRatedOnlyOnceTheLaunchedPromptHasEnded) {
    ServicesLaunch launch([](auto& f) {
        AtLevel(5);
        f.review->requestDelay = 0.5f;
        f.review->launchDelay = 2.0f;  // the player looks at the prompt for a while
    });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    // The request answers after 0.5 s, so 0.4 s is still short of it and the next 0.3 s passes it.
    // The prompt then stays up for 2 s, until about 2.5 s, which the final 2.2 s covers. The flag
    // is checked on both sides of that end.
    launch.h().Advance(0.4);
    EXPECT_TRUE(launch.review().launches.empty()) << "the launch waits for the request";
    launch.h().Advance(0.3);
    ASSERT_EQ(launch.review().launches.size(), 1u);
    EXPECT_EQ(launch.review().launches[0].flow, 1u) << "launched with what the request handed over";
    EXPECT_EQ(AppRated(), 0);
    launch.h().Advance(2.2);
    EXPECT_EQ(AppRated(), 1);
}

// Each row fills just one of the two queues, so the failure falls either on the request or on the
// launch. The last field is the whole text of the expected log line.
struct FailureCase {
    const char* name;
    std::deque<ReviewError> requestErrors;
    std::deque<ReviewError> launchErrors;
    const char* line;
};

class ReviewFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReviewFailure, LogsTheErrorNameAndAsksAgainAtTheNextCompletion) {
    const FailureCase& c = GetParam();
    ServicesLaunch launch([&](auto& f) {
        AtLevel(7);
        f.review->nextRequestErrors = c.requestErrors;
        f.review->nextLaunchErrors = c.launchErrors;
    });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    launch.h().Frames(3);
    EXPECT_TRUE(Logged(c.line, LogLevel::Error)) << c.line;
    EXPECT_EQ(AppRated(), 0);
    // A failed request never reaches the launch, while a failed launch has already been recorded
    // by the fake: 0 launches for the first row, 1 for the second.
    EXPECT_EQ(launch.review().launches.size(), c.requestErrors.empty() ? 1u : 0u);

    NextLevel(launch.h());
    CompleteLevel(launch.h());
    launch.h().Frames(3);
    EXPECT_EQ(launch.review().requests, 2);
    EXPECT_EQ(AppRated(), 1) << "the second prompt ran through";
}

INSTANTIATE_TEST_SUITE_P(Failures, ReviewFailure,
                         ::testing::Values(FailureCase{"Request", {ReviewError::InternalError}, {}, "InternalError"},
                                           FailureCase{
                                               "Launch", {}, {ReviewError::ServiceUnavailable}, "ServiceUnavailable"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewPrompt, AfterOneHasRunThroughNoCompletionAsksAgain) {
    TempDir dir;
    {
        // The enclosing block ends this launch before the next one is built, because both use the
        // same log capture and install their fakes in the same global places. Only the directory
        // is shared on purpose.
        ServicesLaunch launch([](auto&) { AtLevel(5); }, dir.path());
        launch.h().Frames(2);
        for (int i = 0; i < 3; ++i) {
            CompleteLevel(launch.h());
            launch.h().Frames(3);
            NextLevel(launch.h());
        }
        EXPECT_EQ(launch.review().requests, 1);
    }
    ServicesLaunch launch({}, dir.path());
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    launch.h().Frames(3);
    EXPECT_EQ(launch.review().requests, 0) << "the stored flag holds on the next launch";
}

TEST(ReviewPrompt, AnotherCutWhileThePromptIsUpAsksAgainAndEndsWell) {
    // Every further cut on a full bar repeats the completion; the prompts may overlap.
    ServicesLaunch launch([](auto& f) {
        AtLevel(9);
        f.review->launchDelay = 1.0f;
    });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    launch.h().Frames(2);
    // The first prompt still has most of its second to run, so the flag is 0 and this cut sends a
    // second request. The 1.5 s that follow let both prompts end; both may store the flag, which
    // stays 1.
    launch.h().gm().SliderSet(1);
    launch.h().Advance(1.5);
    EXPECT_EQ(launch.review().requests, 2);
    EXPECT_EQ(launch.review().launches.size(), 2u);
    EXPECT_EQ(AppRated(), 1);
    EXPECT_EQ(CountLogged("InvalidRequest"), 0) << "each launch used its own request's information";
}

TEST(ReviewPrompt, AnAnswerAfterTheSceneControllerIsGoneChangesNothing) {
    ServicesLaunch launch([](auto& f) {
        AtLevel(5);
        f.review->launchDelay = 1.0f;
    });
    launch.h().Frames(2);
    CompleteLevel(launch.h());
    launch.h().Frames(2);
    ASSERT_EQ(launch.review().launches.size(), 1u);
    launch.h().scene().Destroy(launch.h().gm().gameObject());  // the routine ends with its object
    launch.h().Advance(1.5);                                   // the prompt's answer still arrives
    // An empty queue proves the answer was delivered. Without this check, a flag of 0 could just
    // mean that the prompt had not ended yet.
    EXPECT_EQ(launch.review().queue().pending(), 0u);
    EXPECT_EQ(AppRated(), 0);
}

}  // namespace
}  // namespace zest::test
