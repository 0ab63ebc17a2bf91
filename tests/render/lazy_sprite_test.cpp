// Sprites are read at load and rasterized when first drawn: what is never on screen costs no
// raster, and what is drawn looks exactly as the eager loader made it.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_data.h"
#include "engine/ui/ui.h"
#include "pixels.h"

using namespace zest;

namespace {

const char* kBadge = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="30" viewBox="0 0 48 30">
  <circle cx="15" cy="15" r="13" fill="#e0a020"/>
  <rect x="26" y="4" width="20" height="22" rx="4" fill="#3070d0" fill-opacity="0.6"/>
</svg>)";

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Owned = std::unique_ptr<SDL_Surface, SurfaceFree>;

// What the loader made before it was lazy: a raster at the drawing's own size, and for another
// scale a second raster at the rounded scaled size; RGBA32 either way.
Owned EagerRaster(const std::string& path, float scale) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto raster = [&](int w, int h) {
        SDL_RWops* rw = SDL_RWFromConstMem(text.data(), int(text.size()));
        Owned s(IMG_LoadSizedSVG_RW(rw, w, h));
        SDL_RWclose(rw);
        return s;
    };
    Owned out = raster(0, 0);
    if (out && std::fabs(scale - 1.f) >= 1e-4f)
        out = raster(std::max(1, int(std::lround(out->w * scale))), std::max(1, int(std::lround(out->h * scale))));
    if (out && out->format->format != SDL_PIXELFORMAT_RGBA32)
        out.reset(SDL_ConvertSurfaceFormat(out.get(), SDL_PIXELFORMAT_RGBA32, 0));
    return out;
}

bool SamePixels(SDL_Surface* a, SDL_Surface* b) {
    if (!a || !b || a->w != b->w || a->h != b->h || a->format->format != b->format->format) return false;
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(static_cast<uint8_t*>(a->pixels) + y * a->pitch,
                        static_cast<uint8_t*>(b->pixels) + y * b->pitch, size_t(a->w) * 4) != 0)
            return false;
    return true;
}

class LazySprites : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zest_lazy_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir / "sprites");
        Write("badge", kBadge);
        previous = Sprites::AssetDir();
        Sprites::SetAssetDir(dir.string());
    }
    void TearDown() override {
        Sprites::SetAssetDir(previous);
        Sprites::Clear();
        std::filesystem::remove_all(dir);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / "sprites" / (name + ".svg")) << text;
    }
    std::string Path(const std::string& name) const { return (dir / "sprites" / (name + ".svg")).string(); }
    static bool StartHeadless(Renderer& renderer) {
        Renderer::Options o;
        o.headless = true;
        return renderer.Init(o);
    }
    static void AddMainCamera(Scene& scene) {
        auto& cam = scene.CreateObject("Main Camera");
        cam.tag = "MainCamera";
        cam.AddComponent<Camera>();
    }
    std::filesystem::path dir;
    std::string previous;
};

TEST_F(LazySprites, SizeIsKnownBeforeAndPixelsMatchTheEagerLoaderAfter) {
    for (float scale : {1.f, 2.5f, 0.5f}) {
        SCOPED_TRACE(scale);
        SpriteRef s = Sprites::Get("badge", scale);
        Owned eager = EagerRaster(Path("badge"), scale);
        ASSERT_TRUE(eager);
        EXPECT_EQ(s->pixelWidth(), eager->w);
        EXPECT_EQ(s->pixelHeight(), eager->h);
        EXPECT_FLOAT_EQ(s->worldWidth(), eager->w / 100.f);
        EXPECT_FALSE(s->isRasterized()) << "asking for the size does not rasterize";
        EXPECT_TRUE(SamePixels(s->surface(), eager.get()));
        EXPECT_TRUE(s->isRasterized());
        EXPECT_EQ(s->surface(), s->surface()) << "rasterized once";
    }
}

