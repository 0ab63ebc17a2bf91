// Software-rendered 540 × 960 frames. The first is a synthetic busy scene: a full-screen
// background, 40 sprites (some turned), 20 UI images and 10 texts; the second is the real play
// scene in mid-game. Texts are cached after the first frame, so both measure the steady-state
// cost of a frame. A frame is drawn only where it differs from the one before, so both scenes
// move between frames as they would on screen (a frozen scene would cost next to nothing).
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "bench/play_state.h"
#include "engine/core/scene.h"
#include "engine/render/glyph_set.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/render/soft_draw.h"
#include "engine/ui/ui.h"

using namespace zest;

namespace {

// With ZEST_BENCH_SHOTS=<folder> each benchmark saves its frame there, to compare pictures
// across renderer changes.
void SaveShot(const Renderer& r, const char* name) {
    if (const char* dir = std::getenv("ZEST_BENCH_SHOTS")) r.SavePNG(std::string(dir) + "/" + name + ".png");
}

SpriteRef Solid(const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    // A transparent corner so blending is exercised as it is for real art.
    SDL_Rect corner{0, 0, w / 4, h / 4};
    SDL_FillRect(s, &corner, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    return Sprites::FromSurface(name, s);
}

std::vector<GameObject*> BuildScene(Scene& scene) {
    std::vector<GameObject*> sprites;
    auto& cam = scene.CreateObject("Main Camera");
    cam.tag = "MainCamera";
    cam.AddComponent<Camera>();

    auto& bg = scene.CreateObject("Background");
    auto& bgr = bg.AddComponent<SpriteRenderer>();
    bgr.sprite = Solid("background", 540, 960, 40, 60, 90);
    bg.localScale = {1.0417f, 1.0417f, 1};  // 5.4 × 9.6 units drawn over the 5.625 × 10 view
    bgr.sortingOrder = -10;

    SpriteRef fruit = Solid("fruit", 90, 90, 230, 120, 40);
    SpriteRef knife = Solid("knife", 30, 140, 210, 210, 220);
    for (int i = 0; i < 40; ++i) {
        auto& g = scene.CreateObject("sprite " + std::to_string(i));
        g.localPosition = {-2.4f + (i % 8) * 0.7f, -4 + (i / 8) * 2.0f, 0};
        if (i % 3 == 0) g.localEuler.z = float(i * 17);
        auto& sr = g.AddComponent<SpriteRenderer>();
        sr.sprite = i % 2 ? fruit : knife;
        sr.color = {1, 1, 1, i % 5 == 0 ? 0.6f : 1.f};
        sprites.push_back(&g);
    }

    auto& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    SpriteRef panel = Solid("panel", 120, 60, 250, 250, 250);
    for (int i = 0; i < 20; ++i) {
        auto& g = scene.CreateObject("image " + std::to_string(i), &canvas);
        g.AddComponent<RectTransform>().Anchor({0, 0}, {20.f + (i % 4) * 130, 40.f + (i / 4) * 180}, {110, 70}, {0, 0});
        auto& img = g.AddComponent<Image>();
        if (i % 2 == 0) img.sprite = panel;
        img.color = {0.9f, 0.8f, 0.3f, 0.9f};
        if (i % 7 == 0) img.fillMethod = Image::Fill::Radial360, img.fillAmount = 0.7f;
    }
    for (int i = 0; i < 10; ++i) {
        auto& g = scene.CreateObject("text " + std::to_string(i), &canvas);
        g.AddComponent<RectTransform>().Anchor({0, 0}, {20, 60.f + i * 90}, {500, 60}, {0, 0});
        auto& t = g.AddComponent<Text>();
        t.text = "Score " + std::to_string(1000 + i * 37);
        t.fontSize = 36;
        if (i % 2) t.outlineColor = Color::Black(), t.outlineWidth = 2;
    }
    return sprites;
}

void BM_SoftwareFrame(benchmark::State& state) {
    Renderer renderer;
    Renderer::Options o;
    o.headless = true;
    if (!renderer.Init(o)) {
        state.SkipWithError("no renderer");
        return;
    }
    Scene scene;
    std::vector<GameObject*> sprites = BuildScene(scene);
    renderer.Render(scene);  // warm the texture and text caches
    float shift = 0.01f;     // about a pixel
    for (auto _ : state) {
        for (GameObject* g : sprites) g->localPosition.x += shift;  // every sprite moves a little
        shift = -shift;
        renderer.Render(scene);
        benchmark::ClobberMemory();
    }
    SaveShot(renderer, "software_frame");
    state.counters["text_rasters"] = double(renderer.textRasterizations());
}
BENCHMARK(BM_SoftwareFrame)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The real play scene, headless, at its busiest (consent answered, a wheel turning, knives in
// the air, halves falling; checked before timing and again every 20 frames, brought back when it
// has passed). The scene plays on one step between frames, untimed; the frame's drawing is timed.
void BM_PlayScene(benchmark::State& state) {
    zest::bench::BusyPlay play;
    if (std::string why = play.Reach(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto warm = [&] { play.game().renderer().Render(play.game().scene()); };  // texture and text caches
    warm();
    long long steps = 0, reached = 0;
    for (auto _ : state) {
        state.PauseTiming();
        play.game().Frame(1.0f / 60.0f);
        if (++steps % 20 == 0 && !zest::bench::WhyNotBusy(zest::bench::Census(play.game())).empty()) {
            if (std::string why = play.Reach(); !why.empty()) {
                state.SkipWithError(why.c_str());
                break;
            }
            warm();
            ++reached;
        }
        state.ResumeTiming();
        play.game().renderer().Render(play.game().scene());
        benchmark::ClobberMemory();
    }
    SaveShot(play.game().renderer(), "play_scene");
    state.counters["objects"] = double(play.game().scene().AllObjects().size());
    state.counters["busy_again"] = double(reached);
}
BENCHMARK(BM_PlayScene)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The drawing loops alone, per path (0 one pixel a step, 1 SSE2, 2 AVX2): a 240-pixel round
// picture with soft edges turned onto a 540 × 960 frame (the wheel), and a 1:1 translucent
// copy of it (glass, shadows). Skips a path this processor does not run.
struct Free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, Free>;

Surface Round(int size) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(s.get(), nullptr, 0);
    auto* px = static_cast<uint32_t*>(s->pixels);
    const double c = size / 2.0, r = size * 0.48;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            if (d > r) continue;
            uint32_t a = d > r - 2 ? uint32_t(40 + (r - d) * 100) : 255u;
            px[y * (s->pitch / 4) + x] = a << 24 | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 0x40u;
        }
    return s;
}

bool OnPath(benchmark::State& state) {
    auto want = soft::Path(state.range(0));
    if (soft::UsePath(want) != want) {
        state.SkipWithError("this processor does not run that path");
        return false;
    }
    return true;
}

void BM_TurnedPicture(benchmark::State& state) {
    if (!OnPath(state)) return;
    Surface frame(SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(frame.get(), nullptr, 0xff336699);
    Surface wheel = Round(240);
    const soft::Content content = soft::ContentOf(wheel.get());
    const SDL_Rect clip{0, 0, 540, 960}, to{150, 300, 240, 240};
    const soft::Tint tint = state.range(1) ? soft::Tint{255, 230, 200, 220} : soft::Tint{};
    double degrees = 0;
    for (auto _ : state) {
        degrees += 7.3;
        soft::BlitTurned(frame.get(), clip, wheel.get(), {0, 0, 240, 240}, to, degrees, false, false, tint, &content);
        benchmark::ClobberMemory();
    }
    soft::UsePath(soft::WidestPath());
    state.SetItemsProcessed(state.iterations() * 240 * 240);
}
BENCHMARK(BM_TurnedPicture)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_BlendedCopy(benchmark::State& state) {
    if (!OnPath(state)) return;
    Surface frame(SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(frame.get(), nullptr, 0xff336699);
    Surface glass = Round(240);
    const SDL_Rect clip{0, 0, 540, 960}, to{150, 300, 240, 240};
    const soft::Tint tint = state.range(1) ? soft::Tint{255, 255, 255, 140} : soft::Tint{};
    for (auto _ : state) {
        soft::Blit(frame.get(), clip, glass.get(), {0, 0, 240, 240}, to, false, false, tint, false);
        benchmark::ClobberMemory();
    }
    soft::UsePath(soft::WidestPath());
    state.SetItemsProcessed(state.iterations() * 240 * 240);
}
BENCHMARK(BM_BlendedCopy)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A resampled picture over a frame, per path and tinted or not: the bomb flash's glow, made at
// half size and drawn at twice it; the pulsing title, a little larger than its picture; a panel
// scaling in, about half its picture's size.
struct Resample {
    int fromW, fromH, toW, toH;
};
constexpr Resample kResamples[] = {{270, 480, 540, 960}, {480, 200, 500, 210}, {320, 300, 170, 157}};

void BM_StretchedPicture(benchmark::State& state) {
    if (!OnPath(state)) return;
    const Resample& r = kResamples[state.range(1)];
    Surface frame(SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(frame.get(), nullptr, 0xff336699);
    Surface picture(SDL_CreateRGBSurfaceWithFormat(0, r.fromW, r.fromH, 32, SDL_PIXELFORMAT_ARGB8888));
    {
        // Soft-edged art with clear margins: a round picture scaled to the rectangle.
        Surface round = Round(std::max(r.fromW, r.fromH));
        SDL_Rect middle{(round->w - r.fromW) / 2, (round->h - r.fromH) / 2, r.fromW, r.fromH};
        SDL_SetSurfaceBlendMode(round.get(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(round.get(), &middle, picture.get(), nullptr);
    }
    const SDL_Rect clip{0, 0, 540, 960}, to{(540 - r.toW) / 2, (960 - r.toH) / 2, r.toW, r.toH};
    const soft::Tint tint = state.range(2) ? soft::Tint{255, 240, 190, 200} : soft::Tint{};
    for (auto _ : state) {
        soft::Blit(frame.get(), clip, picture.get(), {0, 0, r.fromW, r.fromH}, to, false, false, tint, false);
        benchmark::ClobberMemory();
    }
    soft::UsePath(soft::WidestPath());
    state.SetItemsProcessed(state.iterations() * r.toW * r.toH);
    state.SetLabel(std::to_string(r.fromW) + "x" + std::to_string(r.fromH) + " to " + std::to_string(r.toW) + "x" +
                   std::to_string(r.toH));
}
BENCHMARK(BM_StretchedPicture)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A stretched copy kept for its size: the same three resamples stored, not blended.
void BM_StretchedCopy(benchmark::State& state) {
    if (!OnPath(state)) return;
    const Resample& r = kResamples[state.range(1)];
    Surface picture = Round(std::max(r.fromW, r.fromH));
    Surface out(SDL_CreateRGBSurfaceWithFormat(0, r.toW, r.toH, 32, SDL_PIXELFORMAT_ARGB8888));
    for (auto _ : state) {
        soft::Stretch(picture.get(), {0, 0, r.fromW, r.fromH}, out.get());
        benchmark::ClobberMemory();
    }
    soft::UsePath(soft::WidestPath());
    state.SetItemsProcessed(state.iterations() * r.toW * r.toH);
}
BENCHMARK(BM_StretchedCopy)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// A counter's new value at the score's size, fill and ring: rendered by the font library from
// faces kept at that size (0) or shared with another counter's size, so changed over between
// values as the frame's few faces are (1); or laid out from the size's glyph set (2).
void BM_NumberText(benchmark::State& state) {
    struct FontLibrary {
        bool held = TTF_Init() == 0;
        ~FontLibrary() {
            if (held) TTF_Quit();
        }
    } library;
    struct FaceCloser {
        void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
    };
    using Face = std::unique_ptr<TTF_Font, FaceCloser>;
    const std::string path = Renderer::FontFile(true);
    Face fill(library.held && !path.empty() ? TTF_OpenFont(path.c_str(), 50) : nullptr);
    Face ring(fill ? TTF_OpenFont(path.c_str(), 50) : nullptr);
    if (!fill || !ring) return state.SkipWithError("no font to draw with");
    const GlyphSet set = GlyphSet::Make(fill.get(), 4);
    if (!set.Covers("1234567890")) return state.SkipWithError("the glyph set covers no number");
    TTF_SetFontOutline(ring.get(), 4);
    const int how = int(state.range(0));
    const SDL_Color white{255, 255, 255, 255};
    int value = 0;
    for (auto _ : state) {
        const std::string text = std::to_string(1000 + value++ % 9000);
        if (how == 2) {
            SurfacePtr a = set.Fill(text), b = set.Ring(text);
            benchmark::DoNotOptimize(a.get()), benchmark::DoNotOptimize(b.get());
            continue;
        }
        if (how == 1) {
            state.PauseTiming();
            for (TTF_Font* f : {fill.get(), ring.get()}) TTF_SetFontSize(f, 30), TTF_SetFontSize(f, 50);
            state.ResumeTiming();
        }
        SurfacePtr a(TTF_RenderUTF8_Blended_Wrapped(fill.get(), text.c_str(), white, 0));
        SurfacePtr b(TTF_RenderUTF8_Blended_Wrapped(ring.get(), text.c_str(), white, 0));
        benchmark::DoNotOptimize(a.get()), benchmark::DoNotOptimize(b.get());
    }
}
BENCHMARK(BM_NumberText)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
