#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/background.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "pixels.h"

using namespace zest;

namespace {

const Color kBackground = Color::Hex(0x204060);
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};

// A headless 540 × 960 frame of a scene with a main camera at the origin. One world unit is
// 96 pixels (half height 5 over 480 pixels); world (0,0) is pixel (270,480).
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override { Open(540, 960); }
    void TearDown() override { SaveOnFailure(renderer->CaptureFrame(), Name()); }

    void Open(int w, int h) {
        renderer = std::make_unique<Renderer>();
        Renderer::Options o;
        o.headless = true;
        o.width = w;
        o.height = h;
        ASSERT_TRUE(renderer->Init(o));
    }
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    GameObject& MakeCamera() {
        auto& cam = scene.CreateObject("Main Camera");
        cam.tag = "MainCamera";
        cam.AddComponent<Camera>().backgroundColor = kBackground;
        return cam;
    }
    SpriteRenderer& MakeSprite(const std::string& name, Rgba colour, int w, int h, Vec3 at) {
        auto& g = scene.CreateObject(name);
        g.localPosition = at;
        auto& sr = g.AddComponent<SpriteRenderer>();
        sr.sprite = Sprites::FromSurface(name, SolidSurface(w, h, colour));
        return sr;
    }
    GameObject& MakeCanvas() {
        auto& c = scene.CreateObject("Canvas");
        c.AddComponent<Canvas>();
        return c;
    }
    // An untextured UI image over the canvas rect (x, y, w, h), canvas units.
    Image& MakePanel(GameObject& canvas, const std::string& name, float x, float y, float w, float h, Color colour) {
        auto& g = scene.CreateObject(name, &canvas);
        g.AddComponent<RectTransform>().Anchor({0, 0}, {x, y}, {w, h}, {0, 0});
        auto& img = g.AddComponent<Image>();
        img.color = colour;
        return img;
    }
    Rgba At(int x, int y) { return PixelAt(renderer->CaptureFrame(), x, y); }
    // Canvas point → pixel in a 540 × 960 output.
    Rgba AtCanvas(float x, float y) { return At(int(x), int(960 - y)); }

    Scene scene;
    std::unique_ptr<Renderer> renderer;
};

TEST_F(RenderFixture, SpriteLandsWhereTheCameraSeesIt) {
    MakeCamera();
    MakeSprite("red", kRed, 100, 100, {1, 2, 0});  // 1 × 1 world units
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(366, 288), kRed));            // its centre
    EXPECT_TRUE(Near(At(366 + 44, 288 + 44), kRed));  // just inside a corner
    EXPECT_TRUE(Near(At(366 + 52, 288), ToRgba(kBackground)));
    EXPECT_TRUE(Near(At(270, 480), ToRgba(kBackground)));
}

TEST_F(RenderFixture, CameraFollowsItsObjectAndShake) {
    auto& cam = MakeCamera();
    MakeSprite("red", kRed, 50, 50, {2, 1, 0});
    cam.localPosition = {1, 1, -10};
    cam.GetComponent<Camera>()->shakeOffset = {1, 0, 0};
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kRed));  // camera plus shake sits on the sprite
    cam.GetComponent<Camera>()->shakeOffset = {};
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), ToRgba(kBackground)));
    EXPECT_TRUE(Near(At(270 + 96, 480), kRed));
}

TEST_F(RenderFixture, RotationScaleAndFlipFollowTheTransform) {
    MakeCamera();
    // A 2 × 0.5 bar turned a quarter: it now stands upright.
    auto& bar = MakeSprite("bar", kRed, 200, 50, {0, 0, 0});
    bar.gameObject().localEuler.z = 90;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480 - 80), kRed));
    EXPECT_TRUE(Near(At(270 + 80, 480), ToRgba(kBackground)));

    // A parent's scale reaches the child; a half-red picture flipped shows red on the right.
    bar.gameObject().SetActive(false);
    auto& parent = scene.CreateObject("parent");
    parent.localScale = {2, 2, 1};
    SDL_Surface* half = SolidSurface(100, 100, {0, 0, 255, 255});
    SDL_Rect left{0, 0, 50, 100};
    SDL_FillRect(half, &left, SDL_MapRGBA(half->format, 255, 0, 0, 255));
    auto& g = scene.CreateObject("half", &parent);
    auto& sr = g.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::FromSurface("half", half);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270 - 80, 480), kRed));  // scaled ×2: 192 px wide
    EXPECT_TRUE(Near(At(270 + 80, 480), {0, 0, 255, 255}));
    sr.flipX = true;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270 - 80, 480), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(At(270 + 80, 480), kRed));
}

TEST_F(RenderFixture, SortingOrderThenHierarchyOrder) {
    MakeCamera();
    auto& blue = MakeSprite("blue", {0, 0, 255, 255}, 100, 100, {0, 0, 0});
    auto& red = MakeSprite("red", kRed, 100, 100, {0, 0, 0});
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kRed));  // same order: later in the hierarchy on top
    blue.sortingOrder = 1;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 0, 255, 255}));
    red.sortingOrder = 2;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kRed));
}

