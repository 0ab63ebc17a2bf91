#pragma once
// Modules: the game-wide state every component shares. Nothing here is saved: each field takes
// its default when the process starts and keeps its value until the process ends; what must
// survive a restart lives in the preferences store. The static rule operations of the
// progression, level-end, score and share rules are declared here and defined next to those rules.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/render/sprite.h"

namespace zest::platform {
struct ShareResult;
}

namespace zest::game {

struct Settings;

// Unlock level (and announcement box) of one fruit or bomb index.
struct IndexLevelFruits {
    int index = 0;
    int level = 0;
    Ref<GameObject> boxShow;
    IndexLevelFruits() = default;
    IndexLevelFruits(int indexInput, int levelInput, Ref<GameObject> boxShowInput)
        : index(indexInput), level(levelInput), boxShow(boxShowInput) {}
};

// A cocktail tier: unlocked from `level`; the first picture stands for the tier.
struct LevelCocktail {
    int level = 0;
    std::vector<SpriteRef> listCocktail;
    LevelCocktail() = default;
    LevelCocktail(int levelInput, std::vector<SpriteRef> cocktailInput)
        : level(levelInput), listCocktail(std::move(cocktailInput)) {}
};

// A badge tier, held from the level after `level` on.
struct LevelBadge {
    int level = 0;
    SpriteRef badge;
    LevelBadge() = default;
    LevelBadge(int levelInput, SpriteRef badgeInput) : level(levelInput), badge(std::move(badgeInput)) {}
};

class Modules {
public:
    // Group A: scene references, copied in by the scene controller at creation.
    static std::vector<Ref<GameObject>> listFriuts;
    static std::vector<Ref<GameObject>> listBooms;
    static std::vector<IndexLevelFruits> listIndexFruits;
    static std::vector<IndexLevelFruits> listIndexBooms;
    static std::vector<LevelCocktail> listLevelCocktail;
    static std::vector<LevelBadge> listLevelBadge;
    static Ref<GameObject> barCocktail;
    static Ref<GameObject> boxCocktail;
    static Ref<GameObject> barXSpeed;
    static Ref<GameObject> boxFailed;
    static Ref<GameObject> myBadge;
    static Ref<GameObject> boxShowVideo;
    static Ref<GameObject> fbShareReward;
    static Ref<GameObject> playWow;
    static Ref<GameObject> effectExlosion;

    // Group B: play and progression state.
    static int TotalFruit;
    static int xSpeed;
    static int timeChangeBG;
    static int countTimeChangeBG;
    static int timePlayWow;
    static int typeReward;
    static int timeWatchAdAllow;
    static int countTimeAdAllow;
    static int countTimeRebornCoin;
    static std::string knifeName;
    static int knifeCost;
    static std::vector<SpriteRef> listCocktailNow;
    static int oldIndexBadge;

    // Group C: the player's avatar, in memory only.
    static int indexAvatar;
    static int useMyAvatar;
    static SpriteRef imageAvatar;

    // Group D: score-service and share settings, fixed after initialisation.
    static float requestTime;
    static float maxTime;
    static int maxScoreGet;
    static std::string linkGetMyScore;
    static std::string linkGetScores;
    static std::string linkPostScore;
    static std::string linkPostAvatar;
    static std::string linkGetAvatar;
    static std::string linkIconGame;
    static std::string linkStoreNow;

    // Every field back to its process-start default; the links are built from the settings.
    // The program calls it once before the scene loads; tests call it between cases.
    static void Initialize(const Settings& settings);

    // Festive season: 22 to 27 December inclusive, by today's local date.
    static bool CheckChristmas();
    // The local date the festive rule reads (month 1-12, day 1-31); overridable for tests.
    struct Date {
        int month;
        int day;
    };
    static Date Today();
    static void SetTodayOverride(const Date* date);  // nullptr: the real clock
    static bool IsChristmas(Date d);

    // Progression rules (defined with the progression components).
    static void CheckShowNewFruits();
    static void UpdateListCocktailNow();
    static void CheckNewBadge();
    static SpriteRef GetBadgeForLevel(int level);
    static void CheckPlayWow(bool reset);
    static void CheckShowXSpeed();

    // Score-service routines (defined with the score client), started on the component that
    // waits for them. PostScore calls CallBack once, true only for a reply of exactly "Done".
    static Routine PostScore(std::function<void(bool)> CallBack);
    static Routine UpAvatar(SpriteRef tex);

    // Level end and continues (state/level_end.cpp). The price of the next coin continue on
    // this level: 10 for the first, 10 more for each one bought since the level began.
    static int ContinuePrice();
    static void RebornMe();
    // Pays the reward of the kind in typeReward; the ad controller calls it once the player
    // has earned it.
    static void RewardVideo();

    // The steps the three ways of ending an attempt (next level, give up, leave) share, each
    // flow calling them in the order its rule gives.
    struct AttemptEnd {
        static void HideDrink();       // the finished drink, if one shows
        static void ClearContainer();  // the fruit container goes; the knife waits for a first tap
        static void CameraToReady();   // the camera's "Playable" back to 0
        static void EmptyLevelBar();   // and the "LEVEL " text anew
        static void ResetRunScore();   // the run score back to 0
        static void RestoreLives();
        static void RestartTimer();  // full, running
        static void PauseTimer();    // stopped until the next first tap
    };

    // The share offer (defined with the share reward): shares the store link; the social SDK
    // answers through RewardShareFB.
    static void ClickShareFB();

    // Private progression state (touched only by the progression rules).
    static SpriteRef cocktailNext;
    static float processCocktail;
    static bool endProcess;
    static int oldIndexFinal;
    static bool firstTime;
    static bool firstTimeBadge;
    static int countPlayWow;

private:
    // Pays the one-time share reward when a share ends without error and without a post.
    static void RewardShareFB(const platform::ShareResult& result);
};

}  // namespace zest::game
