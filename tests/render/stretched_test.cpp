// Software frames keep pictures drawn at one size on frames running stretched to that size.
// Those copies share one budget: however many pictures are drawn at however many sizes, they
// stay within it, the copies of what is drawn now win over those of what was drawn before, and
// a copy that would cover much of the frame is not made at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "pixels.h"

using namespace zest;

namespace {

struct Size {
    int w, h;
};

// Pictures on a screen canvas, each drawn at a size of its own. Their tint changes every frame
// so every frame draws them again (an unchanged frame draws nothing at all).
struct Board {
    Scene scene;
    std::vector<Image*> images;
    int frames = 0;

    Board() {
        auto& cam = scene.CreateObject("Main Camera");
        cam.tag = "MainCamera";
        cam.AddComponent<Camera>();
        scene.CreateObject("Canvas").AddComponent<Canvas>();
    }
    // `count` pictures of `picture` pixels drawn at `shown` canvas units (one unit is one pixel
    // of a 540 × 960 frame).
    void Add(int count, Size picture, Size shown) {
        GameObject& canvas = *scene.Find("Canvas");
        for (int i = 0; i < count; ++i) {
            auto& g = scene.CreateObject("picture" + std::to_string(images.size()), &canvas);
            g.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {float(shown.w), float(shown.h)}, {0, 0});
            auto& img = g.AddComponent<Image>();
            SDL_Surface* px = SolidSurface(picture.w, picture.h, {200, 120, 40, 255});
            // Not one colour throughout, so it is drawn as a picture rather than as a fill.
            static_cast<uint32_t*>(px->pixels)[0] = 0xff00ff00u;
            img.sprite = Sprites::FromSurface(g.name, px);
            images.push_back(&img);
        }
    }
    void Show(size_t from, size_t to, bool shown) {
        for (size_t i = from; i < to; ++i) images[i]->gameObject().SetActive(shown);
    }
    void Draw(Renderer& r, int n) {
        for (int i = 0; i < n; ++i, ++frames) {
            for (Image* img : images) img->color.a = frames % 2 ? 0.9f : 1.0f;
            r.Render(scene);
        }
    }
};

std::unique_ptr<Renderer> Open() {
    auto r = std::make_unique<Renderer>();
    Renderer::Options o;
    o.headless = true;
    if (!r->Init(o)) return nullptr;
    return r;
}

long long Bytes(int count, Size s) { return 4ll * count * s.w * s.h; }

}  // namespace

TEST(StretchedCopies, StayWithinTheirBudgetWhateverIsDrawn) {
    struct Case {
        const char* what;
        int count;
        Size picture, shown;
        long long held;  // what the copies hold after a few frames
    } cases[] = {
        {"one picture drawn larger", 1, {100, 80}, {150, 120}, Bytes(1, {150, 120})},
        {"one picture drawn smaller", 1, {120, 120}, {60, 60}, Bytes(1, {60, 60})},
        {"drawn at its own size: nothing to keep", 3, {90, 90}, {90, 90}, 0},
        {"a copy that would cover half the frame", 1, {200, 300}, {540, 700}, 0},
        {"more pictures than the budget holds", 40, {100, 100}, {200, 200}, Renderer::kStretchedBudgetBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Open();
        ASSERT_TRUE(r);
        Board board;
        board.Add(c.count, c.picture, c.shown);
        board.Draw(*r, 4);
        if (c.held == Renderer::kStretchedBudgetBytes) {
            EXPECT_LE(r->stretchedBytes(), Renderer::kStretchedBudgetBytes);
            EXPECT_GT(r->stretchedBytes(), Renderer::kStretchedBudgetBytes - Bytes(1, c.shown)) << "the budget is used";
        } else {
            EXPECT_EQ(r->stretchedBytes(), c.held);
        }
    }
}

TEST(StretchedCopies, SizesPassedThroughOnceAreNotKept) {
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {100, 100}, {100, 100});
    RectTransform* rt = board.images[0]->gameObject().GetComponent<RectTransform>();
    for (int i = 0; i < 20; ++i) {
        rt->sizeDelta = {float(120 + 3 * i), float(120 + 3 * i)};  // a new size every frame
        board.Draw(*r, 1);
    }
    EXPECT_EQ(r->stretchedBytes(), 0);
}

TEST(StretchedCopies, WhatIsDrawnNowTakesTheRoomOfWhatWasDrawnBefore) {
    // Each set nearly fills the budget alone, so the second fits only where the first made way.
    const Size before{300, 300}, now{310, 310};
    const int count = int(Renderer::kStretchedBudgetBytes / Bytes(1, now));
    ASSERT_GE(count, 2);
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(count, {100, 100}, before);
    board.Add(count, {100, 100}, now);
    board.Show(count, 2 * count, false);
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedBytes(), Bytes(count, before));

    board.Show(0, count, false);
    board.Show(count, 2 * count, true);
    board.Draw(*r, 4);
    EXPECT_GE(r->stretchedBytes(), Bytes(count, now)) << "the copies no longer drawn made way";
    EXPECT_LE(r->stretchedBytes(), Renderer::kStretchedBudgetBytes);
}

// A pulse holds each size for a frame or two at the ends of its swing: no copy is made for
// that, only for a size then kept a few frames running.
TEST(StretchedCopies, ASizeHeldAFrameOrTwoGetsNoCopyAndOneKeptGetsOne) {
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {100, 100}, {130, 130});
    RectTransform* rt = board.images[0]->gameObject().GetComponent<RectTransform>();
    for (int i = 0; i < 8; ++i) {
        rt->sizeDelta = (i / 2) % 2 ? Vec2{150, 150} : Vec2{130, 130};  // two frames at each end
        board.Draw(*r, 1);
    }
    EXPECT_EQ(r->stretchedBytes(), 0);
    rt->sizeDelta = {130, 130};
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, {130, 130}));
}
