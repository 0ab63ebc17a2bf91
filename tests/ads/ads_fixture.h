#pragma once
// A small scene with the ad controller on a scripted fake SDK, the log captured, and a fresh
// "launch" for every test (the controller's static state starts over).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/ad_settings.h"
#include "ads/qor_ads_controller.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "platform/ads_fake.h"

namespace zest::test {

inline std::vector<std::string> LogTexts(LogLevel level) {
    std::vector<std::string> out;
    for (const LogLine& l : Log::Captured())
        if (l.level == level) out.push_back(l.text);
    return out;
}

// Captured lines about ads and consent (the whole game logs much else), all levels, in order.
inline std::vector<std::string> AdLines() {
    static const char* kWords[] = {"Google Mobile Ads", "Adapter ", "ewarded",  "Reward based", "onsent",
                                   "privacy",           "App open", "App State"};
    std::vector<std::string> out;
    for (const LogLine& l : Log::Captured())
        for (const char* w : kWords)
            if (l.text.find(w) != std::string::npos) {
                out.push_back(l.text);
                break;
            }
    return out;
}

inline int CountLines(const std::string& text) {
    const auto& c = Log::Captured();
    return int(std::count_if(c.begin(), c.end(), [&](const LogLine& l) { return l.text == text; }));
}

// Where a line first appears in the capture, or -1.
inline int LineIndex(const std::string& text) {
    const auto& c = Log::Captured();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].text == text) return int(i);
    return -1;
}

// Installs a fresh fake and starts over; undone in the destructor. Tests that build their own
// scene (or the harness) use it directly.
class FakeAdsLaunch {
public:
    FakeAdsLaunch() {
        game::ad_settings::DevelopmentBuildOverride() = std::nullopt;
        Reinstall();
        Log::StartCapture();
    }
    // A new fake and a fresh launch; the harness calls it from beforeScene, so the fake is in
    // place whatever the harness installs on its own.
    void Reinstall() {
        game::QorAdsController::ResetForNewLaunch();
        auto f = std::make_unique<platform::FakeAds>();
        fake = f.get();
        platform::SetAds(std::move(f));
    }
    ~FakeAdsLaunch() {
        Log::StopCapture();
        platform::SetAds(nullptr);
        game::ad_settings::DevelopmentBuildOverride() = std::nullopt;
        game::QorAdsController::ResetForNewLaunch();
    }
    platform::FakeAds* fake = nullptr;
};

class AdsTest : public ::testing::Test {
protected:
    void TearDown() override { scene.reset(); }  // before the fake goes (launch_ is destroyed after)

    // The scene with the controller; its start step runs in the first frame.
    game::QorAdsController& Launch() {
        scene = std::make_unique<Scene>();
        platform::InstallAds(*scene);
        return scene->CreateObject("AdsController").AddComponent<game::QorAdsController>();
    }
    game::QorAdsController& ads() { return *game::QorAdsController::instance; }
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) scene->Frame(1.0f / 60.0f);
    }
    void Seconds(double s) { Frames(int(s * 60 + 0.5)); }

    FakeAdsLaunch launch_;
    platform::FakeAds& fake = *launch_.fake;
    std::unique_ptr<Scene> scene;
};

}  // namespace zest::test
