#pragma once
// The game-services platform client as the game reaches it: sign-in, the local player, score
// reports, achievement progress, score loads and the platform's own leaderboard and
// achievements screens.
//
// Every completion reaches game code on the main thread through the implementation's queue,
// pumped by ServicesDispatch (platform/main_queue.h); none is called from inside the request.
//
// Two implementations: DesktopGames (below: a local profile whose leaderboards and
// achievements live in games.json in the data folder, with in-game overlays) and FakeGames
// (platform/games_fake.h, scripted by tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_queue.h"

namespace zest::platform {

// How a sign-in ended. Every status but Success is a failure; each has a name for the log.
enum class SignInStatus { Success, InternalError, Canceled };
std::string_view SignInStatusName(SignInStatus status);

// One entry of a leaderboard as a load returns it.
struct LeaderboardScore {
    std::string userID;
    int64_t value = 0;
    int rank = 0;  // 1 is the best
    bool operator==(const LeaderboardScore&) const = default;
};

// What the platform's own screens call the game's leaderboards and achievements. The game
// hands it over (the platform knows no game constants); the achievements screen lists every
// achievement named here, unlocked or not, in this order.
struct GamesCatalogue {
    struct Entry {
        std::string id;
        std::string name;
    };
    std::vector<Entry> leaderboards;
    std::vector<Entry> achievements;
    // What the leaderboard screen's "achievements" button does (the game routes it through its
    // own achievements call); none: the button opens the achievements screen itself.
    std::function<void()> showAchievements;
};

class GamesClient {
public:
    using SignInCompletion = std::function<void(SignInStatus)>;
    using ReportCompletion = std::function<void(bool success)>;
    using ScoresCompletion = std::function<void(const std::vector<LeaderboardScore>&)>;

    virtual ~GamesClient() = default;

    virtual void SetDebugLogging(bool on) = 0;
    // Makes this client the one the engine's generic social calls go to.
    virtual void Activate() = 0;
    virtual void Authenticate(SignInCompletion onResult) = 0;
    virtual bool IsAuthenticated() const = 0;
    // The local player; empty texts while not signed in.
    virtual std::string UserName() const = 0;
    virtual std::string UserId() const = 0;

    // Reports a score to a leaderboard (the board keeps each player's best).
    virtual void ReportScore(int64_t score, const std::string& leaderboardId, ReportCompletion onDone) = 0;
    // Reports progress in percent (100 unlocks); progress never goes back.
    virtual void ReportProgress(const std::string& achievementId, double percent, ReportCompletion onDone) = 0;
    // Which entries come back is the platform's choice; an unknown or empty board gives none.
    virtual void LoadScores(const std::string& leaderboardId, ScoresCompletion onLoaded) = 0;

    virtual void ShowLeaderboardUI() = 0;   // every leaderboard
    virtual void ShowAchievementsUI() = 0;  // every achievement

    virtual void SetCatalogue(GamesCatalogue catalogue) = 0;

    // One frame of dt seconds: delivers what is due.
    virtual void Pump(float dt) = 0;
};

// The implementation in use: a DesktopGames with default options unless another was installed.
GamesClient& CurrentGames();
void SetGames(std::unique_ptr<GamesClient> games);  // nullptr: back to a fresh desktop one

// The desktop stand-in. The local profile is the operating-system user (display name from the
// user record, identifier from the user name). Sign-in succeeds unless the game was started
// signed out; then it ends with Canceled, and score and achievement reports fail and store
// nothing. The leaderboard overlay lists the rows of every board and opens the achievements
// overlay with its "achievements" button.
class DesktopGames final : public GamesClient {
public:
    struct Options {
        bool signedOut = false;       // the player declines to sign in (command line)
        float signInSeconds = 0.4f;   // the sign-in takes a moment
        float reportSeconds = 0.15f;  // as do reports and loads
        // Folder of games.json; empty: the application's data folder at construction, and when
        // that is empty too, everything is kept in memory only.
        std::string dataDir;
        // The local profile; empty: read from the operating system's user record.
        std::string userName;
        std::string userId;
    };
    DesktopGames();
    explicit DesktopGames(Options options);
    ~DesktopGames() override;

    void SetDebugLogging(bool on) override;
    void Activate() override;
    void Authenticate(SignInCompletion onResult) override;
    bool IsAuthenticated() const override;
    std::string UserName() const override;
    std::string UserId() const override;
    void ReportScore(int64_t score, const std::string& leaderboardId, ReportCompletion onDone) override;
    void ReportProgress(const std::string& achievementId, double percent, ReportCompletion onDone) override;
    void LoadScores(const std::string& leaderboardId, ScoresCompletion onLoaded) override;
    void ShowLeaderboardUI() override;
    void ShowAchievementsUI() override;
    void SetCatalogue(GamesCatalogue catalogue) override;
    void Pump(float dt) override;

    // What is kept (tests and the overlays read it).
    const std::string& dataFile() const;                      // empty when kept in memory
    double progress(const std::string& achievementId) const;  // 0 when never reported
    bool debugLogging() const;
    bool activated() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;  // shared weakly with the overlays it puts up
};

// The options DesktopGames takes when CurrentGames() makes one (the command line sets them).
DesktopGames::Options& DesktopGamesDefaults();

}  // namespace zest::platform
