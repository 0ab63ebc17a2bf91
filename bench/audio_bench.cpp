// Audio costs that land on the frame: starting a sound (conversion of an uncached clip, or a
// cached one), and the per-frame clock walk over many playing sources; what the audio thread
// spends on a buffer of the mix; and what a launch spends on its sounds: reading the set made at
// build time, against making every clip from its recipe.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/mixer.h"
#include "scene/sounds.h"

using namespace zest;

namespace {

void UseDummyDriver() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    zest::game::RegisterSounds();
}

// Empty when a start of `clip` reaches the mixer (a device, a channel playing), else why not: a
// start without a device returns at once and would time nothing.
template <class Clip>
std::string WhyNoStart(AudioSystem& audio, const Clip& clip) {
    if (!audio.deviceOpen()) return "no audio device";
    const int ch = audio.StartChannel(clip, 0, false, 1, MixerGroup::Effects);
    if (ch < 0) return "the clip did not start";
    const bool playing = audio.DescribeChannel(ch).mixerPlaying;
    audio.StopChannel(ch);
    return playing ? "" : "the mixer is not playing the clip";
}

void BM_StartUncachedClip(benchmark::State& state) {
    UseDummyDriver();
    Scene scene;
    auto& audio = scene.System<AudioSystem>();
    AudioClip clip = *Clips::Get("bomb");  // a plain copy: converted on every start
    if (std::string why = WhyNoStart(audio, clip); !why.empty()) return state.SkipWithError(why.c_str());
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
    if (std::string why = WhyNoStart(audio, clip); !why.empty()) return state.SkipWithError(why.c_str());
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
        if (!src.isPlaying()) return state.SkipWithError("a source did not start playing");
    }
    if (!scene.System<AudioSystem>().deviceOpen()) return state.SkipWithError("no audio device");
    for (auto _ : state) scene.Frame(1 / 60.f);
}
BENCHMARK(BM_FrameWithPlayingSources)->Arg(8)->Arg(32);

// One buffer of the device's mix (1024 frames, as a window's device asks for) with N of the
// game's sounds looping at once, at the game's headroom and mixed volumes: the audio thread's
// work per buffer, without the limiter that follows it.
void BM_MixOneBuffer(benchmark::State& state) {
    UseDummyDriver();
    const auto names = Clips::Names();
    const int n = int(state.range(0));
    Mixer mixer(n);
    mixer.AllocateChannels(n);
    mixer.MasterVolume(Mixer::kMaxVolume / 4);
    std::vector<ClipRef> held;
    for (int i = 0; i < n; ++i) {
        ClipRef clip = Clips::Get(names[size_t(i) % names.size()]);
        const auto samples = clip->sharedSamples();
        mixer.Volume(i, 40 + (i * 37) % 89);
        const Mixer::Chunk chunk{samples, reinterpret_cast<const uint8_t*>(samples->data()),
                                 uint32_t(samples->size() * sizeof(int16_t))};
        if (!mixer.Play(i, chunk, true)) return state.SkipWithError("a channel did not start");
        held.push_back(std::move(clip));
    }
    std::vector<int16_t> out(1024);
    mixer.Mix(reinterpret_cast<uint8_t*>(out.data()), int(out.size() * sizeof(int16_t)));
    for (int i = 0; i < n; ++i)
        if (!mixer.Playing(i)) return state.SkipWithError("a channel is not playing");
    if (std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }))
        return state.SkipWithError("the mix is silent");
    for (auto _ : state) {
        mixer.Mix(reinterpret_cast<uint8_t*>(out.data()), int(out.size() * sizeof(int16_t)));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixOneBuffer)->Arg(4)->Arg(16)->Arg(32);

// Every clip, read from the build's ready-made set the way a launch reads it (one thread here).
int ReadEveryClip(const std::vector<std::string>& names) {
    const int before = Clips::Counts().baked;
    size_t samples = 0;
    for (const std::string& name : names) samples += Clips::Fresh(name)->samples().size();
    benchmark::DoNotOptimize(samples);
    return Clips::Counts().baked - before;
}

void BM_ReadEveryReadyMadeClip(benchmark::State& state) {
    UseDummyDriver();
    const auto names = Clips::Names();
    if (ReadEveryClip(names) != int(names.size())) return state.SkipWithError("not every clip was read ready-made");
    for (auto _ : state) ReadEveryClip(names);
}
BENCHMARK(BM_ReadEveryReadyMadeClip)->Unit(benchmark::kMillisecond);

void BM_SynthesizeEveryClip(benchmark::State& state) {
    UseDummyDriver();
    const auto names = Clips::Names();
    for (const std::string& name : names)
        if (Clips::Synthesize(name).empty()) return state.SkipWithError(("no recipe made " + name).c_str());
    for (auto _ : state)
        for (const std::string& name : names) benchmark::DoNotOptimize(Clips::Synthesize(name));
}
BENCHMARK(BM_SynthesizeEveryClip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
