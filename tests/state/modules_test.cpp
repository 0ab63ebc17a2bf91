/*
 * Checks the game-wide values in Modules and the settings behind them: the reset to defaults, the
 * links put together from a Settings object, the festive dates and the override from the
 * environment. Modules holds static state that outlives a test, so values are spoiled before a
 * reset is checked and overrides are taken back afterwards.
 */
#include "state/modules.h"

#include <gtest/gtest.h>

#include "state/settings.h"

using zest::game::Modules;
using zest::game::Settings;

TEST(GameWideState, DefaultsAndLinksFromSettings) {
    Settings s;
    s.scoreRootUrl = "http://scores.test/";
    s.sharePictureUrl = "http://pics.test/icon.png";
    s.storeListingPrefix = "http://store.test/details?id=";
    s.packageId = "com.example.zest";
    // Spoiled first, so that the defaults below can only come from Initialize and not from the
    // statics' starting values.
    Modules::xSpeed = 3;
    Modules::countTimeAdAllow = 9;
    Modules::knifeName = "4";
    Modules::Initialize(s);
    EXPECT_EQ(Modules::xSpeed, 1);
    EXPECT_EQ(Modules::countTimeAdAllow, 0);
    EXPECT_EQ(Modules::knifeName, "0");
    EXPECT_EQ(Modules::knifeCost, 0);
    EXPECT_EQ(Modules::timeWatchAdAllow, 15);
    EXPECT_EQ(Modules::timePlayWow, 8);
    EXPECT_EQ(Modules::timeChangeBG, 1);
    EXPECT_EQ(Modules::indexAvatar, 1);
    EXPECT_TRUE(Modules::firstTime);
    EXPECT_TRUE(Modules::firstTimeBadge);
    EXPECT_FLOAT_EQ(Modules::requestTime, 0.1f);
    EXPECT_FLOAT_EQ(Modules::maxTime, 10.f);
    EXPECT_EQ(Modules::maxScoreGet, 30);
    EXPECT_EQ(Modules::linkGetMyScore, "http://scores.test/tandivo/Zestorama/GetMyScore.php");
    EXPECT_EQ(Modules::linkGetScores, "http://scores.test/tandivo/Zestorama/GetScore.php");
    EXPECT_EQ(Modules::linkPostScore, "http://scores.test/tandivo/Zestorama/PostScore.php");
    EXPECT_EQ(Modules::linkPostAvatar, "http://scores.test/tandivo/Zestorama/UpAvatar.php");
    EXPECT_EQ(Modules::linkGetAvatar, "http://scores.test/tandivo/Zestorama/avatars/");
    EXPECT_EQ(Modules::linkIconGame, "http://pics.test/icon.png");
    EXPECT_EQ(Modules::linkStoreNow, "http://store.test/details?id=com.example.zest");
}

TEST(GameWideState, FestiveSeasonDates) {
    // The season runs from 22 to 27 December, both included. The November and January rows have
    // days inside that range, so they fail if the month is ignored.
    struct {
        int month, day;
        bool festive;
    } table[] = {{12, 21, false}, {12, 22, true},  {12, 25, true}, {12, 27, true},
                 {12, 28, false}, {11, 24, false}, {1, 23, false}};
    for (auto& t : table) {
        Modules::Date d{t.month, t.day};
        Modules::SetTodayOverride(&d);
        EXPECT_EQ(Modules::CheckChristmas(), t.festive) << t.month << "/" << t.day;
    }
    Modules::SetTodayOverride(nullptr);
}

TEST(GameWideState, SettingsFromEnvironment) {
    // Given without a final slash so that the added one shows, and removed right after use to keep
    // it from later tests.
    setenv("ZEST_SCORE_URL", "http://override.test", 1);
    Settings s;
    s.ApplyEnvironment();
    unsetenv("ZEST_SCORE_URL");
    EXPECT_EQ(s.scoreRootUrl, "http://override.test/") << "the root always ends in a slash";
}
