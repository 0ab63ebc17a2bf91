#pragma once
// The social-network SDK as the game reaches it: start-up and sharing a link with a title, a
// description and a picture. Completions come through the implementation's queue, pumped by
// ServicesDispatch (platform/main_queue.h).
//
// Two implementations: DesktopSocial (below: an in-game share dialog) and FakeSocial
// (platform/social_fake.h, scripted by tests).
#include <functional>
#include <memory>
#include <string>

#include "platform/main_queue.h"

namespace zest::platform {

// How a share ended, as the network reports it: cancelled by the player, an error text, or the
// identifier of the post it made (empty when the network made none it could name).
struct ShareResult {
    bool cancelled = false;
    std::string error;
    std::string postId;
    std::string rawResult;  // the whole answer as text, for the log
};

class SocialSdk {
public:
    using InitCompletion = std::function<void()>;
    using ShareCompletion = std::function<void(const ShareResult&)>;

    virtual ~SocialSdk() = default;
    virtual bool IsInitialized() const = 0;
    // The completion runs once the start-up has ended, well or not; ask IsInitialized() then.
    virtual void Init(InitCompletion onDone) = 0;
    // Both links are absolute addresses.
    virtual void ShareLink(const std::string& link, const std::string& title, const std::string& description,
                           const std::string& photoUrl, ShareCompletion onDone) = 0;
    // One frame of dt seconds: delivers what is due.
    virtual void Pump(float dt) = 0;
};

// The implementation in use: a DesktopSocial with default options unless another was installed.
SocialSdk& CurrentSocial();
void SetSocial(std::unique_ptr<SocialSdk> social);  // nullptr: back to a fresh desktop one

// The desktop stand-in: a share is an in-game dialog with a card of what is shared (title,
// description, link and the game's picture) and three ways out. "Save card" writes the card as
// a PNG into the pictures folder and completes as a share without a post identifier; "Open
// link" opens the link in the browser and completes the same way; "Cancel" (or the back key)
// completes cancelled. A save that fails completes with its error text and says so in the
// dialog, which stays up until the player closes it. A share asked for while the dialog is up
// completes with an error and shows nothing more.
class DesktopSocial final : public SocialSdk {
public:
    struct Options {
        float initSeconds = 0.2f;
        // Where saved cards go; empty: the XDG pictures folder (xdg-user-dir PICTURES, then
        // $XDG_PICTURES_DIR, then ~/Pictures), and the data folder when none of them exists.
        std::string picturesDir;
    };
    DesktopSocial();
    explicit DesktopSocial(Options options);
    ~DesktopSocial() override;

    bool IsInitialized() const override;
    void Init(InitCompletion onDone) override;
    void ShareLink(const std::string& link, const std::string& title, const std::string& description,
                   const std::string& photoUrl, ShareCompletion onDone) override;
    void Pump(float dt) override;

    // The folder saved cards go to (resolved once, at the first save).
    std::string PicturesDir() const;
    // The last card saved, empty before the first.
    const std::string& lastSavedCard() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zest::platform