TEST_F(RenderFixture, TintAlphaAndHiddenRenderers) {
    auto& cam = MakeCamera();
    cam.GetComponent<Camera>()->backgroundColor = Color::Black();
    auto& white = MakeSprite("white", {255, 255, 255, 255}, 100, 100, {0, 0, 0});
    white.color = {0, 1, 0, 0.5f};
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 128, 0, 255}));

    white.SetEnabled(false);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 0, 0, 255}));
    white.SetEnabled(true);
    white.gameObject().SetActive(false);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 0, 0, 255}));
}

TEST_F(RenderFixture, LetterboxBarsAroundTheReference) {
    Open(540, 1200);  // taller than 9:16: bars of 120 px above and below
    MakeCamera();
    auto& canvas = MakeCanvas();
    MakePanel(canvas, "corner", 0, 0, 20, 20, Color::Hex(0x00ff00));
    MakeSprite("tall", kRed, 100, 2000, {0, 0, 0});  // reaches past the view: clipped at the bars
    renderer->Render(scene);
    Rgba bars = ToRgba(Renderer::Options{}.letterboxColor);
    EXPECT_TRUE(Near(At(270, 60), bars));
    EXPECT_TRUE(Near(At(10, 1150), bars));
    EXPECT_TRUE(Near(At(10, 200), ToRgba(kBackground)));
    EXPECT_TRUE(Near(At(270, 200), kRed));
    EXPECT_TRUE(Near(At(5, 1080 - 5), kGreen));  // canvas (0,0) is the reference's bottom-left
    EXPECT_TRUE(Near(At(5, 1080 + 5), bars));

    Vec2 c = renderer->WindowToCanvas(5, 1080 - 5);
    EXPECT_NEAR(c.x, 5, 0.01);
    EXPECT_NEAR(c.y, 5, 0.01);

    Open(1080, 960);  // wider: the reference is 540 px wide in the middle
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(100, 480), bars));
    EXPECT_TRUE(Near(At(270 + 5, 960 - 5), kGreen));
    Vec2 d = renderer->WindowToCanvas(270 + 540, 0);
    EXPECT_NEAR(d.x, 540, 0.01);
    EXPECT_NEAR(d.y, 960, 0.01);
}

TEST_F(RenderFixture, ImageFills) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& h = MakePanel(canvas, "h", 100, 100, 200, 100, Color::Hex(0x00ff00));
    h.fillMethod = Image::Fill::Horizontal;
    h.fillAmount = 0.5f;
    auto& v = MakePanel(canvas, "v", 100, 300, 200, 100, Color::Hex(0x00ff00));
    v.fillMethod = Image::Fill::Vertical;
    v.fillAmount = 0.5f;
    auto& r = MakePanel(canvas, "r", 100, 500, 200, 200, Color::Hex(0x00ff00));
    r.fillMethod = Image::Fill::Radial360;
    r.fillAmount = 0.25f;  // the top-right quarter, clockwise from the top
    auto& textured = MakePanel(canvas, "t", 350, 100, 100, 100, Color::White());
    SDL_Surface* pic = SolidSurface(10, 10, kRed);
    SDL_Rect right{5, 0, 5, 10};
    SDL_FillRect(pic, &right, SDL_MapRGBA(pic->format, 0, 0, 255, 255));
    textured.sprite = Sprites::FromSurface("halves", pic);
    textured.fillMethod = Image::Fill::Horizontal;
    textured.fillAmount = 0.5f;
    renderer->Render(scene);
    Rgba bg = ToRgba(kBackground);
    EXPECT_TRUE(Near(AtCanvas(150, 150), kGreen));
    EXPECT_TRUE(Near(AtCanvas(250, 150), bg));
    EXPECT_TRUE(Near(AtCanvas(200, 320), kGreen));
    EXPECT_TRUE(Near(AtCanvas(200, 380), bg));
    EXPECT_TRUE(Near(AtCanvas(250, 650), kGreen));
    EXPECT_TRUE(Near(AtCanvas(150, 650), bg));
    EXPECT_TRUE(Near(AtCanvas(250, 550), bg));
    // A textured fill crops the picture, it does not squeeze it: only the red half shows.
    EXPECT_TRUE(Near(AtCanvas(390, 150), kRed));
    EXPECT_TRUE(Near(AtCanvas(420, 150), bg));

    r.fillAmount = 0.75f;
    h.fillAmount = 0;
    renderer->Render(scene);
    EXPECT_TRUE(Near(AtCanvas(250, 550), kGreen));
    EXPECT_TRUE(Near(AtCanvas(150, 550), kGreen));
    EXPECT_TRUE(Near(AtCanvas(150, 650), bg));
    EXPECT_TRUE(Near(AtCanvas(110, 150), bg));
}

TEST_F(RenderFixture, UiDrawOrderAlphaAndOutline) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& back = MakePanel(canvas, "back", 100, 100, 200, 200, Color::Hex(0xff0000));
    auto& front = MakePanel(back.gameObject(), "front", 0, 0, 50, 50, Color(0, 0, 1, 0.5f));
    (void)front;
    auto& outline = back.gameObject().AddComponent<Outline>();
    outline.effectColor = Color::Hex(0x00ff00);
    outline.width = 4;
    renderer->Render(scene);
    EXPECT_TRUE(Near(AtCanvas(200, 200), kRed));
    EXPECT_TRUE(Near(AtCanvas(120, 120), {128, 0, 128, 255}, 8));  // child after parent, half alpha
    EXPECT_TRUE(Near(AtCanvas(98, 200), kGreen));
    EXPECT_TRUE(Near(AtCanvas(200, 302), kGreen));

    outline.SetEnabled(false);
    renderer->Render(scene);
    EXPECT_TRUE(Near(AtCanvas(98, 200), ToRgba(kBackground)));
}