// Handed to the workers, every loaded picture gets the pixels the frame thread would have made,
// and a frame asking while a worker is on a picture gets that same picture, made once.
TEST_F(LazySprites, WorkersMakeTheSamePixelsTheFrameWould) {
    std::vector<SpriteRef> sprites;
    for (float scale : {1.f, 2.5f, 0.5f, 3.f}) sprites.push_back(Sprites::Get("badge", scale));
    Sprites::RasterizeInBackground({sprites[3]});
    SDL_Surface* asked = sprites[0]->surface();  // the frame thread, racing the workers
    background::WaitIdle();
    EXPECT_EQ(asked, sprites[0]->surface());
    const float scales[] = {1.f, 2.5f, 0.5f, 3.f};
    for (size_t i = 0; i < sprites.size(); ++i) {
        SCOPED_TRACE(scales[i]);
        EXPECT_TRUE(sprites[i]->isRasterized());
        Owned eager = EagerRaster(Path("badge"), scales[i]);
        EXPECT_TRUE(SamePixels(sprites[i]->surface(), eager.get()));
    }

    SpriteRef late = Sprites::Get("badge", 4.f);
    Sprites::RasterizeInBackground();  // loaded since the last call: queued too
    background::WaitIdle();
    EXPECT_TRUE(late->isRasterized());
}

// Only plain pixel sizes are read from the header; anything else is measured by the
// rasterizer at load, so the size is always the one SDL_image gives.
TEST_F(LazySprites, HeadersThatAreNotPlainPixelsAreMeasuredAtLoad) {
    struct Case {
        const char* header;
        bool lazy;
    } cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)", true},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" height='20px' width='40px'>)", true},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" stroke-width="3" width = "40" height="20">)", true},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="40.5" height="20">)", false},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="99999">)", false},  // past any sane size
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="1cm" height="20">)", false},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20">)", false},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100%" height="100%" viewBox="0 0 40 20">)", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::string name = "head" + std::to_string(n++);
        Write(name, std::string(c.header) + R"(<rect x="2" y="2" width="30" height="12" fill="#ff0000"/></svg>)");
        SpriteRef s = Sprites::Get(name);
        EXPECT_EQ(s->isRasterized(), !c.lazy);
        Owned eager = EagerRaster(Path(name), 1);
        ASSERT_TRUE(eager);
        EXPECT_EQ(s->pixelWidth(), eager->w);
        EXPECT_EQ(s->pixelHeight(), eager->h);
        EXPECT_TRUE(SamePixels(s->surface(), eager.get()));
        EXPECT_FALSE(s->isPlaceholder());
    }
}

// A world and a screen canvas with sprites in view, out of view, hidden and transparent:
// after a frame only the ones that reached the screen have pixels.
TEST_F(LazySprites, OnlyWhatIsDrawnIsRasterized) {
    Renderer renderer;
    ASSERT_TRUE(StartHeadless(renderer));
    Scene scene;
    AddMainCamera(scene);

    struct World {
        const char* name;
        Vec3 at;
        bool active;
        float alpha;
        bool drawn;
    } world[] = {
        {"in_view", {0, 0, 0}, true, 1, true},
        {"edge", {2.9f, 0, 0}, true, 1, true},  // mostly outside, a sliver inside
        {"off_right", {4, 0, 0}, true, 1, false},
        {"off_below", {0, -6, 0}, true, 1, false},
        {"hidden", {0, 1, 0}, false, 1, false},
        {"clear", {0, 2, 0}, true, 0, false},
    };
    std::vector<SpriteRef> worldSprites;
    for (const World& w : world) {
        Write(w.name, kBadge);
        auto& g = scene.CreateObject(w.name);
        g.localPosition = w.at;
        auto& sr = g.AddComponent<SpriteRenderer>();
        sr.sprite = Sprites::Get(w.name);
        sr.color.a = w.alpha;
        g.SetActive(w.active);
        worldSprites.push_back(sr.sprite);
    }
    auto& canvasObject = scene.CreateObject("Canvas");
    canvasObject.AddComponent<Canvas>();
    canvasObject.AddComponent<RectTransform>();
    struct Ui {
        const char* name;
        Vec2 at;
        bool drawn;
    } ui[] = {{"ui_in", {0, 0}, true}, {"ui_off", {0, 2000}, false}};
    std::vector<SpriteRef> uiSprites;
    for (const Ui& u : ui) {
        Write(u.name, kBadge);
        auto& g = scene.CreateObject(u.name, &canvasObject);
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchoredPosition = u.at;
        rt.sizeDelta = {80, 50};
        g.AddComponent<Image>().sprite = Sprites::Get(u.name);
        uiSprites.push_back(g.GetComponent<Image>()->sprite);
    }
    SpriteRef unused = Sprites::Get("badge");  // loaded, never shown

    scene.Frame(1 / 60.f);
    renderer.Render(scene);
    for (size_t i = 0; i < std::size(world); ++i)
        EXPECT_EQ(worldSprites[i]->isRasterized(), world[i].drawn) << world[i].name;
    for (size_t i = 0; i < std::size(ui); ++i) EXPECT_EQ(uiSprites[i]->isRasterized(), ui[i].drawn) << ui[i].name;
    EXPECT_FALSE(unused->isRasterized());

    // Coming into view is what rasterizes it, and the frame shows it.
    scene.Find("off_right")->localPosition = {0, -3, 0};
    scene.Frame(1 / 60.f);
    renderer.Render(scene);
    EXPECT_TRUE(worldSprites[2]->isRasterized());
    Rgba centre = PixelAt(renderer.CaptureFrame(), 270 - 9, 480 + 3 * 96);
    EXPECT_TRUE(Near(centre, {0xe0, 0xa0, 0x20, 255})) << "the badge's circle is drawn where it now is";
}

