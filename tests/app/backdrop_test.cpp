// Backdrops are the largest pictures and one is on screen at a time: only that one holds its
// pixels, and the others in force that day are made while the level-complete panel is up, so
// the press that brings the next level finds its backdrop ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/background.h"
#include "engine/render/sprite.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;
using zest::test::TempDir;

namespace {

// The backdrops holding pixels now, by name.
std::vector<std::string> Held(GameManager& gm) {
    std::vector<std::string> names;
    for (const auto* list : {&gm.listBackground, &gm.listBackgroundChristmas})
        for (const SpriteRef& s : *list)
            if (s->isRasterized()) names.push_back(s->name());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Backdrops, OnlyTheOneOnScreenHoldsPixelsAndTheNextIsMadeBeforeThePress) {
    struct Day {
        const char* name;
        Modules::Date date;
        std::vector<std::string> inForce;
    } days[] = {
        {"ordinary day", {6, 1}, {"bg_day_1", "bg_day_2", "bg_day_3", "bg_day_4"}},
        {"festive day", {12, 24}, {"bg_xmas_1", "bg_xmas_2"}},
    };
    for (Day& day : days) {
        SCOPED_TRACE(day.name);
        Harness::Setup setup;
        setup.seed = 5;
        setup.rendered = true;
        setup.beforeScene = [&] { Modules::SetTodayOverride(&day.date); };
        Harness h(setup);
        GameManager& gm = h.gm();
        h.Frames(2);
        background::WaitIdle();
        EXPECT_EQ(Held(gm), std::vector<std::string>{gm.background->sprite->name()});

        gm.LevComp->SetActive(true);
        h.Frames(1);
        background::WaitIdle();
        EXPECT_EQ(Held(gm), day.inForce) << "every one that can come next is made";

        const std::string before = gm.background->sprite->name();
        ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
        h.Frames(1);
        const std::string after = gm.background->sprite->name();
        EXPECT_NE(after, before);
        EXPECT_EQ(Held(gm), std::vector<std::string>{after}) << "the others let go once the panel is down";

        // A level replayed without the panel keeps what is on screen.
        h.Frames(30);
        EXPECT_EQ(Held(gm), std::vector<std::string>{after});
        Modules::SetTodayOverride(nullptr);
    }
}

// A launch that finds the backdrops kept in its data folder leaves them there while the panel is
// up, holding only the one on screen, and the frame after the press reads the next one back: no
// backdrop is rasterized again.
TEST(Backdrops, KeptOnesStayOnDiskUnderThePanelAndAreReadBackAtThePress) {
    static const Modules::Date ordinary{6, 1};
    TempDir dir;
    auto launch = [&] {
        Sprites::Clear();  // each launch loads its pictures afresh, as a new process does
        Harness::Setup setup;
        setup.seed = 5;
        setup.rendered = true;
        setup.dataDir = dir.path();
        setup.beforeScene = [] { Modules::SetTodayOverride(&ordinary); };
        return setup;
    };
    {
        Harness first(launch());
        first.Frames(2);
        first.gm().LevComp->SetActive(true);
        first.Frames(1);
        background::WaitIdle();
        ASSERT_EQ(Held(first.gm()).size(), 4u) << "a first launch makes every one that can come next";
    }

    Harness h(launch());
    GameManager& gm = h.gm();
    h.Frames(2);
    background::WaitIdle();
    const std::string before = gm.background->sprite->name();
    gm.LevComp->SetActive(true);
    h.Frames(1);
    background::WaitIdle();  // the next level's fruit and cocktails are made meanwhile
    EXPECT_EQ(Held(gm), std::vector<std::string>{before}) << "the others stay in the data folder";
    const long long rasters = Sprites::RastersMade();

    ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
    h.Frames(1);
    const std::string after = gm.background->sprite->name();
    EXPECT_NE(after, before);
    EXPECT_EQ(Held(gm), std::vector<std::string>{after}) << "drawn, read back from the folder";
    EXPECT_EQ(Sprites::RastersMade(), rasters) << "no backdrop rasterized again";
    Modules::SetTodayOverride(nullptr);
    Sprites::Clear();
}
