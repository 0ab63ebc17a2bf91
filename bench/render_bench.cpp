// Software-rendered 540 × 960 frames. The first is a synthetic busy scene: a full-screen
// background, 40 sprites (some turned), 20 UI images and 10 texts; the second is the real play
// scene in mid-game. Texts are cached after the first frame, so both measure the steady-state
// cost of a frame.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/game.h"
#include "bench/play_state.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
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

void BuildScene(Scene& scene) {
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
    BuildScene(scene);
    renderer.Render(scene);  // warm the texture and text caches
    for (auto _ : state) {
        renderer.Render(scene);
        benchmark::ClobberMemory();
    }
    SaveShot(renderer, "software_frame");
    state.counters["text_rasters"] = double(renderer.textRasterizations());
}
BENCHMARK(BM_SoftwareFrame)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The real play scene, headless, at its busiest (consent answered, a wheel turning, knives in
// the air, halves falling; checked before timing). The scene is frozen while the frame is timed.
void BM_PlayScene(benchmark::State& state) {
    zest::bench::BusyPlay play;
    if (std::string why = play.Reach(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto& g = play.game();
    g.renderer().Render(g.scene());  // warm the texture and text caches
    for (auto _ : state) {
        g.renderer().Render(g.scene());
        benchmark::ClobberMemory();
    }
    SaveShot(g.renderer(), "play_scene");
    state.counters["objects"] = double(g.scene().AllObjects().size());
}
BENCHMARK(BM_PlayScene)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
