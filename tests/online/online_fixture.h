#pragma once
// The play scene against a scripted score service on loopback, and the reads the online tests
// share: the screen's parts by path, the rows of a page, waiting for the network.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/ui.h"
#include "online/lead_board.h"
#include "state/modules.h"
#include "state/settings.h"
#include "tests/online/fake_service.h"
#include "tests/support/harness.h"

namespace zest::test {

inline constexpr const char* kBoard = "Canvas/LeaderBoard";
inline constexpr const char* kOpenButton = "Canvas/Title/Buttons/WorldRankButton";

// A JPEG of one colour, w by h, as the service would store it.
std::string SolidJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b);
// A JPEG whose lower-left 128 × 128 corner is one colour and the rest another.
std::string CornerJpeg(int w, int h);

// Whether a captured log holds a line of that level and text.
inline bool Logged(const std::vector<LogLine>& lines, LogLevel level, const std::string& text) {
    for (auto& l : lines)
        if (l.level == level && l.text == text) return true;
    return false;
}

class OnlineTest : public ::testing::Test {
protected:
    // A scripted service that takes the post and has nothing else, unless a test says otherwise.
    void SetUp() override;
    // Starts the game against `root` (the fake by default); `prepare` runs before the scene.
    void Launch(std::function<void()> prepare = nullptr, std::string root = "");
    Harness& h() { return *harness_; }
    FakeScoreService& svc() { return *svc_; }
    game::LeadBoard& board();

    // Frames until `done` holds, for at most `realSeconds` of wall time (the network is real).
    bool RunUntil(const std::function<bool()>& done, double realSeconds = 10);
    // Frames covering `seconds` of scene time.
    void Run(double seconds) { h().Advance(seconds); }
    // Opens the leaderboard as the player does and waits until the refresh's reads are answered.
    void OpenBoard();
    // Runs until the board's opening refresh (its post, four pages and the own entry) has reached
    // the service and nothing is in flight, so a test that then reads "the latest post" cannot get
    // a slow reply of the opening refresh instead.
    void SettleBoard();
    // Waits until the service has seen n requests to `path`.
    bool SawRequests(const std::string& path, size_t n, double realSeconds = 10);

    GameObject* Find(const std::string& path) { return h().Find(path); }
    std::string TextAt(const std::string& path);
    bool Shown(const std::string& path);
    // The rows of a page ('A'..'D') that are shown, in order, by their texts.
    struct Row {
        std::string number, name, score;
        std::string background;  // the row background's sprite name
        bool crown = false, disc = false;
        std::string picture;  // the avatar picture's sprite name
        std::string weapon;   // the knife picture's sprite name, "" for none
        std::string badge;
    };
    std::vector<Row> Rows(char page);
    static std::string PagePath(char page) { return std::string(kBoard) + "/Card/Lists/Content/Page" + page; }

    std::unique_ptr<FakeScoreService> svc_;
    std::unique_ptr<Harness> harness_;
};

}  // namespace zest::test
