// A software renderer that has drawn the frame before draws only where the scene changed. Every
// frame must still be exactly the frame a renderer that never saw the scene draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/background.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "pixels.h"
#include "tests/support/busy_workers.h"

using namespace zest;

namespace {

// A picture whose every pixel differs from its neighbours, so a shifted or resampled copy shows;
// round ones are clear outside a disc with a soft rim.
SDL_Surface* Pattern(int w, int h, bool round, uint8_t alpha = 255) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    auto* px = static_cast<uint8_t*>(s->pixels);
    const double r = std::min(w, h) * 0.45;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + y * s->pitch + x * 4;
            double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            uint8_t a = alpha;
            if (round) a = d > r ? 0 : d > r - 3 ? uint8_t(30 + (r - d) * 60) : alpha;
            p[0] = uint8_t(x * 5 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = a;
        }
    return s;
}

struct World {
    Scene scene;
    Camera* camera = nullptr;
    GameObject *wheel = nullptr, *knife = nullptr, *edge = nullptr, *glass = nullptr, *spare = nullptr;
    SpriteRenderer* glassRenderer = nullptr;
    Image* panel = nullptr;
    Text* label = nullptr;

    World() {
        auto& cam = scene.CreateObject("Main Camera");
        cam.tag = "MainCamera";
        camera = &cam.AddComponent<Camera>();
        camera->backgroundColor = Color::Hex(0x204060);
        auto sprite = [&](const std::string& name, SDL_Surface* pixels, Vec3 at, int order) -> GameObject& {
            auto& g = scene.CreateObject(name);
            g.localPosition = at;
            auto& sr = g.AddComponent<SpriteRenderer>();
            sr.sprite = Sprites::FromSurface(name, pixels);
            sr.sortingOrder = order;
            return g;
        };
        // A backdrop smaller than the view, so the camera's background shows round it.
        sprite("backdrop", Pattern(400, 700, false), {0, 0.5f, 0}, -10);
        wheel = &sprite("wheel", Pattern(180, 180, true), {0.3f, 1.5f, 0}, 0);
        wheel->localEuler.z = 20;
        knife = &sprite("knife", Pattern(40, 110, true), {0, -2.5f, 0}, 2);  // what is under its clear corners shows
        edge = &sprite("edge", Pattern(90, 60, true), {-2.7f, -1, 0}, 1);    // cut by the view's left edge
        edge->localEuler.z = 33;
        glass = &sprite("glass", Pattern(120, 160, false, 140), {0.8f, -1.2f, 0}, 3);
        glassRenderer = glass->GetComponent<SpriteRenderer>();
        spare = &sprite("spare knife", Pattern(40, 110, true), {1.2f, 1.2f, 0}, 1);  // over the wheel, under the rest
        spare->SetActive(false);

        auto& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        auto& p = scene.CreateObject("panel", &canvas);
        p.AddComponent<RectTransform>().Anchor({0, 0}, {60, 820}, {300, 90}, {0, 0});
        panel = &p.AddComponent<Image>();
        panel->color = Color(0.9f, 0.8f, 0.3f, 0.7f);
        auto& t = scene.CreateObject("label", &canvas);
        t.AddComponent<RectTransform>().Anchor({0, 0}, {60, 820}, {300, 90}, {0, 0});
        label = &t.AddComponent<Text>();
        label->text = "Score 120";
        label->fontSize = 40;
        label->outlineColor = Color::Black();
        label->outlineWidth = 2;
    }
};

std::unique_ptr<Renderer> Open(int w, int h) {
    auto r = std::make_unique<Renderer>();
    Renderer::Options o;
    o.headless = true;
    o.width = w;
    o.height = h;
    if (!r->Init(o)) return nullptr;
    return r;
}

// The first pixel where two frames differ, or "" when they are the same.
std::string FirstDifference(SDL_Surface* a, SDL_Surface* b) {
    if (!a || !b || a->w != b->w || a->h != b->h) return "no frame, or frames of different sizes";
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = static_cast<const uint32_t*>(a->pixels) + y * (a->pitch / 4);
        const auto* rb = static_cast<const uint32_t*>(b->pixels) + y * (b->pitch / 4);
        for (int x = 0; x < a->w; ++x)
            if (ra[x] != rb[x]) return std::to_string(x) + "," + std::to_string(y);
    }
    return "";
}