TEST_F(RenderFixture, ScreenCanvasesBySortingOrderAfterTheWorld) {
    MakeCamera();
    auto& top = MakeCanvas();
    top.GetComponent<Canvas>()->sortingOrder = 5;
    MakePanel(top, "green", 0, 0, 540, 960, Color::Hex(0x00ff00));
    auto& under = MakeCanvas();
    MakePanel(under, "blue", 0, 0, 540, 960, Color::Hex(0x0000ff));
    auto& sprite = MakeSprite("red", kRed, 100, 100, {0, 0, 0});
    sprite.sortingOrder = 100;  // world sorting never lifts a sprite over screen UI
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kGreen));
    top.SetActive(false);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 0, 255, 255}));
    under.GetComponent<Canvas>()->SetEnabled(false);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kRed));
}

// A canvas group fades its whole subtree by its alpha, on top of each graphic's own; at 0 it
// draws nothing, and its own and its children's colours are left as they were.
TEST_F(RenderFixture, CanvasGroupFadesItsSubtree) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    Image& parent = MakePanel(canvas, "parent", 0, 0, 200, 200, Color::Hex(0xff0000));
    auto& group = parent.gameObject().AddComponent<CanvasGroup>();
    auto& child = scene.CreateObject("child", &parent.gameObject());
    child.AddComponent<RectTransform>().Anchor({0, 0}, {100, 0}, {100, 100}, {0, 0});
    child.AddComponent<Image>().color = Color(0, 1, 0, 0.5f);
    MakePanel(canvas, "beside", 300, 0, 100, 100, Color::Hex(0x0000ff));
    const Rgba bg = ToRgba(kBackground);
    auto mix = [&](Rgba over, Rgba under, float a) {
        return Rgba{int(std::lround(over.r * a + under.r * (1 - a))), int(std::lround(over.g * a + under.g * (1 - a))),
                    int(std::lround(over.b * a + under.b * (1 - a))), 255};
    };
    for (float alpha : {1.0f, 0.5f, 0.0f}) {
        group.alpha = alpha;
        renderer->Render(scene);
        SCOPED_TRACE("group alpha " + std::to_string(alpha));
        Rgba parentPixel = mix(kRed, bg, alpha);
        EXPECT_TRUE(Near(At(50, 910), parentPixel));
        EXPECT_TRUE(Near(At(150, 910), mix(kGreen, parentPixel, 0.5f * alpha)));
        EXPECT_TRUE(Near(At(350, 910), {0, 0, 255, 255})) << "outside the group nothing fades";
    }
    EXPECT_FLOAT_EQ(parent.color.a, 1);
    EXPECT_FLOAT_EQ(child.GetComponent<Image>()->color.a, 0.5f);
}

// A world canvas marked to draw over the screen draws after the screen canvases (a popup over
// the HUD); unmarked, the same canvas stays under them.
TEST_F(RenderFixture, WorldCanvasOverTheScreen) {
    MakeCamera();
    auto& screen = MakeCanvas();
    MakePanel(screen, "hud", 0, 0, 540, 960, Color::Hex(0x0000ff));
    auto& label = scene.CreateObject("label");
    auto& cv = label.AddComponent<Canvas>();
    cv.mode = Canvas::Mode::World;
    label.AddComponent<RectTransform>().sizeDelta = {100, 100};
    auto& fill = scene.CreateObject("fill", &label);
    fill.AddComponent<RectTransform>().Stretch();
    fill.AddComponent<Image>().color = Color::Hex(0xff0000);
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), {0, 0, 255, 255}));
    cv.overScreen = true;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270, 480), kRed));
    EXPECT_TRUE(Near(At(100, 100), {0, 0, 255, 255})) << "only where the label is";
}

TEST_F(RenderFixture, WorldCanvasSortsWithSprites) {
    MakeCamera();
    auto& label = scene.CreateObject("label");
    label.localPosition = {1, 0, 0};
    auto& cv = label.AddComponent<Canvas>();
    cv.mode = Canvas::Mode::World;
    label.AddComponent<RectTransform>().sizeDelta = {100, 100};  // one world unit at 0.01
    auto& fill = scene.CreateObject("fill", &label);
    fill.AddComponent<RectTransform>().Stretch();
    fill.AddComponent<Image>().color = Color::Hex(0x00ff00);
    auto& red = MakeSprite("red", kRed, 100, 100, {1, 0, 0});
    red.sortingOrder = 1;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270 + 96, 480), kRed));
    EXPECT_TRUE(Near(At(270 + 96 - 40, 480 - 40), kRed));
    cv.sortingOrder = 2;
    renderer->Render(scene);
    EXPECT_TRUE(Near(At(270 + 96, 480), kGreen));
    EXPECT_TRUE(Near(At(270 + 96 + 60, 480), ToRgba(kBackground)));
}

