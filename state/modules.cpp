/*
 * Holds the storage for the game-wide state, puts it back to its defaults and answers which local
 * date the festive rule sees. Initialize resets the shared fields and builds the service and store
 * links from the settings, so any environment overrides must be applied to those settings first.
 * The festive check goes through Today, which prefers a date set for tests over the system clock.
 */
#include "state/modules.h"

#include <ctime>

#include "state/settings.h"

namespace zest::game {

std::vector<Ref<GameObject>> Modules::listFriuts;
std::vector<Ref<GameObject>> Modules::listBooms;
std::vector<IndexLevelFruits> Modules::listIndexFruits;
std::vector<IndexLevelFruits> Modules::listIndexBooms;
std::vector<LevelCocktail> Modules::listLevelCocktail;
std::vector<LevelBadge> Modules::listLevelBadge;
Ref<GameObject> Modules::barCocktail;
Ref<GameObject> Modules::boxCocktail;
Ref<GameObject> Modules::barXSpeed;
Ref<GameObject> Modules::boxFailed;
Ref<GameObject> Modules::myBadge;
Ref<GameObject> Modules::boxShowVideo;
Ref<GameObject> Modules::fbShareReward;
Ref<GameObject> Modules::playWow;
Ref<GameObject> Modules::effectExlosion;

// These starting values are repeated in Initialize. Change both together, or a reset between tests
// would give a different state from a new process.
int Modules::TotalFruit = 0;
int Modules::xSpeed = 1;
int Modules::timeChangeBG = 1;
int Modules::countTimeChangeBG = 0;
int Modules::timePlayWow = 8;
int Modules::countPlayWow = 0;
int Modules::typeReward = 0;
int Modules::timeWatchAdAllow = 15;
int Modules::countTimeAdAllow = 0;
int Modules::countTimeRebornCoin = 0;
std::string Modules::knifeName = "0";
int Modules::knifeCost = 0;
std::vector<SpriteRef> Modules::listCocktailNow;
SpriteRef Modules::cocktailNext;
float Modules::processCocktail = 0;
bool Modules::endProcess = false;
int Modules::oldIndexFinal = 0;
bool Modules::firstTime = true;
int Modules::oldIndexBadge = 0;
bool Modules::firstTimeBadge = true;

int Modules::indexAvatar = 1;
int Modules::useMyAvatar = 0;
SpriteRef Modules::imageAvatar;

float Modules::requestTime = 0.1f;
float Modules::maxTime = 10;
int Modules::maxScoreGet = 30;
// The links stay empty until Initialize builds them.
std::string Modules::linkGetMyScore;
std::string Modules::linkGetScores;
std::string Modules::linkPostScore;
std::string Modules::linkPostAvatar;
std::string Modules::linkGetAvatar;
std::string Modules::linkIconGame;
std::string Modules::linkStoreNow;

namespace {
// Null means the real clock; otherwise it points at g_todayValue. Initialize leaves both alone, so
// a test date lasts until SetTodayOverride(nullptr).
const Modules::Date* g_todayOverride = nullptr;
Modules::Date g_todayValue{};
}  // namespace

void Modules::Initialize(const Settings& s) {
    listFriuts.clear();
    listBooms.clear();
    listIndexFruits.clear();
    listIndexBooms.clear();
    listLevelCocktail.clear();
    listLevelBadge.clear();
    // Emptied along with the lists, so nothing from an earlier scene is reachable through the
    // shared state until the next one fills it in.
    barCocktail = boxCocktail = barXSpeed = boxFailed = myBadge = boxShowVideo = fbShareReward = playWow =
        effectExlosion = nullptr;

    TotalFruit = 0;
    xSpeed = 1;
    timeChangeBG = 1;
    countTimeChangeBG = 0;
    timePlayWow = 8;
    countPlayWow = 0;
    typeReward = 0;
    timeWatchAdAllow = 15;
    countTimeAdAllow = 0;
    countTimeRebornCoin = 0;
    knifeName = "0";
    knifeCost = 0;
    listCocktailNow.clear();
    cocktailNext = nullptr;
    processCocktail = 0;
    endProcess = false;
    oldIndexFinal = 0;
    firstTime = true;
    oldIndexBadge = 0;
    firstTimeBadge = true;

    indexAvatar = 1;
    useMyAvatar = 0;
    imageAvatar = nullptr;

    requestTime = 0.1f;
    maxTime = 10;
    maxScoreGet = 30;
    // Paths are appended with no separator, so the root must already end in a slash.
    // Settings::ApplyEnvironment adds one to a non-empty root that lacks it.
    const std::string& root = s.scoreRootUrl;
    linkGetMyScore = root + "tandivo/Zestorama/GetMyScore.php";
    linkGetScores = root + "tandivo/Zestorama/GetScore.php";
    linkPostScore = root + "tandivo/Zestorama/PostScore.php";
    linkPostAvatar = root + "tandivo/Zestorama/UpAvatar.php";
    // A folder prefix, unlike the script links above, so it keeps its trailing slash.
    linkGetAvatar = root + "tandivo/Zestorama/avatars/";
    linkIconGame = s.sharePictureUrl;
    linkStoreNow = s.storeListingPrefix + s.packageId;
}

Modules::Date Modules::Today() {
    if (g_todayOverride) return *g_todayOverride;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, where plain localtime would use a shared buffer.
    localtime_r(&now, &local);
    // tm_mon counts from 0, so December arrives as 11 and becomes 12; tm_mday already counts from
    // 1.
    return {local.tm_mon + 1, local.tm_mday};
}

// The date is copied, so the caller's object may go away after the call.
void Modules::SetTodayOverride(const Date* date) {
    if (date) {
        g_todayValue = *date;
        g_todayOverride = &g_todayValue;
    } else {
        g_todayOverride = nullptr;
    }
}

// Both ends count: 12/22 and 12/27 pass, while 12/21, 12/28 and 1/22 do not.
bool Modules::IsChristmas(Date d) { return d.month == 12 && d.day >= 22 && d.day <= 27; }

bool Modules::CheckChristmas() { return IsChristmas(Today()); }

}  // namespace zest::game
