#pragma once
// A scriptable review service for tests: requests and launches that end with the scripted
// error codes, after the scripted delays. It answers only through its queue, hands out a fresh
// information per request and, like the real one, refuses information it never handed out or
// that was launched before.
#include <deque>
#include <set>

#include "platform/review.h"

namespace zest::platform {

class FakeReview final : public ReviewService {
public:
    // ---- script
    ReviewError requestError = ReviewError::NoError;
    ReviewError launchError = ReviewError::NoError;
    std::deque<ReviewError> nextRequestErrors;  // one per coming request, ahead of requestError
    std::deque<ReviewError> nextLaunchErrors;   // one per coming launch, ahead of launchError
    float requestDelay = 0;
    float launchDelay = 0;  // how long the prompt stays up

    // ---- records
    std::vector<std::string> journal;
    int requests = 0;
    std::vector<ReviewInfo> launches;

    void RequestReviewFlow(RequestCompletion onDone) override;
    void LaunchReviewFlow(const ReviewInfo& info, LaunchCompletion onDone) override;
    void Pump(float dt) override { queue_.Advance(dt); }
    MainThreadQueue& queue() { return queue_; }

private:
    MainThreadQueue queue_;
    uint64_t nextFlow_ = 1;
    std::set<uint64_t> unused_;
};

}  // namespace zest::platform