TEST_F(RenderFixture, SliderFillFollowsTheValue) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& bar = scene.CreateObject("bar", &canvas);
    bar.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {500, 40}, {0, 0});
    auto& slider = bar.AddComponent<Slider>();
    auto& fill = scene.CreateObject("fill", &bar);
    fill.AddComponent<RectTransform>().Stretch();
    fill.AddComponent<Image>().color = Color::Hex(0xff0000);
    slider.fillRect = Ref<GameObject>(&fill);
    slider.SetValue(0.25f);
    slider.maxValue = 0.5f;  // changed after the value: the renderer refreshes the fill
    renderer->Render(scene);
    EXPECT_TRUE(Near(AtCanvas(240, 20), kRed));
    EXPECT_TRUE(Near(AtCanvas(260, 20), ToRgba(kBackground)));
}

// The frame a renderer draws of a scene, byte for byte.
std::vector<uint8_t> FrameOf(Renderer& r, Scene& scene) {
    r.Render(scene);
    SDL_Surface* f = r.CaptureFrame();
    return std::vector<uint8_t>(static_cast<uint8_t*>(f->pixels), static_cast<uint8_t*>(f->pixels) + f->h * f->pitch);
}

// A text on a line of its own: (size, bold, outline width) over the canvas row y.
Text& AddLine(Scene& scene, GameObject& canvas, float y, int size, bool bold, int outline, const std::string& text) {
    auto& g = scene.CreateObject(text, &canvas);
    g.AddComponent<RectTransform>().Anchor({0, 0}, {0, y}, {540, 110}, {0, 0});
    auto& t = g.AddComponent<Text>();
    t.text = text;
    t.fontSize = size;
    t.bold = bold;
    if (outline > 0) {
        t.outlineColor = Color::Black();
        t.outlineWidth = float(outline);
    }
    return t;
}

TEST_F(RenderFixture, TextIsRasterizedOnceAndReused) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& label = scene.CreateObject("label", &canvas);
    label.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 200}, {0, 0});
    auto& text = label.AddComponent<Text>();
    text.text = "SCORE 42";
    text.fontSize = 60;
    text.color = Color::Hex(0xffffff);
    auto& twin = scene.CreateObject("twin", &canvas);
    twin.AddComponent<RectTransform>().Anchor({0, 0}, {0, 400}, {540, 200}, {0, 0});
    auto& twinText = twin.AddComponent<Text>();  // same text, size and weight: one raster serves both
    twinText.text = text.text;
    twinText.fontSize = text.fontSize;

    for (int i = 0; i < 5; ++i) renderer->Render(scene);
    EXPECT_EQ(renderer->textRasterizations(), 1);

    // Glyph pixels are white, in the middle band of the rect, nowhere near its top.
    SDL_Surface* f = renderer->CaptureFrame();
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 540; ++x) {
            Rgba p = PixelAt(f, x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200)
                (y > 760 - 20 || (y > 360 - 20 && y < 560 + 20) ? lit : litOutside)++;
        }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(litOutside, 0);

    text.color = Color::Hex(0xff0000);  // a colour change is a tint, not a new raster
    renderer->Render(scene);
    EXPECT_EQ(renderer->textRasterizations(), 1);
    for (float s : {1.1f, 1.3f, 0.9f}) {  // neither is a scale animation
        label.localScale = {s, s, 1};
        renderer->Render(scene);
    }
    EXPECT_EQ(renderer->textRasterizations(), 1);
    text.text = "SCORE 43";
    text.outlineColor = Color::Black();
    text.outlineWidth = 2;
    renderer->Render(scene);
    renderer->Render(scene);
    EXPECT_EQ(renderer->textRasterizations(), 2);
}

// A screen that comes back (the title after a round, a dialog shown again) finds its texts made;
// a stream of new texts (a counting score) still leaves the cache bounded.
TEST_F(RenderFixture, TextsOfAScreenShownAgainAreNotMadeAgainAndNewOnesKeepTheCacheBounded) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& title = scene.CreateObject("title", &canvas);
    title.AddComponent<RectTransform>().Anchor({0, 0}, {0, 600}, {540, 200}, {0, 0});
    auto& titleText = title.AddComponent<Text>();
    titleText.text = "ZESTORAMA";
    titleText.fontSize = 66;
    auto& counter = scene.CreateObject("counter", &canvas);
    counter.AddComponent<RectTransform>().Anchor({0, 0}, {0, 100}, {540, 200}, {0, 0});
    auto& count = counter.AddComponent<Text>();
    count.fontSize = 60;

    const auto withTitle = FrameOf(*renderer, scene);
    const long long titleMade = renderer->textRasterizations();
    title.SetActive(false);  // away for ten seconds of play
    for (int i = 0; i < 600; ++i) renderer->Render(scene);
    title.SetActive(true);
    EXPECT_TRUE(FrameOf(*renderer, scene) == withTitle) << "the title came back changed";
    EXPECT_EQ(renderer->textRasterizations(), titleMade) << "the title was made again";

    title.SetActive(false);
    for (int i = 0; i < 2000; ++i) {  // a new number every frame, each big enough to count
        count.text = "SCORE " + std::to_string(100000 + i);
        renderer->Render(scene);
    }
    EXPECT_LT(renderer->textCacheSize(), 1000u);
    count.text = "SCORE 100000";  // long gone from the screen: made again
    const long long before = renderer->textRasterizations();
    renderer->Render(scene);
    EXPECT_EQ(renderer->textRasterizations(), before + 1);
}