// A picture let go of while off screen is made again, the same, when next asked for; one that
// cannot be made again (made in code, or the placeholder of a missing file) keeps its pixels.
TEST_F(LazySprites, AReleasedPictureComesBackTheSameAndOnlyDrawingsLetGo) {
    Owned eager = EagerRaster(Path("badge"), 1);
    ASSERT_TRUE(eager);
    SpriteRef drawing = Sprites::Get("badge");
    ASSERT_TRUE(SamePixels(drawing->surface(), eager.get()));
    EXPECT_TRUE(Sprites::Release(drawing));
    EXPECT_FALSE(drawing->isRasterized());
    EXPECT_TRUE(SamePixels(drawing->surface(), eager.get())) << "made again from the drawing";
    EXPECT_FALSE(drawing->isPlaceholder());

    // Made again from its file: a file gone by then gives the placeholder at the promised size,
    // with the reason in the log.
    std::filesystem::remove(Path("badge"));
    ASSERT_TRUE(Sprites::Release(drawing));
    Log::StartCapture();
    SDL_Surface* gone = drawing->surface();
    auto lines = Log::StopCapture();
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(drawing->isPlaceholder());
    EXPECT_EQ(gone->w, eager->w);
    EXPECT_EQ(gone->h, eager->h);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("sprite badge: SVG raster failed"), std::string::npos) << lines[0].text;

    struct Kept {
        const char* what;
        SpriteRef sprite;
        bool placeholder;
    } kept[] = {
        {"made in code", Sprites::FromSurface("solid", SolidSurface(8, 8, {10, 200, 30, 255})), false},
        {"missing file", Sprites::Get("no_such_picture"), true},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.what);
        SDL_Surface* before = k.sprite->surface();
        ASSERT_NE(before, nullptr);
        EXPECT_TRUE(Sprites::Release(k.sprite));
        EXPECT_TRUE(k.sprite->isRasterized());
        EXPECT_EQ(k.sprite->surface(), before);
        EXPECT_EQ(k.sprite->isPlaceholder(), k.placeholder);
    }
}

// A raster handed to the workers and let go of before one began it is not made after all;
// handed over again, it is.
TEST_F(LazySprites, ReleaseDropsARasterNotYetBegun) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    for (int i = 0; i < background::WorkerCount(); ++i) background::Post([gate] { gate.wait(); });
    SpriteRef s = Sprites::Get("badge");
    Sprites::RasterizeInBackground({s});
    EXPECT_TRUE(Sprites::Release(s)) << "no worker is on it yet";
    open.set_value();
    background::WaitIdle();
    EXPECT_FALSE(s->isRasterized());

    Sprites::RasterizeInBackground({s});
    background::WaitIdle();
    EXPECT_TRUE(s->isRasterized());
}

// Pictures shown only now and then are left out of the sweep over everything loaded and of the
// warm-up; handed over by name, they are made like any other.
TEST_F(LazySprites, OnDemandPicturesWaitUntilHandedOver) {
    Write("backdrop", kBadge);
    SpriteRef everyday = Sprites::Get("badge");
    SpriteRef rare = Sprites::Get("backdrop");
    Sprites::OnDemand(rare);
    Sprites::RasterizeInBackground();
    background::WaitIdle();
    while (Sprites::WarmUpOne()) {
    }
    EXPECT_TRUE(everyday->isRasterized());
    EXPECT_FALSE(rare->isRasterized());

    Sprites::RasterizeInBackground({rare});
    background::WaitIdle();
    EXPECT_TRUE(rare->isRasterized());
}

