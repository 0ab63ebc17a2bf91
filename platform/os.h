#pragma once
// The operating system as the game reaches it: vibration, app intents and links. The desktop
// implementation is real (a connected game controller rumbles; links open in the default
// browser; there are no app intents, so their fallback runs); the fake records what was asked.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zest::platform {

// An app intent: view `uri` in the app of `package`, started from the current activity.
struct ViewIntent {
    std::string uri;
    std::string package;
};

class Os {
public:
    virtual ~Os() = default;
    // The device's default short vibration.
    virtual void Vibrate() = 0;
    // The app's current activity, if the platform has one (an opaque handle).
    virtual std::optional<std::string> CurrentActivity() = 0;
    // Starts an app intent from an activity; the error message when it cannot.
    virtual std::optional<std::string> StartActivity(const std::optional<std::string>& activity,
                                                     const ViewIntent& intent) = 0;
    // Opens an address in the default handler.
    virtual void OpenUrl(const std::string& url) = 0;
};

// The desktop: rumble on the first connected game controller; web links open in the default
// browser; app intents are not available.
class DesktopOs : public Os {
public:
    void Vibrate() override;
    std::optional<std::string> CurrentActivity() override { return std::nullopt; }
    std::optional<std::string> StartActivity(const std::optional<std::string>& activity,
                                             const ViewIntent& intent) override;
    void OpenUrl(const std::string& url) override;
};

class FakeOs : public Os {
public:
    int vibrations = 0;
    std::optional<std::string> activity;     // none unless a test gives one
    std::optional<std::string> intentError;  // what StartActivity answers (none: it starts)
    std::vector<ViewIntent> intents;
    std::vector<std::string> opened;
    void Vibrate() override { ++vibrations; }
    std::optional<std::string> CurrentActivity() override { return activity; }
    std::optional<std::string> StartActivity(const std::optional<std::string>& a, const ViewIntent& intent) override {
        if (!a) return std::string("no activity to start from");
        intents.push_back(intent);
        return intentError;
    }
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
};

// The implementation in use (the desktop one unless a test installs another).
Os& CurrentOs();
void SetOs(std::unique_ptr<Os> os);

}  // namespace zest::platform
