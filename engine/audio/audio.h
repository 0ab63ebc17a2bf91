#pragma once
// Audio: clips synthesized in code, sources with the usual controls, and two mixer groups
// (music, sound effects) with the sound-effects volume exposed in decibels as "SFXVolume".
// The bookkeeping (what plays, from which sample) is ours, so it is exact and testable with
// SDL's dummy audio driver; SDL2_mixer does the actual output.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace zest {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;  // mono, -1..1
    int lengthSamples() const { return int(samples.size()); }
    float lengthSeconds() const { return float(samples.size()) / float(sampleRate); }
};
using ClipRef = std::shared_ptr<const AudioClip>;

// The game's synthesized clips by name ("music", "throw", "idle_hum", "cut", "bomb",
// "drink_ready", "coin", "warning", "wow_1".., "click", ...). Unknown names yield nullptr.
class Clips {
public:
    static ClipRef Get(const std::string& name);
    static std::vector<std::string> Names();
};

enum class MixerGroup { Music, Effects };

class AudioSource : public ComponentOf<AudioSource> {
public:
    ClipRef clip;
    float volume = 1;
    bool loop = false;
    bool playOnAwake = false;
    MixerGroup group = MixerGroup::Effects;

    void Play();     // from timeSamples if set since the last stop, else from the start
    void Pause();    // keeps the position
    void UnPause();
    void Stop();     // position back to 0
    bool isPlaying() const { return playing_; }
    int timeSamples() const;
    void SetTimeSamples(int samples);
    int playCount() const { return playCount_; }  // how many times Play started it (tests)

    // Advanced by the audio system each frame.
    void AdvanceClock(float seconds);

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool playing_ = false;
    bool paused_ = false;
    double position_ = 0;  // samples
    int playCount_ = 0;
    int channel_ = -1;
};

// The mixer with its exposed parameter, and the output device.
class AudioSystem : public SceneSystem {
public:
    explicit AudioSystem(Scene& scene);
    ~AudioSystem() override;
    static constexpr const char* kEffectsVolume = "SFXVolume";
    bool SetFloat(const std::string& parameter, float decibels);
    bool GetFloat(const std::string& parameter, float& decibels) const;
    float effectsVolumeDb() const { return effectsDb_; }
    void PauseAll();   // focus lost: output stops, positions are kept
    void ResumeAll();
    void LateUpdate(Scene& scene) override;  // advances playing sources by the frame duration

    // Engine use by AudioSource.
    int StartChannel(const AudioClip& clip, int fromSample, bool loop, float volume, MixerGroup group);
    void StopChannel(int channel);
    bool deviceOpen() const { return deviceOpen_; }

private:
    Scene& scene_;
    float effectsDb_ = 0;
    bool deviceOpen_ = false;
    bool paused_ = false;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zest
