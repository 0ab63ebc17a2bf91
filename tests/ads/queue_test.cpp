// Main-thread delivery: what waits, what runs, and in which order.
#include <gtest/gtest.h>

#include "platform/ads.h"

namespace zest::platform {
namespace {

TEST(MainThreadQueue, RunsWhatIsDueEarliestFirstAndPostingOrderOnTies) {
    MainThreadQueue q;
    std::vector<std::string> ran;
    q.Post([&] { ran.push_back("late"); }, 1.0);
    q.Post([&] { ran.push_back("a"); });
    q.Post([&] { ran.push_back("soon"); }, 0.5);
    q.Post([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs inside Post";
    // A step of 0.016 s reaches neither the 0.5 s nor the 1.0 s callback, so just the two posted
    // without a delay run, in the order they were posted.
    q.Advance(0.016);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    // The clock now stands at 2.016 s and both delayed callbacks are due at once. Due time
    // decides, so "soon" goes before "late" although "late" was posted first.
    q.Advance(2.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "soon", "late"}));
    EXPECT_EQ(q.pending(), 0u);
}

TEST(MainThreadQueue, CallbacksPostedWhileDispatchingWaitForTheNextFrame) {
    MainThreadQueue q;
    int depth = 0;
    std::function<void()> chain = [&] {
        ++depth;
        // Posting itself again from inside the dispatch would keep a queue that drains until empty
        // busy forever; one Advance must run just what was waiting when it began.
        q.Post(chain);
    };
    q.Post(chain);
    q.Advance(0.016);
    EXPECT_EQ(depth, 1);
    q.Advance(0.016);
    EXPECT_EQ(depth, 2);
}

class PlainAd : public RewardedInterstitialAd {
public:
    void Show(std::function<void(const Reward&)>) override {}
    std::optional<std::string> GetResponseInfo() const override { return std::nullopt; }
};

TEST(AdEvents, ADestroyedAdRaisesNothing) {
    MainThreadQueue q;
    auto ad = std::make_shared<PlainAd>();
    int closed = 0;
    ad->OnAdFullScreenContentClosed = [&] { ++closed; };
    QueueAdEvent(q, ad, [](FullScreenAd& a) { a.OnAdFullScreenContentClosed(); });
    // The event is already queued here, so the check for a destroyed ad has to happen at delivery
    // and not at posting.
    ad->Destroy();
    q.Advance(0.016);
    EXPECT_EQ(closed, 0);
}

TEST(AdEvents, AHandlerMayDropTheLastReferenceToItsAd) {
    MainThreadQueue q;
    // The extra shared_ptr layer lets the handler reach and clear the owning reference. Until it
    // does, ad and handler keep each other alive through holder.
    auto holder = std::make_shared<std::shared_ptr<PlainAd>>(std::make_shared<PlainAd>());
    std::weak_ptr<PlainAd> weak = *holder;
    int after = 0;
    (*holder)->OnAdFullScreenContentClosed = [holder, &after] {
        holder->reset();  // what the controller's close handler does when it loads the next ad
        ++after;
    };
    QueueAdEvent(q, *holder, [](FullScreenAd& a) {
        // Calling a local copy keeps the closure and its captures alive even if the handler
        // releases the ad that stores the original.
        if (auto h = a.OnAdFullScreenContentClosed) h();
    });
    q.Advance(0.016);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace zest::platform