struct Step {
    const char* what;
    std::function<void(World&)> change;
};

}  // namespace

TEST(Redraw, EveryFrameEqualsTheSameSceneDrawnAfresh) {
    const Step steps[] = {
        {"nothing changes", [](World&) {}},
        {"the wheel turns", [](World& w) { w.wheel->localEuler.z += 7.5f; }},
        {"the knife moves up", [](World& w) { w.knife->localPosition.y += 0.37f; }},
        {"the knife moves over the wheel",
         [](World& w) {
             w.knife->localPosition = {0.4f, 1.2f, 0};
         }},
        {"the glass fades", [](World& w) { w.glassRenderer->color.a = 0.55f; }},
        {"the glass moves over the wheel",
         [](World& w) {
             w.glass->localPosition = {0.1f, 1.9f, 0};
         }},
        {"the text changes", [](World& w) { w.label->text = "Score 125"; }},
        {"the knife goes", [](World& w) { w.knife->SetActive(false); }},
        {"nothing changes again", [](World&) {}},
        {"the knife comes back", [](World& w) { w.knife->SetActive(true); }},
        {"the cut picture turns", [](World& w) { w.edge->localEuler.z += 11; }},
        {"the panel changes colour", [](World& w) { w.panel->color = Color(0.2f, 0.9f, 0.5f, 0.4f); }},
        {"the background changes", [](World& w) { w.camera->backgroundColor = Color::Hex(0x603020); }},
        {"the glass goes behind the wheel", [](World& w) { w.glassRenderer->sortingOrder = -1; }},
        {"the wheel grows and turns",
         [](World& w) {
             w.wheel->localScale = {1.3f, 1.3f, 1}, w.wheel->localEuler.z += 3;
         }},
        {"the wheel and the knife both move",
         [](World& w) { w.wheel->localPosition.x -= 0.5f, w.knife->localPosition.x += 1.1f; }},
        // Drawings that come and go while others change: the lists differ in length.
        {"one comes between others while the wheel turns",
         [](World& w) { w.spare->SetActive(true), w.wheel->localEuler.z += 4; }},
        {"one goes and one beyond it changes",
         [](World& w) { w.knife->SetActive(false), w.glassRenderer->color.a = 0.3f; }},
        {"one comes back as another goes", [](World& w) { w.knife->SetActive(true), w.spare->SetActive(false); }},
        {"two go at once, far apart", [](World& w) { w.edge->SetActive(false), w.glass->SetActive(false); }},
        {"they come back, and the text changes",
         [](World& w) { w.edge->SetActive(true), w.glass->SetActive(true), w.label->text = "Score 7"; }},
        // Order changes while the lists differ in length: the drawings kept both times are not
        // all in the same order.
        {"one comes as the glass goes back over the wheel",
         [](World& w) { w.spare->SetActive(true), w.glassRenderer->sortingOrder = 3; }},
        {"the glass goes under everything as one goes",
         [](World& w) { w.knife->SetActive(false), w.glassRenderer->sortingOrder = -5; }},
    };
    struct Size {
        int w, h;
    } sizes[] = {{540, 960}, {640, 960}, {540, 1100}};  // the reference size, and with bars
    for (Size size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
        World world;
        auto kept = Open(size.w, size.h);
        ASSERT_TRUE(kept);
        kept->Render(world.scene);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change(world);
            kept->Render(world.scene);
            auto fresh = Open(size.w, size.h);
            ASSERT_TRUE(fresh);
            fresh->Render(world.scene);
            const std::string where = FirstDifference(kept->CaptureFrame(), fresh->CaptureFrame());
            EXPECT_EQ(where, "") << "the frames first differ at " << where;
            if (!where.empty()) SaveOnFailure(kept->CaptureFrame(), "redraw_" + std::to_string(&step - steps));
        }
    }
}

