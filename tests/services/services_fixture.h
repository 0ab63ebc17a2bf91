#pragma once
// The real play scene on scripted outside services: each launch installs fresh fakes from the
// harness's beforeScene (so the scene meets them at creation and start), and the log is
// captured for the launch. Helpers play the moments the services hang on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "platform/analytics_fake.h"
#include "platform/games_fake.h"
#include "platform/review_fake.h"
#include "platform/social_fake.h"
#include "play/game_manager.h"
#include "state/encrypted_prefs.h"
#include "tests/support/harness.h"

namespace zest::test {

// One launch of the game on fresh fakes. `prepare` runs before the scene is built, after the
// fakes are in, so it may script them and store keys.
class ServicesLaunch {
public:
    struct Fakes {
        platform::FakeGames* games = nullptr;
        platform::FakeSocial* social = nullptr;
        platform::FakeReview* review = nullptr;
        platform::FakeAnalytics* analytics = nullptr;
    };

    explicit ServicesLaunch(std::function<void(Fakes&)> prepare = {}, std::string dataDir = {})
        : prepare_(std::move(prepare)) {
        Log::StartCapture();
        harness_.emplace(Harness::Setup{std::move(dataDir), 1, [this] { Install(); }});
    }
    ~ServicesLaunch() {
        harness_.reset();
        Log::StopCapture();
    }

    Harness& h() { return *harness_; }
    platform::FakeGames& games() { return *fakes_.games; }
    platform::FakeSocial& social() { return *fakes_.social; }
    platform::FakeReview& review() { return *fakes_.review; }
    platform::FakeAnalytics& analytics() { return *fakes_.analytics; }

private:
    void Install() {
        auto games = std::make_unique<platform::FakeGames>();
        auto social = std::make_unique<platform::FakeSocial>();
        auto review = std::make_unique<platform::FakeReview>();
        auto analytics = std::make_unique<platform::FakeAnalytics>();
        fakes_ = {games.get(), social.get(), review.get(), analytics.get()};
        platform::SetGames(std::move(games));
        platform::SetSocial(std::move(social));
        platform::SetReview(std::move(review));
        platform::SetAnalytics(std::move(analytics));
        if (prepare_) prepare_(fakes_);
    }

    std::function<void(Fakes&)> prepare_;
    Fakes fakes_;
    std::optional<Harness> harness_;
};

inline bool Logged(const std::string& text, LogLevel level) {
    const auto& lines = Log::Captured();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& l) { return l.text == text && l.level == level; });
}

inline int CountLogged(const std::string& text) {
    const auto& lines = Log::Captured();
    return int(std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; }));
}

// Where a line first appears in the capture, or -1.
inline int LogIndex(const std::string& text) {
    const auto& lines = Log::Captured();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == text) return int(i);
    return -1;
}

// The level bar drawn full, then the cut that completes the level.
inline void CompleteLevel(Harness& h) {
    game::GameManager& gm = h.gm();
    gm.SetSliderValue(std::max(gm.SliderValue(), 1.2f));
    h.Advance(1.5);
    ASSERT_GE(gm.LevelSlider->value(), 1.0f) << "the bar did not slide up to full";
    gm.SliderSet(1);
    h.Frames(2);
    ASSERT_TRUE(gm.LevComp->activeSelf()) << "the level did not complete";
}

inline void PressOn(Harness& h, const std::string& path) {
    ASSERT_TRUE(h.Click(path)) << path;
    h.Frames(2);
}

inline void NextLevel(Harness& h) { PressOn(h, "Canvas/Panels/LevelComplete/NextButton"); }

}  // namespace zest::test