// A text not drawn for a while is packed on a worker to be put away. Shown again at any point
// of that (queued, being packed, packed and put away), it is drawn as before and not made again.
TEST_F(RenderFixture, ATextShownAgainWhileItIsBeingPutAwayIsNotMadeAgain) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    Text& title = AddLine(scene, canvas, 300, 48, true, 3, "ZESTORAMA");
    const auto shown = FrameOf(*renderer, scene);
    ASSERT_EQ(renderer->textRasterizations(), 1);
    for (int away = 50; away <= 140; away += 7) {  // lands in every part of the cache's rounds
        SCOPED_TRACE(away);
        title.gameObject().SetActive(false);
        for (int i = 0; i < away; ++i) renderer->Render(scene);
        title.gameObject().SetActive(true);
        EXPECT_TRUE(FrameOf(*renderer, scene) == shown);
        EXPECT_EQ(renderer->textRasterizations(), 1) << "made again";
        for (int i = 0; i < 3; ++i) renderer->Render(scene);
    }
}

// Pictures made ready on the workers ahead of the first frame draw as those made when first
// drawn, each handed over once.
TEST_F(RenderFixture, PicturesMadeAheadDrawTheSamePixels) {
    MakeCamera();
    std::vector<SpriteRef> sprites;
    sprites.push_back(MakeSprite("red", kRed, 100, 60, {-1, 1, 0}).sprite);
    SpriteRenderer& turned = MakeSprite("green", Rgba{0, 200, 40, 160}, 80, 120, {1, -1, 0});
    turned.gameObject().localEuler.z = 30;
    sprites.push_back(turned.sprite);
    sprites.push_back(turned.sprite);  // the same sprite twice: one picture
    renderer->Render(scene);
    SDL_Surface* f = renderer->CaptureFrame();
    const std::vector<uint8_t> drawn(static_cast<uint8_t*>(f->pixels),
                                     static_cast<uint8_t*>(f->pixels) + f->h * f->pitch);

    Renderer ahead;
    Renderer::Options o;
    o.headless = true;
    ASSERT_TRUE(ahead.Init(o));
    EXPECT_EQ(ahead.PreparePictures(sprites), 2u);
    EXPECT_EQ(ahead.PreparePictures(sprites), 0u) << "handed over twice";
    background::WaitIdle();
    ahead.Render(scene);
    SDL_Surface* g = ahead.CaptureFrame();
    EXPECT_TRUE(std::vector<uint8_t>(static_cast<uint8_t*>(g->pixels),
                                     static_cast<uint8_t*>(g->pixels) + g->h * g->pitch) == drawn);
}

// Texts handed to the workers ahead of their showing (shown now, or on a hidden panel) draw
// exactly the pixels of texts made when first drawn, and cost the frames no raster of their own.
TEST_F(RenderFixture, TextsMadeAheadDrawTheSamePixelsAndAreNotMadeAgain) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& title = scene.CreateObject("title", &canvas);
    title.AddComponent<RectTransform>().Anchor({0, 0}, {0, 700}, {540, 200}, {0, 0});
    auto& titleText = title.AddComponent<Text>();
    titleText.text = "ZESTORAMA";
    titleText.fontSize = 64;
    titleText.bold = true;
    titleText.color = Color::Hex(0xffd040);
    titleText.outlineColor = Color::Black();
    titleText.outlineWidth = 3;
    auto& panel = scene.CreateObject("panel", &canvas);
    panel.AddComponent<RectTransform>().Anchor({0, 0}, {20, 200}, {500, 300}, {0, 0});
    auto& panelText = panel.AddComponent<Text>();
    panelText.text = "Fresh! The next level\nhas new surprises.";
    panelText.fontSize = 30;
    panelText.align = Text::Align::Left;
    panelText.color = Color::Hex(0x203050);
    panel.SetActive(false);

    // What the frames look like with every text made on the spot, the panel hidden, then shown.
    auto frameOf = [&](Renderer& r) {
        r.Render(scene);
        SDL_Surface* f = r.CaptureFrame();
        return std::vector<uint8_t>(static_cast<uint8_t*>(f->pixels),
                                    static_cast<uint8_t*>(f->pixels) + f->h * f->pitch);
    };
    const auto titleOnly = frameOf(*renderer);
    panel.SetActive(true);
    const auto withPanel = frameOf(*renderer);
    ASSERT_EQ(renderer->textRasterizations(), 2);
    panel.SetActive(false);

    Renderer ahead;
    Renderer::Options o;
    o.headless = true;
    ASSERT_TRUE(ahead.Init(o));
    EXPECT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Shown), 1u);
    EXPECT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Hidden), 1u);
    EXPECT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Hidden), 0u) << "handed over twice";
    background::WaitIdle();
    EXPECT_TRUE(frameOf(ahead) == titleOnly);
    EXPECT_EQ(ahead.textRasterizations(), 2) << "both were made by the workers, and only there";
    panel.SetActive(true);
    EXPECT_TRUE(frameOf(ahead) == withPanel);
    EXPECT_EQ(ahead.textRasterizations(), 2);

    // Long away and dropped from the drawing cache, what was handed over comes back without a
    // raster; a text never handed over is made on the spot.
    panel.SetActive(false);
    for (int i = 0; i < 2000; ++i) {
        titleText.text = "SCORE " + std::to_string(100000 + i);  // new texts push the old ones out
        ahead.Render(scene);
    }
    titleText.text = "ZESTORAMA";
    const long long made = ahead.textRasterizations();
    EXPECT_TRUE(frameOf(ahead) == titleOnly);
    panel.SetActive(true);
    EXPECT_TRUE(frameOf(ahead) == withPanel);
    EXPECT_EQ(ahead.textRasterizations(), made) << "a text handed over was made again";
    titleText.text = "SCORE 100000";
    ahead.Render(scene);
    EXPECT_EQ(ahead.textRasterizations(), made + 1);
}

