/*
 * Records each request at once and answers the ones with a completion later, through the queue.
 * Even a zero delay waits for the next Pump. Delivering a sign-in sets the authenticated flag that
 * report and load deliveries then read, so their outcome depends on delivery order, not call
 * order.
 */
#include "platform/games_fake.h"

namespace zest::platform {

void FakeGames::SetDebugLogging(bool on) {
    journal.push_back("SetDebugLogging");
    debugLogging = on;
}

void FakeGames::Activate() {
    journal.push_back("Activate");
    activated = true;
}

void FakeGames::Authenticate(SignInCompletion onResult) {
    journal.push_back("Authenticate");
    ++authenticateCalls;
    queue_.Post(
        [this, onResult = std::move(onResult), status = signInStatus] {
            // Set before onResult runs, so the callback already sees the new state; a failed
            // sign-in also clears an earlier success.
            authenticated = status == SignInStatus::Success;
            if (onResult) onResult(status);
        },
        signInDelay);
}

// Takes the front entry, else falls back to reportsSucceed: with {false} queued and reportsSucceed
// true, two calls give false, then true.
bool FakeGames::NextResult(std::deque<bool>& next) {
    bool scripted = reportsSucceed;
    if (!next.empty()) {
        scripted = next.front();
        next.pop_front();
    }
    return scripted;
}

void FakeGames::ReportScore(int64_t score, const std::string& leaderboardId, ReportCompletion onDone) {
    journal.push_back("ReportScore");
    scoreReports.push_back({score, leaderboardId});
    // Taken at the call, so an entry is used up even if the report then fails for lack of sign-in.
    const bool scripted = NextResult(nextScoreResults);
    // Decided at delivery, as the platform would: a report sent before sign-in ended fails.
    queue_.Post(
        [this, scripted, onDone = std::move(onDone)] {
            if (onDone) onDone(authenticated && scripted);
        },
        reportDelay);
}

void FakeGames::ReportProgress(const std::string& achievementId, double percent, ReportCompletion onDone) {
    journal.push_back("ReportProgress");
    progressReports.push_back({achievementId, percent});
    const bool scripted = NextResult(nextProgressResults);
    queue_.Post(
        [this, scripted, onDone = std::move(onDone)] {
            if (onDone) onDone(authenticated && scripted);
        },
        reportDelay);
}

void FakeGames::LoadScores(const std::string& leaderboardId, ScoresCompletion onLoaded) {
    journal.push_back("LoadScores");
    loads.push_back(leaderboardId);
    queue_.Post(
        [this, onLoaded = std::move(onLoaded)] {
            const std::vector<LeaderboardScore> none;
            // Unlike scripted report results, scores is read at delivery, so edits made while the
            // load waits show up.
            if (onLoaded) onLoaded(authenticated ? scores : none);
        },
        loadDelay);
}

void FakeGames::ShowLeaderboardUI() {
    journal.push_back("ShowLeaderboardUI");
    ++leaderboardUIShown;
}

void FakeGames::ShowAchievementsUI() {
    journal.push_back("ShowAchievementsUI");
    ++achievementsUIShown;
}

}  // namespace zest::platform