// One picture drawn at more sizes in a frame than it keeps stretched copies of, each size but
// the last twice (so its copy is made at once), every frame changing everywhere: what a frame
// draws from stays until the frame is drawn.
TEST(Redraw, OnePictureAtManySizesInEveryFrame) {
    Scene scene;
    auto& cam = scene.CreateObject("Main Camera");
    cam.tag = "MainCamera";
    auto& camera = cam.AddComponent<Camera>();
    SpriteRef shared = Sprites::FromSurface("dot", Pattern(64, 64, true));
    for (int i = 0; i < 9; ++i) {
        auto& g = scene.CreateObject("dot " + std::to_string(i));
        const float scale = 0.6f + 0.25f * float(i / 2);  // sizes in pairs; the ninth alone, drawn last
        g.localPosition = {-2.2f + 0.55f * float(i), 0.7f * float(i % 3) - 0.7f, 0};
        g.localScale = {scale, scale, 1};
        auto& sr = g.AddComponent<SpriteRenderer>();
        sr.sprite = shared;
        sr.sortingOrder = i;
    }
    auto kept = Open(540, 960);
    ASSERT_TRUE(kept);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        camera.backgroundColor = Color(0.1f + 0.1f * float(frame), 0.3f, 0.5f);  // every pixel changes
        kept->Render(scene);
        auto fresh = Open(540, 960);
        ASSERT_TRUE(fresh);
        fresh->Render(scene);
        const std::string where = FirstDifference(kept->CaptureFrame(), fresh->CaptureFrame());
        EXPECT_EQ(where, "") << "the frames first differ at " << where;
    }
}

// Stretched pictures are copied at their size on the workers while frames go on: frames drawn
// resampled while the copies are made, and drawn from them once they are, are the frames a
// fresh renderer draws. A glow over the whole frame fades (its copy is kept while it does), the
// knife and the glass are drawn larger, and the knife moves now and then.
TEST(Redraw, FramesDrawnBeforeAndAfterStretchedCopiesAreMadeAreTheSame) {
    World world;
    world.knife->localScale = {1.4f, 1.25f, 1};
    world.glass->localScale = {0.8f, 0.7f, 1};
    auto& g = world.scene.CreateObject("glow", world.scene.Find("Canvas"));
    g.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 960}, {0, 0});
    Image& glow = g.AddComponent<Image>();
    glow.sprite = Sprites::FromSurface("glow", Pattern(270, 480, true, 200));
    auto kept = Open(540, 960);
    ASSERT_TRUE(kept);
    std::optional<BusyWorkers> busy(std::in_place);
    for (int frame = 0; frame < 14; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 6) {
            EXPECT_GT(kept->stretchedPending(), 0) << "copies asked for";
            EXPECT_EQ(kept->stretchedDrawings(), 0);
            busy.reset();  // the workers make them
        }
        glow.color.a = 1 - 0.06f * float(frame);
        if (frame % 4 == 3) world.knife->localPosition.y += 0.2f;
        kept->Render(world.scene);
        auto fresh = Open(540, 960);
        ASSERT_TRUE(fresh);
        fresh->Render(world.scene);
        const std::string where = FirstDifference(kept->CaptureFrame(), fresh->CaptureFrame());
        EXPECT_EQ(where, "") << "the frames first differ at " << where;
        if (!where.empty()) SaveOnFailure(kept->CaptureFrame(), "redraw_copies_" + std::to_string(frame));
    }
    EXPECT_GT(kept->stretchedDrawings(), 3 * 7) << "the glow, the knife and the glass from copies";
}

namespace {

// A panel's picture: opaque inside rounded corners, clear outside them, with a see-through
// band down its left side (so a flipped one hides elsewhere).
SDL_Surface* PanelPicture(int w, int h, int corner, int band) {
    SDL_Surface* s = Pattern(w, h, false);
    auto* px = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = std::max({corner - x, x - (w - 1 - corner), 0});
            const int dy = std::max({corner - y, y - (h - 1 - corner), 0});
            uint8_t& a = px[y * s->pitch + x * 4 + 3];
            if (dx * dx + dy * dy > corner * corner)
                a = 0;
            else if (x < band)
                a = 120;
        }
    return s;
}

}  // namespace