// However many sizes are drawn, a few faces of each weight draw them all, and a face that drew
// other sizes and outlines before draws a text exactly as a face opened for it.
TEST_F(RenderFixture, AFewFacesDrawEverySizeAsAFaceOfThatSize) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    std::vector<GameObject*> others;
    auto drawSizes = [&](std::initializer_list<int> sizes) {
        float y = 0;
        for (int size : sizes)
            for (bool bold : {false, true}) {
                const std::string text = (bold ? "Bold " : "Text ") + std::to_string(size);
                others.push_back(&AddLine(scene, canvas, y, size, bold, size % 3, text).gameObject());
                y = y > 800 ? 0 : y + 90;
            }
        renderer->Render(scene);
        return renderer->openFontFaces();
    };
    const int faces = drawSizes({14, 18, 22, 27, 33, 40, 48, 57});
    EXPECT_LT(faces, 2 * 8) << "a face for every size";
    EXPECT_EQ(drawSizes({16, 20, 25, 30, 36, 44, 52, 68}), faces) << "more sizes opened more faces";

    struct Line {
        int size;
        bool bold;
        int outline;
        const char* text;
    };
    for (const Line& l :
         {Line{33, true, 3, "ZESTORAMA"}, Line{61, false, 0, "SCORE 4207"}, Line{19, true, 1, "Fresh!\nAgain"}}) {
        for (GameObject* o : others) o->SetActive(false);
        GameObject& target = AddLine(scene, canvas, 600, l.size, l.bold, l.outline, l.text).gameObject();
        const auto changedOver = FrameOf(*renderer, scene);
        Renderer fresh;  // opens its faces for the text
        Renderer::Options o;
        o.headless = true;
        ASSERT_TRUE(fresh.Init(o));
        EXPECT_TRUE(FrameOf(fresh, scene) == changedOver) << l.text;
        target.SetActive(false);
        for (GameObject* o : others) o->SetActive(true);
        renderer->Render(scene);
    }
    EXPECT_EQ(renderer->openFontFaces(), faces);
}

// The workers' faces are open only while texts are with them: once every text handed over is
// taken they close (but for one set that a frame thread without faces of its own keeps), and
// texts handed over later are made there again, with the same pixels.
TEST_F(RenderFixture, TheWorkersLetTheirFacesGoOnceTheirTextsAreTaken) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    std::vector<Text*> lines;
    float y = 20;
    for (int size : {20, 28, 36, 52})
        for (bool bold : {false, true}) {
            lines.push_back(&AddLine(scene, canvas, y, size, bold, bold ? 2 : 0, "Text " + std::to_string(size)));
            y += 110;
        }
    const auto drawnHere = FrameOf(*renderer, scene);
    Renderer::Options o;
    o.headless = true;

    {  // A frame thread with no faces yet keeps one worker's set.
        Renderer ahead;
        ASSERT_TRUE(ahead.Init(o));
        ASSERT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Shown), lines.size());
        background::WaitIdle();
        EXPECT_LE(ahead.openFontFaces(), 2 * background::WorkerCount()) << "one face per weight for each worker";
        EXPECT_TRUE(FrameOf(ahead, scene) == drawnHere);
        EXPECT_EQ(ahead.textRasterizations(), (long long)lines.size()) << "made on the workers only";
        EXPECT_GE(ahead.openFontFaces(), 1) << "the frame thread kept no faces";
        EXPECT_LE(ahead.openFontFaces(), 2) << "the workers' faces are still open";
    }

    // A frame thread with faces of its own (it drew the first line itself) keeps none of theirs.
    for (Text* t : lines) t->gameObject().SetActive(t == lines[0]);
    Renderer ahead;
    ASSERT_TRUE(ahead.Init(o));
    ahead.Render(scene);
    ASSERT_EQ(ahead.openFontFaces(), 1);
    for (Text* t : lines) t->gameObject().SetActive(true);
    ASSERT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Shown), lines.size() - 1);
    background::WaitIdle();
    EXPECT_GE(ahead.openFontFaces(), 2);
    EXPECT_TRUE(FrameOf(ahead, scene) == drawnHere);
    EXPECT_EQ(ahead.textRasterizations(), (long long)lines.size());
    EXPECT_EQ(ahead.openFontFaces(), 1) << "the workers' faces are still open";

    // New texts handed over later.
    lines[1]->text = "Another";
    lines[6]->text = "And one more";
    const auto changedHere = FrameOf(*renderer, scene);
    ASSERT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Shown), 2u);
    background::WaitIdle();
    EXPECT_GE(ahead.openFontFaces(), 2);
    EXPECT_TRUE(FrameOf(ahead, scene) == changedHere);
    EXPECT_EQ(ahead.textRasterizations(), (long long)lines.size() + 2);
    EXPECT_EQ(ahead.openFontFaces(), 1);
}

