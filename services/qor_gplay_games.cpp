/*
 * Connects the game to the platform's games client. Awake settles which component is the shared
 * instance, and Start then registers the catalogue and signs in. Later calls read progress from
 * the guarded preferences, not from fields of the component, and hand it to the client. Results
 * come back through callbacks; none of them captures the component, so they do not depend on its
 * lifetime.
 */
#include "services/qor_gplay_games.h"

#include <cstdint>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "state/encrypted_prefs.h"
#include "state/gpgs_ids.h"

namespace zest::game {

// Set by the first Awake; no method here resets it.
Ref<QorGPlayGames> QorGPlayGames::instance;

// Rungs must stay in ascending order, because UnlockLevelAch stops at the first one above the
// player's level. The size must match too: a missing entry would become a rung with minLevel 0 and
// a null id at the end.
const std::array<QorGPlayGames::LevelAchievement, 20> QorGPlayGames::kLevelLadder = {{
    {1, GPGSIds::achievement_newbie},      {5, GPGSIds::achievement_level_5},
    {10, GPGSIds::achievement_level_10},   {15, GPGSIds::achievement_level_15},
    {20, GPGSIds::achievement_apprentice}, {25, GPGSIds::achievement_level_25},
    {30, GPGSIds::achievement_level_30},   {40, GPGSIds::achievement_adept},
    {50, GPGSIds::achievement_level_50},   {60, GPGSIds::achievement_level_60},
    {70, GPGSIds::achievement_expert},     {80, GPGSIds::achievement_level_80},
    {90, GPGSIds::achievement_level_90},   {100, GPGSIds::achievement_master},
    {120, GPGSIds::achievement_level_120}, {140, GPGSIds::achievement_grand_master},
    {150, GPGSIds::achievement_level_150}, {170, GPGSIds::achievement_champion},
    {180, GPGSIds::achievement_level_180}, {200, GPGSIds::achievement_legendary},
}};

namespace {

// Asks for the current client at each use instead of keeping a reference, so a replacement is
// picked up by the next call.
platform::GamesClient& Client() { return platform::CurrentGames(); }

}  // namespace

// Holds the 20 ladder achievements and the four content ones. A new rung in kLevelLadder needs its
// entry here as well. The showAchievements callback is left for Start to fill in.
platform::GamesCatalogue QorGPlayGames::Catalogue() {
    platform::GamesCatalogue c;
    c.leaderboards = {{GPGSIds::leaderboard_score_leaderboard, "Total Score"}};
    c.achievements = {
        {GPGSIds::achievement_newbie, "Newbie"},
        {GPGSIds::achievement_level_5, "Level 5"},
        {GPGSIds::achievement_level_10, "Level 10"},
        {GPGSIds::achievement_level_15, "Level 15"},
        {GPGSIds::achievement_apprentice, "Apprentice"},
        {GPGSIds::achievement_level_25, "Level 25"},
        {GPGSIds::achievement_level_30, "Level 30"},
        {GPGSIds::achievement_adept, "Adept"},
        {GPGSIds::achievement_level_50, "Level 50"},
        {GPGSIds::achievement_level_60, "Level 60"},
        {GPGSIds::achievement_expert, "Expert"},
        {GPGSIds::achievement_level_80, "Level 80"},
        {GPGSIds::achievement_level_90, "Level 90"},
        {GPGSIds::achievement_master, "Master"},
        {GPGSIds::achievement_level_120, "Level 120"},
        {GPGSIds::achievement_grand_master, "Grand Master"},
        {GPGSIds::achievement_level_150, "Level 150"},
        {GPGSIds::achievement_champion, "Champion"},
        {GPGSIds::achievement_level_180, "Level 180"},
        {GPGSIds::achievement_legendary, "Legendary"},
        {GPGSIds::achievement_new_cocktail, "New Cocktail"},
        {GPGSIds::achievement_diamond_pineapple, "Diamond Pineapple"},
        {GPGSIds::achievement_golden_bomb, "Golden Bomb"},
        {GPGSIds::achievement_golden_watermelon, "Golden Watermelon"},
    };
    return c;
}

void QorGPlayGames::Awake() {
    if (!instance) {
        instance = Ref<QorGPlayGames>(this);
    } else if (instance.get() != this) {
        // The first component wins. The whole game object of the later one is destroyed, along
        // with anything else attached to it.
        scene().Destroy(gameObject());
    }
}

void QorGPlayGames::Start() {
    // Without this test the duplicate would register the catalogue and sign in a second time.
    if (instance.get() != this) return;  // a second component on its way out
    platform::GamesCatalogue catalogue = Catalogue();
    // The leaderboard screen's "achievements" button is the scene's control for the achievements
    // screen: it goes through ShowAchievements like any other caller.
    catalogue.showAchievements = [] {
        // The instance is looked up when the button is pressed, not captured; without one the
        // screen still opens, only the log line is lost.
        if (QorGPlayGames* games = instance.get())
            games->ShowAchievements();
        else
            Client().ShowAchievementsUI();
    };
    // The catalogue is moved away here, so its callback has to be set before this call.
    Client().SetCatalogue(std::move(catalogue));
    if (Application::isDevelopmentBuild()) Client().SetDebugLogging(true);
    Client().Activate();
    // Once per launch: a failed or declined sign-in is not tried again.
    Client().Authenticate(&QorGPlayGames::OnSignInResult);
}

// Only logs the outcome. No flag is kept: GetUserRank and GetUserDisplayName ask the client itself
// whether the player is signed in.
void QorGPlayGames::OnSignInResult(platform::SignInStatus status) {
    if (status == platform::SignInStatus::Success) {
        Log::Info("Google Play Games - Authentication successful");
        Log::Info("Hello, " + Client().UserName() + " (" + Client().UserId() + ")");
    } else {
        Log::Info("*** Failed to authenticate with " + std::string(platform::SignInStatusName(status)));
    }
}

void QorGPlayGames::UpdateScore() {
    // A missing value, or one that fails its digest check, reads as 0, and that 0 is then
    // submitted.
    const int64_t score = EncryptedPlayerPrefs::GetInt("TotScore", 0);
    Log::Info("Submitting score " + std::to_string(score) + " to leaderboard " +
              GPGSIds::leaderboard_score_leaderboard);
    Client().ReportScore(score, GPGSIds::leaderboard_score_leaderboard,
                         [](bool success) { Log::Info(success ? "Done" : "Couldn't submit the score."); });
}

// Reports full progress, 100 percent, in one step. A failure leaves no trace in the log.
void QorGPlayGames::ReportUnlocked(const char* achievementId) {
    Client().ReportProgress(achievementId, 100.0, [](bool success) {
        if (success) Log::Info("Achievement unlocked");
    });
}

void QorGPlayGames::UnlockLevelAch() {
    const int level = EncryptedPlayerPrefs::GetInt("LevCount", 0);
    if (level <= 0) return;
    // Every completion reports all rungs reached so far; the platform keeps the first unlock.
    for (const LevelAchievement& rung : kLevelLadder) {
        // With "LevCount" at 27 the rungs 1, 5, 10, 15, 20 and 25 are reported, and the loop ends
        // at 30. Repeating the lower rungs makes up for a report that failed earlier.
        if (rung.minLevel > level) break;
        ReportUnlocked(rung.id);
    }
}

// These four test no level or saved state; the caller decides when the unlock is due.
void QorGPlayGames::UnlockNewCocktailAch() { ReportUnlocked(GPGSIds::achievement_new_cocktail); }
void QorGPlayGames::UnlockGoldenWatermelonAch() { ReportUnlocked(GPGSIds::achievement_golden_watermelon); }
void QorGPlayGames::UnlockDiamondPineappleAch() { ReportUnlocked(GPGSIds::achievement_diamond_pineapple); }
void QorGPlayGames::UnlockGoldenBombAch() { ReportUnlocked(GPGSIds::achievement_golden_bomb); }

void QorGPlayGames::GetUserRank(std::function<void(int)> onRankRetrieved) {
    // Captures nothing and is copied into the callbacks below, so it outlives this call. The test
    // matters because calling an empty std::function throws.
    auto deliver = [](const std::function<void(int)>& callback, int rank) {
        if (callback) callback(rank);
    };
    if (!Client().IsAuthenticated()) {
        Log::Error("User is not authenticated.");
        deliver(onRankRetrieved, -1);
        return;
    }
    // onRankRetrieved is captured by value because the scores may arrive after GetUserRank has
    // returned. Each path through the callback must deliver exactly once.
    Client().LoadScores(GPGSIds::leaderboard_score_leaderboard, [onRankRetrieved,
                                                                 deliver](const std::vector<platform::LeaderboardScore>&
                                                                              scores) {
        if (scores.empty()) {
            Log::Warning("No scores retrieved or leaderboard is empty.");
            // Put the player on the board, so the next request finds an entry.
            Client().ReportScore(0, GPGSIds::leaderboard_score_leaderboard, [onRankRetrieved, deliver](bool success) {
                Log::Info(success ? "Posted default score of 0" : "Failed to post default score");
                // The answer is -1 even when the post succeeded; the caller has to ask again to
                // get a rank.
                deliver(onRankRetrieved, -1);
            });
            // Delivery now belongs to the ReportScore callback. Falling through would deliver a
            // second time.
            return;
        }
        const std::string me = Client().UserId();
        for (const platform::LeaderboardScore& entry : scores) {
            if (entry.userID != me) continue;
            Log::Info(Format("User Score: {0}, Rank: {1}", {std::to_string(entry.value), std::to_string(entry.rank)}));
            deliver(onRankRetrieved, entry.rank);
            return;
        }
        // Other players have entries but this one does not. Unlike the empty case, no default
        // score is posted.
        Log::Warning("User not found in leaderboard scores.");
        deliver(onRankRetrieved, -1);
    });
}

// Does not wait for a sign-in in progress: until the client reports the player as authenticated,
// the result is "Guest".
std::string QorGPlayGames::GetUserDisplayName() {
    if (Client().IsAuthenticated()) {
        std::string name = Client().UserName();
        Log::Info("User display name retrieved: " + name);
        return name;
    }
    Log::Warning("User not authenticated with Google Play Games.");
    return "Guest";
}

// Sign-in is not checked here or in ShowAchievements; the request goes straight to the client.
void QorGPlayGames::ShowLeaderboard() {
    Client().ShowLeaderboardUI();
    Log::Info("Opening the leaderboard UI");
}

void QorGPlayGames::ShowAchievements() {
    Client().ShowAchievementsUI();
    Log::Info("Opening the achievements UI");
}

// Maps operation names to methods by exact, case-sensitive match. The comma runs the void method
// and then returns true; arg is unused for these two, and other names go to the base class.
bool QorGPlayGames::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "ShowLeaderboard") return ShowLeaderboard(), true;
    if (op == "ShowAchievements") return ShowAchievements(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
