// Software frames keep pictures drawn at one size on frames running stretched to that size.
// Those copies share one budget: however many pictures are drawn at however many sizes, they
// stay within it, those being made count, the copies of what is drawn now win over those of what
// was drawn before, and a copy that would cover much of the frame is kept only while frames draw
// it whole. The workers make them: frames draw resampled until a copy is made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/background.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "pixels.h"
#include "tests/support/busy_workers.h"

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
    // Frames where the pictures from `from` on (all by default) are drawn again all over.
    void Draw(Renderer& r, int n, size_t from = 0) {
        for (int i = 0; i < n; ++i, ++frames) {
            for (size_t k = from; k < images.size(); ++k) images[k]->color.a = frames % 2 ? 0.9f : 1.0f;
            r.Render(scene);
        }
    }
    // Lets go of a picture: its sprite goes, and the renderer's picture of it with it.
    void LetGo(size_t i) {
        images[i]->gameObject().SetActive(false);
        images[i]->sprite = nullptr;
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
        {"a copy over half the frame, drawn whole every frame", 1, {200, 300}, {540, 700}, Bytes(1, {540, 700})},
        {"a copy larger than the whole budget", 1, {200, 300}, {1100, 800}, 0},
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
    background::WaitIdle();  // made (a copy a worker is making is not let go)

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

// A copy over half the frame pays only on frames that draw it whole (a flash fading over
// everything): none while only something small changes over it, one while it fades, and it goes
// soon after it stops, long before the small one's (freed on a worker: it counts until then).
TEST(StretchedCopies, OneOverHalfTheFrameIsKeptOnlyWhileFramesDrawItWhole) {
    const Size large{540, 700}, small{60, 60};
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {200, 300}, large);
    board.Add(1, {50, 50}, small);  // over a corner of it
    board.Draw(*r, 7, 1);           // only the small one changes
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, small)) << "frames that draw a corner of it keep no copy";
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, small) + Bytes(1, large));
    background::WaitIdle();  // made: a copy let go while a worker makes it counts until it is made
    {
        BusyWorkers busy;
        board.Draw(*r, Renderer::kStretchedLargeKeepFrames + 1, 1);
        EXPECT_EQ(r->stretchedBytes(), Bytes(1, small) + Bytes(1, large)) << "counted until a worker frees it";
    }
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, small)) << "let go a few frames after";
}

// A copy turned down for want of room (a flash's glow holding most of the budget) is made as
// soon as the room is there again, not a second later.
TEST(StretchedCopies, OneTurnedDownForWantOfRoomIsMadeOnceThereIsRoom) {
    const Size glow{540, 600}, steady{480, 300}, asked{500, 420};
    ASSERT_GT(Bytes(1, glow) + Bytes(1, steady) + Bytes(1, asked), Renderer::kStretchedBudgetBytes);
    ASSERT_LE(Bytes(1, glow) + Bytes(1, steady), Renderer::kStretchedBudgetBytes);
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {200, 300}, glow);
    board.Add(1, {100, 100}, steady);
    board.Add(1, {100, 100}, asked);
    board.Show(2, 3, false);
    board.Draw(*r, 4);
    background::WaitIdle();
    ASSERT_EQ(r->stretchedBytes(), Bytes(1, glow) + Bytes(1, steady));
    board.Show(2, 3, true);
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, glow) + Bytes(1, steady)) << "no room: both others are drawn";
    board.Show(0, 1, false);  // the glow is over
    board.Draw(*r, Renderer::kStretchedLargeKeepFrames + 1);
    background::WaitIdle();  // the glow's copy freed
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, steady) + Bytes(1, asked));
}

TEST(StretchedCopies, AreMadeOnTheWorkersAndDrawnFromOnceMade) {
    const Size shown{150, 120};
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {100, 80}, shown);
    BusyWorkers busy;
    board.Draw(*r, 6);
    EXPECT_EQ(r->stretchedPending(), 1) << "asked of the workers";
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, shown)) << "counted while it is being made";
    EXPECT_EQ(r->stretchedDrawings(), 0) << "frames draw resampled until it is made";
    busy.Release();
    board.Draw(*r, 2);
    EXPECT_EQ(r->stretchedPending(), 0);
    EXPECT_EQ(r->stretchedDrawings(), 2) << "each frame since draws from it";
    EXPECT_EQ(r->stretchedBytes(), Bytes(1, shown));
}

TEST(StretchedCopies, APictureLetGoWhileItsCopyIsMadeLeavesNothingBehind) {
    enum class When { BeforeAWorkerBegins, MadeButNotYetTaken, WhileAWorkerMayBeAtIt };
    const struct {
        const char* what;
        When when;
    } cases[] = {
        {"before a worker begins it", When::BeforeAWorkerBegins},
        {"once made, before a frame takes it", When::MadeButNotYetTaken},
        {"while a worker may be at it", When::WhileAWorkerMayBeAtIt},
    };
    const Size shown{150, 120};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Open();
        ASSERT_TRUE(r);
        Board board;
        board.Add(2, {100, 80}, shown);
        auto busy = std::make_unique<BusyWorkers>();
        if (c.when == When::WhileAWorkerMayBeAtIt) busy->Release();
        board.Draw(*r, 4);  // both copies asked for on the fourth frame
        ASSERT_EQ(r->stretchedBytes(), Bytes(2, shown));
        if (c.when == When::MadeButNotYetTaken) busy->Release();
        board.LetGo(0);
        board.Draw(*r, 60, 1);  // the renderer lets go of pictures whose sprites went now and then
        if (c.when == When::BeforeAWorkerBegins) {
            EXPECT_EQ(r->stretchedBytes(), Bytes(1, shown)) << "never begun, so nothing to wait for";
            EXPECT_EQ(r->stretchedPending(), 1) << "the other copy is still asked for";
        }
        busy.reset();
        background::WaitIdle();
        board.Draw(*r, 1, 1);
        EXPECT_EQ(r->stretchedBytes(), Bytes(1, shown));
        EXPECT_EQ(r->stretchedPending(), 0);
    }
    // A renderer that goes while a copy is asked for leaves its worker nothing of its own to
    // touch (the sanitizer build checks).
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(1, {100, 80}, shown);
    BusyWorkers busy;
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedPending(), 1);
    r.reset();
    busy.Release();
}

TEST(StretchedCopies, CopiesBeingMadeCountInTheBudget) {
    const Size shown{200, 200};
    auto r = Open();
    ASSERT_TRUE(r);
    Board board;
    board.Add(40, {100, 100}, shown);
    BusyWorkers busy;
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedPending(), int(r->stretchedBytes() / Bytes(1, shown))) << "none made yet";
    EXPECT_LE(r->stretchedBytes(), Renderer::kStretchedBudgetBytes);
    EXPECT_GT(r->stretchedBytes(), Renderer::kStretchedBudgetBytes - Bytes(1, shown)) << "the budget is used";
    busy.Release();
    board.Draw(*r, 4);
    EXPECT_EQ(r->stretchedPending(), 0);
    EXPECT_LE(r->stretchedBytes(), Renderer::kStretchedBudgetBytes);
}
