// Fruit, bombs and cocktails the player has not reached yet are made on the workers with the
// scene's hidden pictures and kept, as a player who has reached them keeps them: the press that
// brings a level shows its announcement without a frame making a picture, and what play holds
// does not climb as levels open.
#include <gtest/gtest.h>

#include "engine/core/background.h"
#include "engine/render/sprite.h"
#include "tests/support/harness.h"

using namespace zest;
using zest::test::Harness;

TEST(LockedArt, IsMadeAtLaunchAndKeptThroughTheLevelsThatUnlockIt) {
    Harness::Setup setup;
    setup.seed = 5;
    setup.rendered = true;
    setup.beforeScene = [] { zest::test::AtLevel(3); };
    Harness h(setup);
    h.Frames(2);
    background::WaitIdle();

    const char* arts[] = {
        "fruit_strawberry",                     // from level 2
        "cocktail_5",                           // shown from level 3 as the cocktail to come
        "fruit_lime",        "fruit_lime_half_l",  // from level 4, announced by the press
        "bomb_gold",         "fruit_kiwi",         // from level 5 on
        "cocktail_6",
    };
    for (const char* a : arts) EXPECT_TRUE(Sprites::Get(a)->isRasterized()) << a << " made at launch";

    // The level-complete panel comes and goes (its press not taken, then taken): nothing locked
    // is let go of meanwhile.
    h.gm().LevComp->SetActive(true);
    h.Frames(2);
    h.gm().LevComp->SetActive(false);
    h.Frames(2);
    background::WaitIdle();
    for (const char* a : arts) EXPECT_TRUE(Sprites::Get(a)->isRasterized()) << a << " kept";

    h.gm().LevComp->SetActive(true);
    h.Frames(1);
    const long long late = h.game().renderer().picturesMadeLate();
    ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
    h.Frames(2);
    EXPECT_TRUE(h.Find("Canvas/Panels/New_fruit_lime")->activeInHierarchy());
    EXPECT_EQ(h.game().renderer().picturesMadeLate(), late) << "no frame made a picture of the announcement";
}
