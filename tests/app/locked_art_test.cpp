// Fruit, bombs and cocktails the player has not reached are never on screen, so they hold no
// pixels; the level-complete panel has the next level's made on the workers, so the press that
// brings it shows its announcement without a frame making a picture.
#include <gtest/gtest.h>

#include "engine/core/background.h"
#include "engine/render/sprite.h"
#include "tests/support/harness.h"

using namespace zest;
using zest::test::Harness;

TEST(LockedArt, IsMadeOnlyForTheLevelOnItsWay) {
    Harness::Setup setup;
    setup.seed = 5;
    setup.rendered = true;
    setup.beforeScene = [] { zest::test::AtLevel(3); };
    Harness h(setup);
    h.Frames(2);
    background::WaitIdle();

    struct Art {
        const char* sprite;
        bool atLevel3;    // held while level 3 is played
        bool panelShown;  // held while its level-complete panel is up
    } arts[] = {
        {"fruit_strawberry", true, true},                                 // from level 2
        {"cocktail_5", true, true},                                       // shown from level 3 as the cocktail to come
        {"fruit_lime", false, true},                                      // from level 4, announced by the press
        {"fruit_lime_half_l", false, true}, {"bomb_gold", false, false},  // from level 5
        {"fruit_kiwi", false, false},       {"cocktail_6", false, false},
    };
    for (const Art& a : arts) EXPECT_EQ(Sprites::Get(a.sprite)->isRasterized(), a.atLevel3) << a.sprite;

    h.gm().LevComp->SetActive(true);
    h.Frames(1);
    background::WaitIdle();
    for (const Art& a : arts) EXPECT_EQ(Sprites::Get(a.sprite)->isRasterized(), a.panelShown) << a.sprite;

    const long long late = h.game().renderer().picturesMadeLate();
    ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
    h.Frames(2);
    EXPECT_TRUE(h.Find("Canvas/Panels/New_fruit_lime")->activeInHierarchy());
    EXPECT_EQ(h.game().renderer().picturesMadeLate(), late) << "no frame made a picture of the announcement";
    for (const char* still : {"bomb_gold", "fruit_kiwi", "cocktail_6"})
        EXPECT_FALSE(Sprites::Get(still)->isRasterized()) << still;
}
