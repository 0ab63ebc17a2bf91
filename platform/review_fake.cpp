/*
 * Each call takes its outcome from the script at once but delivers it through the queue after the
 * scripted delay, so a completion runs only when the queue is advanced.
 */
#include "platform/review_fake.h"

namespace zest::platform {

namespace {
ReviewError Next(std::deque<ReviewError>& next, ReviewError otherwise) {
    if (next.empty()) return otherwise;
    ReviewError e = next.front();
    next.pop_front();
    return e;
}
}  // namespace

void FakeReview::RequestReviewFlow(RequestCompletion onDone) {
    journal.push_back("RequestReviewFlow");
    ++requests;
    const ReviewError e = Next(nextRequestErrors, requestError);
    std::optional<ReviewInfo> info;
    if (e == ReviewError::NoError) {
        info = ReviewInfo{nextFlow_++};
        unused_.insert(info->flow);
    }
    queue_.Post(
        [e, info, onDone = std::move(onDone)] {
            if (onDone) onDone(e, info);
        },
        requestDelay);
}

void FakeReview::LaunchReviewFlow(const ReviewInfo& info, LaunchCompletion onDone) {
    journal.push_back("LaunchReviewFlow");
    launches.push_back(info);
    ReviewError e = Next(nextLaunchErrors, launchError);
    // The scripted launch error is already consumed by now, so a refused launch still uses up one
    // entry. Erasing the flow also makes a second launch with the same information fail.
    if (unused_.erase(info.flow) == 0) e = ReviewError::InvalidRequest;
    queue_.Post(
        [e, onDone = std::move(onDone)] {
            if (onDone) onDone(e);
        },
        launchDelay);
}

}  // namespace zest::platform