// A counter's values are laid out from glyphs the workers made, with the pixels the font library
// gives each value: ahead when the scene's texts are prepared, else from the second number at
// that size on. Values shown once leave the cache again.
TEST_F(RenderFixture, ACounterCountsFromGlyphsWithTheFontLibrarysPixels) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    AddLine(scene, canvas, 100, 30, true, 0, "SCORE");
    Text& count = AddLine(scene, canvas, 400, 50, true, 4, "0");
    Renderer::Options o;
    o.headless = true;
    const std::vector<std::string> values = {"7", "42", "+250", "1234567890", "0:59"};
    std::vector<std::vector<uint8_t>> rasterized;  // each the first number a renderer makes: the library's
    for (const std::string& v : values) {
        Renderer fresh;
        ASSERT_TRUE(fresh.Init(o));
        count.text = v;
        rasterized.push_back(FrameOf(fresh, scene));
        ASSERT_EQ(fresh.textRasterizations(), 2) << v;
        ASSERT_EQ(fresh.textsComposed(), 0) << v;
    }

    Renderer ahead;
    ASSERT_TRUE(ahead.Init(o));
    count.text = "0";
    ASSERT_EQ(ahead.PrepareTexts(scene, Renderer::Showing::Shown), 2u);
    ahead.Render(scene);  // the first frame asks for the glyphs
    background::WaitIdle();
    const long long made = ahead.textRasterizations();
    for (size_t i = 0; i < values.size(); ++i) {
        count.text = values[i];
        EXPECT_TRUE(FrameOf(ahead, scene) == rasterized[i]) << values[i];
    }
    EXPECT_EQ(ahead.textRasterizations(), made) << "a value was rasterized";
    EXPECT_EQ(ahead.textsComposed(), (long long)values.size());

    // Unprepared, the first number is rasterized and the glyphs asked for on the way.
    count.text = "5";
    renderer->Render(scene);
    background::WaitIdle();
    const long long first = renderer->textRasterizations();
    for (int i = 0; i < 2000; ++i) {
        count.text = std::to_string(i);
        renderer->Render(scene);
    }
    count.text = values[1];
    EXPECT_TRUE(FrameOf(*renderer, scene) == rasterized[1]);
    EXPECT_EQ(renderer->textRasterizations(), first) << "a value was rasterized";
    EXPECT_LT(renderer->textCacheSize(), 100u) << "values long gone are still kept";
}

// Through textures too, a number laid out from glyphs draws as the one the font library made.
TEST_F(RenderFixture, OnATextureRendererANumberLaidOutDrawsAsRasterized) {
    Renderer fresh, window;
    if (!StartOnTextures(fresh) || !StartOnTextures(window)) GTEST_SKIP() << "no window can be made here";
    MakeCamera();
    auto& canvas = MakeCanvas();
    Text& count = AddLine(scene, canvas, 400, 61, true, 3, "1250");
    const auto rasterized = FrameOf(fresh, scene);
    ASSERT_EQ(fresh.textsComposed(), 0);
    count.text = "0";
    window.PrepareTexts(scene, Renderer::Showing::Shown);
    window.Render(scene);
    background::WaitIdle();
    count.text = "1250";
    EXPECT_TRUE(FrameOf(window, scene) == rasterized);
    EXPECT_EQ(window.textsComposed(), 1);
}

// Drawn through textures the text pictures keep no pixels, yet texts away for long (made ahead
// or by the frame) come back without a raster, drawn as before.
TEST_F(RenderFixture, OnATextureRendererTextsAwayComeBackWithoutARaster) {
    Renderer window;
    if (!StartOnTextures(window)) GTEST_SKIP() << "no window can be made with this video driver";
    MakeCamera();
    auto& canvas = MakeCanvas();
    Text& ahead = AddLine(scene, canvas, 700, 48, true, 3, "ZESTORAMA");
    ASSERT_EQ(window.PrepareTexts(scene, Renderer::Showing::Shown), 1u);
    background::WaitIdle();
    Text& here = AddLine(scene, canvas, 300, 30, false, 0, "made on the spot");
    const auto shown = FrameOf(window, scene);
    ASSERT_EQ(window.textRasterizations(), 2);

    ahead.gameObject().SetActive(false);
    here.gameObject().SetActive(false);
    for (int i = 0; i < 300; ++i) window.Render(scene);  // long past the time texts are kept drawable
    ahead.gameObject().SetActive(true);
    here.gameObject().SetActive(true);
    EXPECT_TRUE(FrameOf(window, scene) == shown);
    EXPECT_EQ(window.textRasterizations(), 2) << "a text was made again";
}

