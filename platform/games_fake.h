#pragma once
// A scriptable game-services client for tests. Set the script fields before the game asks;
// read the records afterwards. Like the desktop one it answers only through its queue, and a
// player who is not signed in gets failed reports (and stores nothing).
#include <deque>
#include <optional>

#include "platform/games.h"

namespace zest::platform {

class FakeGames final : public GamesClient {
public:
    // ---- script
    SignInStatus signInStatus = SignInStatus::Success;
    float signInDelay = 0;
    std::string userName = "Fake Player";
    std::string userId = "fake-player-1";
    bool reportsSucceed = true;            // score and progress reports while signed in
    std::deque<bool> nextScoreResults;     // one per coming score report, ahead of reportsSucceed
    std::deque<bool> nextProgressResults;  // one per coming progress report
    float reportDelay = 0;
    std::vector<LeaderboardScore> scores;  // what every load returns
    float loadDelay = 0;

    // ---- records
    struct ScoreReport {
        int64_t score;
        std::string leaderboardId;
        bool operator==(const ScoreReport&) const = default;
    };
    struct ProgressReport {
        std::string achievementId;
        double percent;
        bool operator==(const ProgressReport&) const = default;
    };
    std::vector<std::string> journal;  // operation names in the order they were asked for
    std::optional<bool> debugLogging;  // none: never set
    bool activated = false;
    bool authenticated = false;  // set when a successful sign-in is delivered
    int authenticateCalls = 0;
    std::vector<ScoreReport> scoreReports;
    std::vector<ProgressReport> progressReports;
    std::vector<std::string> loads;
    int leaderboardUIShown = 0;
    int achievementsUIShown = 0;
    GamesCatalogue catalogue;

    void SetDebugLogging(bool on) override;
    void Activate() override;
    void Authenticate(SignInCompletion onResult) override;
    bool IsAuthenticated() const override { return authenticated; }
    std::string UserName() const override { return authenticated ? userName : std::string(); }
    std::string UserId() const override { return authenticated ? userId : std::string(); }
    void ReportScore(int64_t score, const std::string& leaderboardId, ReportCompletion onDone) override;
    void ReportProgress(const std::string& achievementId, double percent, ReportCompletion onDone) override;
    void LoadScores(const std::string& leaderboardId, ScoresCompletion onLoaded) override;
    void ShowLeaderboardUI() override;
    void ShowAchievementsUI() override;
    void SetCatalogue(GamesCatalogue c) override { catalogue = std::move(c); }
    void Pump(float dt) override { queue_.Advance(dt); }
    MainThreadQueue& queue() { return queue_; }

private:
    bool NextResult(std::deque<bool>& next);
    MainThreadQueue queue_;
};

}  // namespace zest::platform
