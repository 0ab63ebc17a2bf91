// The knife shop, the settings and the world ranking open from the title alone. Their art holds
// no pixels while play has the screen, is made again on the workers as the title comes back, and
// looks exactly as before when the screen opens, without a frame making any of it.
#include <SDL2/SDL_surface.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/background.h"
#include "engine/prefs/prefs.h"
#include "engine/render/sprite.h"
#include "online/get_infor_top1.h"
#include "tests/support/busy_workers.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;
using zest::test::TempDir;

namespace {

struct Screen {
    const char* name;
    const char* button;  // on the title
    const char* root;    // shown once the button is pressed
    const char* art;     // a picture only that screen shows
};
const Screen kScreens[] = {
    {"settings", "Canvas/Title/Buttons/SettingsButton", "Canvas/Panels/Settings", "icon_music"},
    {"knife shop", "Canvas/Title/Buttons/ShopButton", "Canvas/KnifeMenu", "icon_back"},
    {"world ranking", "Canvas/Title/Buttons/WorldRankButton", "Canvas/LeaderBoard", "loading_circle"},
};

std::vector<uint8_t> PixelsOf(const SpriteRef& sprite) {
    SDL_Surface* s = sprite->surface();
    if (!s) return {};
    std::vector<uint8_t> out(size_t(s->w) * size_t(s->h) * 4);
    for (int y = 0; y < s->h; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(s->w) * 4, static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                    size_t(s->w) * 4);
    return out;
}

Harness::Setup Rendered() {
    Harness::Setup setup;
    setup.seed = 5;
    setup.rendered = true;
    return setup;
}

// From the title into play, until the title has faded away.
void StartPlay(Harness& h) {
    h.Tap();
    ASSERT_TRUE(h.AdvanceUntil([&] { return !h.Find("Canvas/Title")->activeInHierarchy(); }));
    h.Frames(2);
}

// A completed level's next-level press: the attempt ends and the title fades in again.
void BackToTitle(Harness& h) {
    h.gm().LevComp->SetActive(true);
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/LevelComplete/NextButton"));
    ASSERT_TRUE(h.AdvanceUntil([&] { return h.Find("Canvas/Title")->activeInHierarchy(); }));
    // The second level brings a new fruit, announced over the title.
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/New_fruit_strawberry/OkButton"));
    h.Frames(1);
}

}  // namespace

TEST(TitleScreens, ArtIsLetGoInPlayAndBackUnchangedBeforeTheScreenOpens) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        Harness h(Rendered());
        h.Frames(2);
        background::WaitIdle();
        const SpriteRef art = Sprites::Get(screen.art);
        ASSERT_TRUE(art->isRasterized()) << "made while the title is up";
        const std::vector<uint8_t> before = PixelsOf(art);
        ASSERT_FALSE(before.empty());

        StartPlay(h);
        EXPECT_FALSE(art->isRasterized()) << "let go of once play has the screen";
        h.Frames(61);  // the renderer's copy goes as well
        EXPECT_FALSE(art->isRasterized());

        BackToTitle(h);
        background::WaitIdle();
        EXPECT_TRUE(art->isRasterized()) << "made on the workers as the title comes back";

        const long long late = h.game().renderer().picturesMadeLate();
        ASSERT_TRUE(h.Click(screen.button));
        h.Frames(2);
        ASSERT_TRUE(h.Find(screen.root)->activeInHierarchy());
        EXPECT_EQ(h.game().renderer().picturesMadeLate(), late) << "no frame made a picture of the screen";
        EXPECT_EQ(PixelsOf(art), before);
    }
}

TEST(TitleScreens, AScreenShownBeforeItsArtIsRemadeIsDrawnRightAndCounted) {
    Harness h(Rendered());
    h.Frames(2);
    background::WaitIdle();
    const SpriteRef art = Sprites::Get("icon_music");
    const std::vector<uint8_t> before = PixelsOf(art);
    StartPlay(h);
    ASSERT_FALSE(art->isRasterized());

    const long long late = h.game().renderer().picturesMadeLate();
    {
        BusyWorkers busy;
        h.Find("Canvas/Panels/Settings")->SetActive(true);  // no title, no warning
        h.Frames(1);
        EXPECT_TRUE(art->isRasterized()) << "the frame that drew it made it";
    }
    EXPECT_GT(h.game().renderer().picturesMadeLate(), late);
    EXPECT_EQ(PixelsOf(art), before);
}

// The first frame finds every picture it draws made, the player's own avatar included: the
// title's top card takes that up only as it starts, in that frame.
TEST(TitleScreens, TheFirstFrameMakesNoPictureItself) {
    Harness::Setup setup = Rendered();
    setup.beforeScene = [] {
        Prefs::SetInt("first", 1);  // a later launch: the avatar chosen before
        Prefs::SetInt("IndexAvatar", 3);
        Sprites::Release(Sprites::Get("avatar_3"));  // whatever an earlier launch left made
    };
    Harness h(setup);
    h.Frames(1);
    const auto* card = h.scene().FindObjectOfType<GetInforTop1>(true);
    ASSERT_TRUE(card && card->avatarTop && card->avatarTop->sprite);
    ASSERT_EQ(card->avatarTop->sprite->name(), "avatar_3");
    ASSERT_TRUE(card->avatarTop->IsActiveAndEnabled()) << "the card is on the first frame";
    EXPECT_EQ(h.game().renderer().picturesMadeLate(), 0);
}

// A launch whose data folder keeps the screens' larger art (the ranking's rows) leaves it there
// as the title comes back; a frame that shows one reads it back instead of rasterizing it.
TEST(TitleScreens, KeptArtStaysOnDiskAsTheTitleComesBackAndIsReadBackWhenShown) {
    TempDir dir;
    auto launch = [&] {
        Sprites::Clear();  // each launch loads its pictures afresh, as a new process does
        Harness::Setup setup = Rendered();
        setup.dataDir = dir.path();
        return setup;
    };
    {
        Harness first(launch());
        first.Frames(2);
        background::WaitIdle();  // every picture made, the large ones kept
    }
    Harness h(launch());
    h.Frames(2);
    background::WaitIdle();
    const SpriteRef row = Sprites::Get("row_top2");  // a ranking row's backing
    StartPlay(h);
    ASSERT_FALSE(row->isRasterized());
    BackToTitle(h);
    background::WaitIdle();
    EXPECT_TRUE(Sprites::Get("icon_music")->isRasterized()) << "small art is made as the title comes back";
    EXPECT_FALSE(row->isRasterized()) << "left in the data folder while the title is up";

    const long long rasters = Sprites::RastersMade();
    auto* card = h.Find("Canvas/Title/Standings/TopPlayer")->GetComponent<Image>();
    ASSERT_TRUE(card && card->IsActiveAndEnabled());
    card->sprite = row;  // as a ranking reply puts a row up
    h.Frames(1);
    EXPECT_TRUE(row->isRasterized()) << "drawn";
    EXPECT_EQ(Sprites::RastersMade(), rasters) << "read back, not rasterized";
    Sprites::Clear();
}