// What changes under a kept picture's opaque body is hidden in this frame and the last, so it is
// not drawn again there; around the body, and under a picture that is turned or see-through, it
// is. Every frame is still the frame a fresh renderer draws.
TEST(Redraw, ChangesUnderAKeptOpaquePictureAreNotDrawnAgain) {
    const struct {
        const char* what;
        float pixelsPerUnit;  // 96 draws 1:1 (the camera shows 96 pixels a unit)
        float turn, alpha;
        bool flip, hides;
    } cases[] = {
        {"drawn 1:1", 96, 0, 1, false, true},    {"stretched", 110, 0, 1, false, true},
        {"flipped", 96, 0, 1, true, true},       {"see-through", 96, 0, 0.95f, false, false},
        {"turned a little", 96, 4, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        auto& cam = scene.CreateObject("Main Camera");
        cam.tag = "MainCamera";
        cam.AddComponent<Camera>();
        auto sprite = [&](const std::string& name, SDL_Surface* pixels, float ppu, int order) -> GameObject& {
            auto& g = scene.CreateObject(name);
            auto& sr = g.AddComponent<SpriteRenderer>();
            sr.sprite = Sprites::FromSurface(name, pixels, ppu);
            sr.sortingOrder = order;
            return g;
        };
        sprite("backdrop", Pattern(540, 960, false), 96, 0);
        GameObject& piece = sprite("piece", Pattern(60, 60, true), 96, 1);
        GameObject& panel = sprite("panel", PanelPicture(300, 400, 30, 50), c.pixelsPerUnit, 2);
        panel.localEuler.z = c.turn;
        panel.GetComponent<SpriteRenderer>()->color.a = c.alpha;
        panel.GetComponent<SpriteRenderer>()->flipX = c.flip;
        auto kept = Open(540, 960);
        ASSERT_TRUE(kept);
        // Moves the piece, draws the frame and checks it; returns the pixels drawn again.
        auto move = [&](const char* step, Vec3 to) {
            SCOPED_TRACE(step);
            piece.localPosition = to;
            kept->Render(scene);
            auto fresh = Open(540, 960);
            if (!fresh) return -1ll;
            fresh->Render(scene);
            const std::string where = FirstDifference(kept->CaptureFrame(), fresh->CaptureFrame());
            EXPECT_EQ(where, "") << "the frames first differ at " << where;
            return kept->redrawnPixels();
        };
        piece.localPosition = {-2.2f, 3.8f, 0};
        kept->Render(scene);
        // Two places apart, outside the panel: both of the piece's rectangles are drawn again.
        const long long both = move("outside", {2.2f, 3.8f, 0});
        ASSERT_GT(both, 0);
        background::WaitIdle();  // a worker has found where the panel is opaque by now
        const long long in = move("from outside to the panel's middle", {0.2f, 0.3f, 0});
        const long long within = move("within the panel's middle", {-0.3f, -0.4f, 0});
        const long long edge = move("out across the panel's top edge", {-0.3f, 2.0f, 0});
        EXPECT_GT(move("by the left side", {-1.2f, 0, 0}), 0);
        EXPECT_GT(move("by the right side", {1.2f, 0, 0}), 0);
        if (c.hides) {
            EXPECT_GT(in, both / 4) << "where it was is drawn again";
            EXPECT_LT(in, both * 3 / 4) << "where it went is hidden";
            EXPECT_EQ(within, 0);
            EXPECT_GT(edge, 0);
            EXPECT_LT(edge, both / 2) << "only the part beyond the body";
        } else {
            EXPECT_GE(in, both * 3 / 4);
            EXPECT_GE(within, both * 3 / 4);
        }
        // Over the panel now: drawn again wherever it is.
        piece.GetComponent<SpriteRenderer>()->sortingOrder = 3;
        EXPECT_GT(move("over the panel", {-0.3f, -0.4f, 0}), 0);
        EXPECT_GT(move("moving over the panel", {0.2f, 0.3f, 0}), both / 2);
        piece.GetComponent<SpriteRenderer>()->sortingOrder = 1;
        move("back under it", {0.2f, 0.3f, 0});
    }
}
