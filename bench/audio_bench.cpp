// Audio costs that land on the frame: starting a sound (conversion of an uncached clip, or a
// cached one), and the per-frame clock walk over many playing sources.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/audio/audio.h"
#include "scene/sounds.h"

using namespace zest;

namespace {

void UseDummyDriver() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    zest::game::RegisterSounds();
}

void BM_StartUncachedClip(benchmark::State& state) {
    UseDummyDriver();
    Scene scene;
    auto& audio = scene.System<AudioSystem>();
    AudioClip clip = *Clips::Get("bomb");  // a plain copy: converted on every start
    for (auto _ : state) {
        int ch = audio.StartChannel(clip, 0, false, 1, MixerGroup::Effects);
        audio.StopChannel(ch);
    }
}
BENCHMARK(BM_StartUncachedClip);

void BM_StartCachedClip(benchmark::State& state) {
    UseDummyDriver();
    Scene scene;
    auto& audio = scene.System<AudioSystem>();
    ClipRef clip = Clips::Get("bomb");
    for (auto _ : state) {
        int ch = audio.StartChannel(clip, 1000, false, 1, MixerGroup::Effects);
        audio.StopChannel(ch);
    }
}
BENCHMARK(BM_StartCachedClip);

void BM_FrameWithPlayingSources(benchmark::State& state) {
    UseDummyDriver();
    Scene scene;
    ClipRef clip = Clips::Get("idle_hum");
    for (int i = 0; i < state.range(0); ++i) {
        auto& src = scene.CreateObject("s").AddComponent<AudioSource>();
        src.clip = clip;
        src.loop = true;
        src.Play();
    }
    for (auto _ : state) scene.Frame(1 / 60.f);
}
BENCHMARK(BM_FrameWithPlayingSources)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
