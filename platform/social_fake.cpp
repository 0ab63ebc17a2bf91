/*
 * Records each start-up and share request at once but delivers its outcome only through the queue,
 * so a test sees completions as it pumps time past the scripted delays.
 */
#include "platform/social_fake.h"

namespace zest::platform {

void FakeSocial::Init(InitCompletion onDone) {
    journal.push_back("Init");
    ++initCalls;
    queue_.Post(
        [this, onDone = std::move(onDone)] {
            if (initSucceeds) initialized = true;
            if (onDone) onDone();
        },
        initDelay);
}

void FakeSocial::ShareLink(const std::string& link, const std::string& title, const std::string& description,
                           const std::string& photoUrl, ShareCompletion onDone) {
    journal.push_back("ShareLink");
    shares.push_back({link, title, description, photoUrl});
    // The result is fixed at the call: changing shareResult before the delay ends no longer
    // affects this share.
    ShareResult r = shareResult;
    if (!nextShares.empty()) {
        r = nextShares.front();
        nextShares.pop_front();
    }
    queue_.Post(
        [r, onDone = std::move(onDone)] {
            if (onDone) onDone(r);
        },
        shareDelay);
}

}  // namespace zest::platform
