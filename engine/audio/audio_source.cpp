#include <algorithm>
#include <cmath>

#include "engine/audio/audio.h"

namespace zest {

AudioSource::AudioSource(const AudioSource& other)
    : ComponentOf<AudioSource>(other),
      clip(other.clip),
      volume(other.volume),
      loop(other.loop),
      playOnAwake(other.playOnAwake),
      group(other.group) {}

void AudioSource::Awake() {}

// Sources that play on awake sound whenever they come (back) to life, so a pooled or
// re-enabled object is heard again.
void AudioSource::OnEnable() {
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

int AudioSource::timeSamples() const { return int(position_); }

float AudioSource::time() const {
    if (!clip || clip->sampleRate <= 0) return 0;
    return float(position_ / clip->sampleRate);
}

void AudioSource::SetTimeSamples(int samples) {
    int length = clip ? clip->lengthSamples() : 0;
    position_ = length > 0 ? std::clamp(samples, 0, length - 1) : 0;
    seekPending_ = true;
    if (playing_) {
        StopOutput();
        StartOutput();
    }
}

void AudioSource::Play() {
    if (!clip || clip->samples().empty() || !IsActiveAndEnabled()) return;
    if (playing_) {
        StopOutput();
        if (!seekPending_) position_ = 0;
    }
    if (position_ >= clip->lengthSamples()) position_ = 0;
    playing_ = true;
    paused_ = false;
    seekPending_ = false;
    ++playCount_;
    playingClip_ = clip;
    StartOutput();
    scene().System<AudioSystem>().Track(*this);
}

void AudioSource::Pause() {
    if (!playing_) return;
    StopOutput();
    playing_ = false;
    paused_ = true;
}

void AudioSource::UnPause() {
    if (!paused_) return;
    if (!clip || clip != playingClip_ || !IsActiveAndEnabled()) {
        paused_ = false;
        return;
    }
    paused_ = false;
    playing_ = true;
    StartOutput();
    scene().System<AudioSystem>().Track(*this);
}

void AudioSource::Stop() {
    StopOutput();
    playing_ = false;
    paused_ = false;
    seekPending_ = false;
    position_ = 0;
    playingClip_.reset();
}

void AudioSource::AdvanceClock(float seconds) {
    if (!playing_) return;
    if (!clip || clip != playingClip_) {
        // Another clip was put on the source while it played: the old sound ends here, and
        // the new one waits for Play.
        Stop();
        return;
    }
    position_ += double(seconds) * clip->sampleRate;
    double length = clip->lengthSamples();
    if (position_ >= length) {
        if (loop) {
            position_ = std::fmod(position_, length);
        } else {
            Stop();
            return;
        }
    }
    if (loop != outputLoop_) {
        // Loop switched while playing: restart the output in the new mode from here.
        StopOutput();
        StartOutput();
    }
}

void AudioSource::StartOutput() {
    AudioSystem& audio = scene().System<AudioSystem>();
    channel_ = audio.StartChannel(clip, int(position_), loop, volume, group);
    outputLoop_ = loop;
}

void AudioSource::StartOutputIfSilent() {
    if (playing_ && channel_ < 0 && clip && clip == playingClip_) StartOutput();
}

void AudioSource::StopOutput() {
    if (channel_ < 0) return;
    // Find, not create: this runs while the scene tears down too.
    if (auto* audio = scene().FindSystem<AudioSystem>()) audio->StopChannel(channel_);
    channel_ = -1;
}

}  // namespace zest