// The renderer draws a sprite from the sprite's own pixels rather than a copy, and lets go of
// them soon after the sprite has, so a released picture's memory is really freed; shown again,
// it is made again and drawn as before.
TEST_F(LazySprites, TheRendererSharesASpritesPixelsAndLetsGoWithIt) {
    Renderer renderer;
    ASSERT_TRUE(StartHeadless(renderer));
    Scene scene;
    AddMainCamera(scene);
    auto& g = scene.CreateObject("badge");
    auto& sr = g.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get("badge");
    auto frame = [&] {
        scene.Frame(1 / 60.f);
        renderer.Render(scene);
    };
    const Rgba circle{0xe0, 0xa0, 0x20, 255};
    const int x = 270 - 9, y = 480;  // inside the badge's circle at the centre of the view

    frame();
    std::weak_ptr<SDL_Surface> pixels = sr.sprite->data->DrawPixels();
    EXPECT_EQ(pixels.use_count(), 2) << "the sprite's pixels and the renderer's picture are one";
    EXPECT_TRUE(Near(PixelAt(renderer.CaptureFrame(), x, y), circle));

    g.SetActive(false);
    frame();
    ASSERT_TRUE(Sprites::Release(sr.sprite));
    for (int i = 0; i < 61; ++i) frame();  // the renderer looks over its pictures every 60 frames
    EXPECT_TRUE(pixels.expired()) << "freed once both have let go";

    g.SetActive(true);
    frame();
    EXPECT_TRUE(sr.sprite->isRasterized());
    EXPECT_TRUE(Near(PixelAt(renderer.CaptureFrame(), x, y), circle));
}

// Drawn through textures (a GPU, or SDL's own renderer asked for by name) the texture is the
// picture: the sprite lets go of its own pixels once it is made, and the frame still shows it.
TEST_F(LazySprites, OnATextureRendererOnlyTheTextureHoldsThePicture) {
    Renderer renderer;
    if (!StartOnTextures(renderer)) GTEST_SKIP() << "no window can be made with this video driver";
    Scene scene;
    AddMainCamera(scene);
    auto& g = scene.CreateObject("badge");
    auto& sr = g.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get("badge");
    for (int i = 0; i < 61; ++i) {  // past the renderer's look over its pictures
        scene.Frame(1 / 60.f);
        renderer.Render(scene);
    }
    EXPECT_FALSE(sr.sprite->isRasterized()) << "no copy of the pixels beside the texture";
    const int x = renderer.outputWidth() / 2 - 9, y = renderer.outputHeight() / 2;
    EXPECT_TRUE(Near(PixelAt(renderer.CaptureFrame(), x, y), {0xe0, 0xa0, 0x20, 255}));
    Sprites::RasterizeInBackground();
    background::WaitIdle();
    EXPECT_FALSE(sr.sprite->isRasterized()) << "nor made again ahead of need";
}

}  // namespace

// A picture made ahead on the workers is drawn from the sprite's own pixels, as one made at first
// sight is; one made from pixels the sprite has let go of since is not kept (it would hold them
// in memory beside the sprite's new ones for good).
TEST_F(LazySprites, APictureMadeAheadSharesTheSpritesPixelsUnlessTheSpriteLetGoOfThem) {
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go of after the picture was made" : "kept");
        Renderer renderer;
        ASSERT_TRUE(StartHeadless(renderer));
        Scene scene;
        AddMainCamera(scene);
        auto& sr = scene.CreateObject("badge").AddComponent<SpriteRenderer>();
        sr.sprite = Sprites::Get("badge");
        ASSERT_EQ(renderer.PreparePictures({sr.sprite}), 1u);
        background::WaitIdle();
        ASSERT_TRUE(sr.sprite->isRasterized()) << "the job made the sprite's pixels";
        std::weak_ptr<SDL_Surface> madeAhead = sr.sprite->data->DrawPixels();
        if (letGo) {
            ASSERT_TRUE(Sprites::Release(sr.sprite));
        }
        scene.Frame(1 / 60.f);
        renderer.Render(scene);
        EXPECT_EQ(madeAhead.expired(), letGo);
        std::weak_ptr<SDL_Surface> drawn = sr.sprite->data->DrawPixels();
        EXPECT_EQ(drawn.use_count(), 2) << "the sprite's pixels and the renderer's picture are one";
        EXPECT_TRUE(Near(PixelAt(renderer.CaptureFrame(), 270 - 9, 480), Rgba{0xe0, 0xa0, 0x20, 255}));
        Sprites::Clear();
    }
}
