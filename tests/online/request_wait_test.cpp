// The request wait: short polls every requestTime until maxTime of polling, then an open-ended
// wait for the request itself, which the game never cancels.
#include "online/request_wait.h"

#include <gtest/gtest.h>

#include "engine/core/scene.h"

using namespace zest;
using zest::game::RequestWait;

namespace {

struct Waiter : ComponentOf<Waiter> {
    bool complete = false;
    bool resumed = false;
    double resumedAt = -1;
    std::shared_ptr<RequestWait::Record> record = std::make_shared<RequestWait::Record>();
    Routine Run(float requestTime, float maxTime) {
        co_await RequestWait([this] { return complete; }, requestTime, maxTime, record);
        resumed = true;
        resumedAt = scene().time.timeSinceLevelLoad;
    }
};

constexpr float kStep = 1.0f / 60.0f;

void RunFor(Scene& s, double seconds) {
    for (int i = 0; i < int(seconds / kStep + 0.5); ++i) s.Frame(kStep);
}

}  // namespace

TEST(RequestWait, PollsAHundredTimesThenWaitsWithoutLimit) {
    Scene scene;
    auto& w = scene.CreateObject("w").AddComponent<Waiter>();
    w.StartRoutine(w.Run(0.1f, 10.f));
    RunFor(scene, 12);
    // The float sum of 0.1 passes 10 on the hundredth addition, and not before.
    EXPECT_EQ(w.record->shortWaits, 100);
    EXPECT_GE(w.record->runTime, 10.f);
    EXPECT_FALSE(w.resumed);
    RunFor(scene, 120);  // two more minutes: still waiting, no more short polls
    EXPECT_EQ(w.record->shortWaits, 100);
    EXPECT_FALSE(w.resumed);
    w.complete = true;
    scene.Frame(kStep);
    EXPECT_TRUE(w.resumed) << "after the polls, the next frame sees the completion";
}

TEST(RequestWait, ACompletionIsSeenAtTheNextPoll) {
    Scene scene;
    auto& w = scene.CreateObject("w").AddComponent<Waiter>();
    scene.Frame(kStep);
    double started = scene.time.timeSinceLevelLoad;
    w.StartRoutine(w.Run(0.5f, 10.f));
    RunFor(scene, 0.7);  // one poll at +0.5 has passed
    EXPECT_EQ(w.record->shortWaits, 2);
    w.complete = true;
    RunFor(scene, 0.2);
    EXPECT_FALSE(w.resumed) << "between polls the request is not looked at";
    RunFor(scene, 0.15);
    ASSERT_TRUE(w.resumed);
    EXPECT_NEAR(w.resumedAt - started, 1.0, kStep + 1e-6);
}

TEST(RequestWait, AnAlreadyCompleteRequestDoesNotWait) {
    Scene scene;
    auto& w = scene.CreateObject("w").AddComponent<Waiter>();
    w.complete = true;
    w.StartRoutine(w.Run(0.1f, 10.f));
    EXPECT_TRUE(w.resumed);
    EXPECT_EQ(w.record->shortWaits, 0);
}