TEST_F(RenderFixture, TextAlignmentAndLines) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& label = scene.CreateObject("label", &canvas);
    label.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 400}, {0, 0});
    auto& text = label.AddComponent<Text>();
    text.text = "W";
    text.fontSize = 80;
    auto litColumns = [&](int& minX, int& maxX, int& minY, int& maxY) {
        renderer->Render(scene);
        SDL_Surface* f = renderer->CaptureFrame();
        minX = 540, maxX = -1, minY = 960, maxY = -1;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 540; ++x)
                if (PixelAt(f, x, y).r > 200)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                    maxY = std::max(maxY, y);
    };
    int x0, x1, y0, y1;
    text.align = Text::Align::Left;
    litColumns(x0, x1, y0, y1);
    EXPECT_LT(x0, 20);
    EXPECT_NEAR((y0 + y1) / 2.0, 960 - 200, 20);  // vertically centred in its rect
    text.align = Text::Align::Right;
    litColumns(x0, x1, y0, y1);
    EXPECT_GT(x1, 520);
    text.align = Text::Align::Center;
    litColumns(x0, x1, y0, y1);
    EXPECT_NEAR((x0 + x1) / 2.0, 270, 6);
    int oneLine = y1 - y0;
    text.text = "W\nW";
    litColumns(x0, x1, y0, y1);
    EXPECT_GT(y1 - y0, 2 * oneLine);
}

// A long line in a narrow rect: without fitting it runs past the rect's end; fitted it stays
// inside, shrunk evenly (lower too), and a line that fits is left at its own size.
TEST_F(RenderFixture, AFittedTextShrinksIntoItsRect) {
    MakeCamera();
    auto& canvas = MakeCanvas();
    auto& label = scene.CreateObject("label", &canvas);
    label.AddComponent<RectTransform>().Anchor({0, 0}, {100, 400}, {160, 60}, {0, 0});
    auto& text = label.AddComponent<Text>();
    text.align = Text::Align::Left;
    text.fontSize = 30;
    auto lit = [&](int& minX, int& maxX, int& height) {
        renderer->Render(scene);
        SDL_Surface* f = renderer->CaptureFrame();
        minX = 540, maxX = -1;
        int minY = 960, maxY = -1;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 540; ++x)
                if (PixelAt(f, x, y).r > 200)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                    maxY = std::max(maxY, y);
        height = maxY - minY;
    };
    int x0, x1, tall, shrunk;
    text.text = "WWWWWWWWWWWW";
    lit(x0, x1, tall);
    EXPECT_GT(x1, 262) << "the unfitted line runs past its rect";
    text.fitWidth = true;
    lit(x0, x1, shrunk);
    EXPECT_GE(x0, 99);
    EXPECT_LE(x1, 261);
    EXPECT_LT(shrunk, tall) << "shrunk evenly, not squeezed";
    int shortTall, shortFitted;
    text.text = "WW";
    text.fitWidth = false;
    lit(x0, x1, shortTall);
    text.fitWidth = true;
    lit(x0, x1, shortFitted);
    EXPECT_EQ(shortFitted, shortTall);
}

TEST_F(RenderFixture, PngRoundTrip) {
    MakeCamera();
    MakeSprite("red", kRed, 100, 100, {1, 2, 0});
    auto& canvas = MakeCanvas();
    MakePanel(canvas, "p", 10, 10, 100, 50, Color(0.2f, 0.8f, 0.4f, 0.7f));
    renderer->Render(scene);
    auto path = (std::filesystem::temp_directory_path() / "zest_render_roundtrip.png").string();
    ASSERT_TRUE(renderer->SavePNG(path));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* frame = renderer->CaptureFrame();
    ASSERT_EQ(loaded->w, frame->w);
    ASSERT_EQ(loaded->h, frame->h);
    int differing = 0;
    for (int y = 0; y < frame->h; y += 3)
        for (int x = 0; x < frame->w; x += 3)
            if (!Near(PixelAt(loaded, x, y), PixelAt(frame, x, y), 0)) ++differing;
    EXPECT_EQ(differing, 0);
    SDL_FreeSurface(loaded);
    std::filesystem::remove(path);

    EXPECT_FALSE(renderer->SavePNG("/nonexistent-dir/x.png"));
}

TEST(Renderer, SavingBeforeAnyFrameFails) {
    Renderer r;
    Renderer::Options o;
    o.headless = true;
    ASSERT_TRUE(r.Init(o));
    EXPECT_EQ(r.CaptureFrame(), nullptr);
    EXPECT_FALSE(r.SavePNG("never.png"));
}

TEST(Renderer, WindowModeWorksOnTheDummyDriver) {
    Renderer r;
    Renderer::Options o;
    o.width = 270;
    o.height = 480;
    ASSERT_TRUE(r.Init(o));
    ASSERT_NE(r.window(), nullptr);
    EXPECT_FALSE(r.headless());
    Scene scene;
    auto& cam = scene.CreateObject("cam");
    cam.AddComponent<Camera>().backgroundColor = Color::Hex(0x00ff00);
    r.Render(scene);
    SDL_Surface* f = r.CaptureFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(Near(PixelAt(f, 135, 240), kGreen));
    Vec2 c = r.WindowToCanvas(135, 240);
    EXPECT_NEAR(c.x, 270, 1);
    EXPECT_NEAR(c.y, 480, 1);
}

}  // namespace
