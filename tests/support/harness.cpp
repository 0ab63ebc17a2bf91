#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "ads/qor_ads_controller.h"
#include "engine/prefs/prefs.h"
#include "engine/web/web.h"
#include "platform/ads_fake.h"
#include "platform/analytics_fake.h"
#include "platform/games_fake.h"
#include "platform/picker.h"
#include "platform/review_fake.h"
#include "platform/social_fake.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "state/wiring.h"

namespace zest::test {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/zest-test-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    path_ = made ? made : base;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void AtLevel(int level) {
    Prefs::SetInt("first", 1);
    game::EncryptedPlayerPrefs::SetInt("LevCount", level);
}

Harness::Harness(const Setup& setup) {
    // Each harness is a fresh launch with the scriptable ad services (tests may install others).
    // Game-wide state lives until the process ends, so what an earlier run left goes first.
    game::QorAdsController::ResetForNewLaunch();
    game::PlayStats::Reset();
    game::Wiring::Reset();  // misses are counted per launch
    platform::SetAds(std::make_unique<platform::FakeAds>());
    // The outside services too: the desktop ones would put dialogs over the scene and write files.
    platform::SetGames(std::make_unique<platform::FakeGames>());
    platform::SetSocial(std::make_unique<platform::FakeSocial>());
    platform::SetReview(std::make_unique<platform::FakeReview>());
    platform::SetAnalytics(std::make_unique<platform::FakeAnalytics>());
    platform::SetPicker(std::make_unique<platform::FakePicker>());
    // Nothing in flight from an earlier test answers into this one.
    Web::CancelAll();
    Web::settings() = Web::Settings{};
    app::Game::Config cfg;
    cfg.headless = true;
    cfg.dataDir = setup.dataDir;
    cfg.seed = setup.seed;
    cfg.seeded = true;
    // No test reaches a score service by chance (a player's own may be running on this machine):
    // this address is refused the moment a request is made, so every run sees the same failure.
    // Tests of the online screens point the game at a service of their own.
    cfg.settings.scoreRootUrl = "offline://scores/";
    cfg.beforeScene = setup.beforeScene;
    cfg.parts = setup.parts;
    cfg.renderEveryFrame = rendered_ = setup.rendered;
    bool ok = game_.Init(cfg);
    EXPECT_TRUE(ok) << "the play scene did not start";
}

Harness::~Harness() = default;

game::GameManager& Harness::gm() { return *scene().FindObjectOfType<game::GameManager>(true); }

void Harness::Frames(int n) {
    for (int i = 0; i < n; ++i) Step();
}

void Harness::Step() {
    game_.Frame(kStep);
    if (rendered_) game_.renderer().Render(game_.scene());
}

void Harness::Advance(double seconds) {
    int n = int(seconds / kStep + 0.5);
    Frames(n);
}

bool Harness::AdvanceUntil(const std::function<bool()>& done, double maxRealSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxRealSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Step();
        // Replies come in real time: give the network a moment between frames rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

GameObject* Harness::Find(const std::string& p) {
    if (GameObject* g = scene().FindPath(p)) return g;
    return scene().Find(p, true);
}

}  // namespace zest::test
