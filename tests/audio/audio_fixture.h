#pragma once
// A scene with one speaker object carrying an audio source, and clips we control exactly.
#include <SDL_audio.h>

#include <cstring>
#include <memory>

#include "engine/audio/audio.h"
#include "engine/core/scene.h"

namespace zest::test {

// A rising ramp: every sample differs, so the sample a chunk starts at can be read back.
inline ClipRef RampClip(double seconds, const char* name = "ramp") {
    auto c = std::make_shared<AudioClip>();
    c->name = name;
    int n = int(seconds * c->sampleRate);
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = -0.9f + 1.8f * float(i) / float(n);
    c->SetSamples(std::move(s));
    return c;
}

struct AudioScene {
    Scene scene;
    GameObject& speaker = scene.CreateObject("speaker");
    AudioSource& source = speaker.AddComponent<AudioSource>();
    AudioSystem& audio = scene.System<AudioSystem>();

    explicit AudioScene(ClipRef clip = RampClip(1.0)) { source.clip = std::move(clip); }

    void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) scene.Frame(dt);
    }
    AudioSystem::ChannelInfo Output() const { return audio.DescribeChannel(source.outputChannel()); }
};

// First sample of one frame of a chunk in the device format (the dummy device opens as asked:
// signed 16-bit mono), back in -1..1.
inline float FrameValue(const AudioSystem::ChannelInfo& info, const AudioSystem::DeviceFormat& fmt, int frame) {
    if (fmt.format != AUDIO_S16SYS || !info.data) return -99;
    int16_t v;
    std::memcpy(&v, info.data + size_t(frame) * size_t(fmt.frameBytes), sizeof v);
    return float(v) / 32767.f;
}

}  // namespace zest::test
