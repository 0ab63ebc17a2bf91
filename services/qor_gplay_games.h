#pragma once
// The one component that talks to the game-services platform: it signs the player in when the
// scene starts, submits the total score and reports the achievements the player has reached,
// finds the player's rank and name for the rank bar, and opens the platform's own leaderboard
// and achievements screens. Every outcome goes to the log; nothing here is shown by the game.
#include <array>
#include <functional>
#include <string>

#include "engine/core/object.h"
#include "platform/games.h"

namespace zest::game {

class QorGPlayGames : public ComponentOf<QorGPlayGames> {
public:
    static Ref<QorGPlayGames> instance;

    // One rung of the level ladder: reached once "LevCount" is at least minLevel.
    struct LevelAchievement {
        int minLevel;
        const char* id;
    };
    static const std::array<LevelAchievement, 20> kLevelLadder;

    // The leaderboard and every achievement with the name the platform's screens show.
    static platform::GamesCatalogue Catalogue();

    // At level completion: "TotScore" to the leaderboard, then every ladder rung up to "LevCount".
    void UpdateScore();
    void UnlockLevelAch();

    // From the progression rules, when a new level brings the matching content.
    void UnlockNewCocktailAch();
    void UnlockGoldenWatermelonAch();
    void UnlockDiamondPineappleAch();
    void UnlockGoldenBombAch();

    // Calls onRankRetrieved once, possibly later, with the player's rank (1 is the best) or -1
    // when there is none to give. An empty callback is allowed.
    void GetUserRank(std::function<void(int)> onRankRetrieved);
    // The signed-in player's name, or "Guest".
    std::string GetUserDisplayName();

    void ShowLeaderboard();
    void ShowAchievements();

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Awake() override;
    void Start() override;

private:
    static void OnSignInResult(platform::SignInStatus status);
    static void ReportUnlocked(const char* achievementId);
};

}  // namespace zest::game
