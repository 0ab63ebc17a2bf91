#pragma once
// A scriptable social SDK for tests: start-up that succeeds or fails, shares that end as
// scripted (cancelled, an error text, a post identifier, or a plain success). It answers only
// through its queue and records every share.
#include <deque>

#include "platform/social.h"

namespace zest::platform {

class FakeSocial final : public SocialSdk {
public:
    // ---- script
    bool initialized = false;  // already started (an earlier scene did it)
    bool initSucceeds = true;
    float initDelay = 0;
    ShareResult shareResult;             // every share, unless one is queued below
    std::deque<ShareResult> nextShares;  // one per coming share, in order
    float shareDelay = 0;                // how long the player takes with the dialog

    // ---- records
    struct Share {
        std::string link, title, description, photoUrl;
        bool operator==(const Share&) const = default;
    };
    std::vector<std::string> journal;
    int initCalls = 0;
    std::vector<Share> shares;

    // Scripts for the four ways a share ends.
    static ShareResult Cancelled(std::string error = {}) {
        return {true, std::move(error), {}, "{\"cancelled\":true}"};
    }
    static ShareResult Failed(std::string error) { return {false, std::move(error), {}, "{\"error\":true}"}; }
    static ShareResult Posted(std::string postId) { return {false, {}, std::move(postId), "{\"posted\":true}"}; }
    static ShareResult Shared() { return {false, {}, {}, "{}"}; }

    bool IsInitialized() const override { return initialized; }
    void Init(InitCompletion onDone) override;
    void ShareLink(const std::string& link, const std::string& title, const std::string& description,
                   const std::string& photoUrl, ShareCompletion onDone) override;
    void Pump(float dt) override { queue_.Advance(dt); }
    MainThreadQueue& queue() { return queue_; }

private:
    MainThreadQueue queue_;
};

}  // namespace zest::platform
