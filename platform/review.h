#pragma once
// The in-app review service as the game reaches it: request a review flow, then launch it with
// the information the request gave. Like the phone services it never tells the game what the
// player chose: a flow that was shown completes without error. Completions come through the
// implementation's queue, pumped by ServicesDispatch (platform/main_queue.h).
//
// Two implementations: DesktopReview (below: an in-game dialog) and FakeReview
// (platform/review_fake.h, scripted by tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/main_queue.h"

namespace zest::platform {

enum class ReviewError { NoError, InvalidRequest, InternalError, ServiceUnavailable };
std::string_view ReviewErrorName(ReviewError error);

// What a request hands to its launch; one launch per request.
struct ReviewInfo {
    uint64_t flow = 0;
};

class ReviewService {
public:
    using RequestCompletion = std::function<void(ReviewError, std::optional<ReviewInfo>)>;
    using LaunchCompletion = std::function<void(ReviewError)>;

    virtual ~ReviewService() = default;
    // Completes with NoError and the information, or with an error and none.
    virtual void RequestReviewFlow(RequestCompletion onDone) = 0;
    // Completes once the flow has ended; information used before or never handed out is
    // InvalidRequest.
    virtual void LaunchReviewFlow(const ReviewInfo& info, LaunchCompletion onDone) = 0;
    // One frame of dt seconds: delivers what is due.
    virtual void Pump(float dt) = 0;
};

// The implementation in use: a DesktopReview unless another was installed.
ReviewService& CurrentReview();
void SetReview(std::unique_ptr<ReviewService> review);  // nullptr: back to a fresh desktop one

// The desktop stand-in: the launch shows a dialog with five stars and "not now"; whatever the
// player picks (the back key counts as "not now"), it completes without error. A launch while
// the dialog is up shows nothing more and completes without error at once.
class DesktopReview final : public ReviewService {
public:
    struct Options {
        float requestSeconds = 0.1f;
    };
    DesktopReview();
    explicit DesktopReview(Options options);
    ~DesktopReview() override;

    void RequestReviewFlow(RequestCompletion onDone) override;
    void LaunchReviewFlow(const ReviewInfo& info, LaunchCompletion onDone) override;
    void Pump(float dt) override;

    bool showing() const;
    int starsGiven() const;  // the last choice, 0 for "not now" or none yet

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zest::platform
