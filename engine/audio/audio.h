#pragma once
// Audio: clips synthesized in code, sources with the usual controls, and two mixer groups
// (music, sound effects) with the sound-effects volume exposed in decibels as "SFXVolume".
// The bookkeeping (what plays, from which sample) is ours, so it is exact and testable with
// SDL's dummy audio driver; our mixer (mixer.h) makes the output on SDL's audio thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/sample_block.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace zest {

// Mono samples, signed 16-bit as the output device plays them (full scale 32767). A clip either
// holds them from the start (clips made in code) or makes them the first time anything reads
// them (the game's synthesized clips), so a scene can hand every sound it might play to its
// sources and pay only for those it plays. A deferred clip may be made by a background worker; a
// read on the frame thread meanwhile waits for that one clip.
class AudioClip {
public:
    using Samples = std::vector<int16_t>;
    // Where a clip's samples are, as a vector would be read (no copy); copied into a vector of
    // their own on request.
    class SampleView : public std::span<const int16_t> {
    public:
        using const_iterator = iterator;
        SampleView() = default;
        SampleView(std::span<const int16_t> s) : span(s) {}
        operator Samples() const { return Samples(begin(), end()); }
        friend bool operator==(SampleView a, const Samples& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
    };
    using Maker = std::function<std::shared_ptr<const SampleBlock>()>;
    std::string name;
    int sampleRate = 44100;

    AudioClip() = default;
    // Samples in -1..1, stored as 16-bit (ToPcm16).
    AudioClip(std::string name, const std::vector<float>& samples, int sampleRate = 44100);
    AudioClip(const AudioClip& other);  // the same samples (made first if need be)
    AudioClip& operator=(const AudioClip&) = delete;
    // `make` runs once, on the first read of the samples or the length.
    static std::shared_ptr<AudioClip> Deferred(std::string name, Maker make, int sampleRate = 44100);

    // -1..1 to 16-bit as SDL turns float samples into the device's 16-bit ones (clamped, scaled
    // by 32767, rounded to the nearest), so a sound stored this way plays as its float samples
    // would have.
    static int16_t ToPcm16(float v);
    static Samples ToPcm16(const std::vector<float>& v);

    // Read in place: a clip read from a clip file plays its samples from the file's pages (see
    // SampleBlock), so they cost no memory of ours until the clip is played.
    SampleView samples() const;
    // The same samples, kept alive for as long as the holder wants them: the mixer plays them
    // from here with no copy of its own (they never change; SetSamples puts new ones in place).
    std::shared_ptr<const SampleBlock> sharedSamples() const;
    std::vector<float> floatSamples() const;  // a copy in -1..1 (sample / 32767)
    void SetSamples(const std::vector<float>& samples);
    bool ready() const { return made_.load(std::memory_order_acquire); }  // nothing left to make
    int lengthSamples() const { return int(samples().size()); }
    float lengthSeconds() const { return float(samples().size()) / float(sampleRate); }

private:
    friend class Clips;
    void Make() const;            // any thread; quiet
    void MakeUnlessBusy() const;  // the same, unless another thread is making it now

    mutable std::mutex lock_;
    mutable std::shared_ptr<const SampleBlock> samples_ = std::make_shared<const SampleBlock>();
    mutable Maker make_;
    mutable std::atomic<bool> made_{true};
    mutable bool queued_ = false;  // handed to a worker (main thread only)
};
using ClipRef = std::shared_ptr<const AudioClip>;

// The clip library: the game registers its recipes by name ("music", "throw", "cut", ...), and
// Get hands out the same clip for a name for the life of the process; its samples are made when
// first read, or by the background workers once PrepareInBackground has run: read from the clips
// made when the game was built (BakedDir) when a good copy is there, else from the data folder's
// cache (cache/audio), else synthesized and written to that cache for the next launch. A file
// from another build, recipe or rate, or damaged in any way, is never used. Unknown names yield
// nullptr.
//
// A clip that is not ready never makes playback wait in the middle of play: the game prepares
// every clip in the background from the start of its launch and waits for the rest at the end of
// loading (WaitUntilReady), before its first frame. Sources keep exact clocks from the first frame
// on, so what plays is the same whichever thread made a clip.
class Clips {
public:
    struct Recipe {
        std::function<std::vector<float>()> make;  // samples in -1..1
        bool loop = false;                         // written to loop seamlessly (music, hums, the warning tick)
        int revision = 1;  // bumped when the recipe changes what it makes (old caches go unused)
    };
    static void Register(const std::string& name, Recipe recipe);
    static ClipRef Get(const std::string& name);
    // A clip of its own for the name, made (and cached) as Get's is, shared with nobody.
    static ClipRef Fresh(const std::string& name);
    // What a cached copy of the clip must be tagged with to be used.
    static std::string CacheKey(const std::string& name);
    // The recipe's own samples (in -1..1, before they are stored as 16-bit), made now on this
    // thread from nothing cached or ready-made; empty for an unknown name.
    static std::vector<float> Synthesize(const std::string& name);
    static std::vector<std::string> Names();
    // The clips written to loop seamlessly; a source playing one of these usually sets loop.
    static bool IsLoop(const std::string& name);
    // Hands every registered clip not made yet to the background workers (the loops first).
    static void PrepareInBackground();
    // Blocks until every clip Get has handed out is made, helping with those not begun.
    static void WaitUntilReady();
    // Both of the above: every clip made now.
    static void PreloadAll();

    // The folder of clips made at build time: the installed game's share/zestorama/clips, or the
    // build folder's clips/ when the game runs from there. "" reads none (the tool that makes
    // them, tests of the other sources). Set on the main thread, before clips are handed out.
    static void SetBakedDir(const std::string& dir);
    static const std::string& BakedDir();

    // Where the clips handed out so far came from, counted since the process started.
    struct Tally {
        int baked = 0;   // read from BakedDir
        int cached = 0;  // read from the data folder's cache
        int made = 0;    // synthesized
    };
    static Tally Counts();
};

enum class MixerGroup { Music, Effects };

class AudioSource : public ComponentOf<AudioSource> {
public:
    ClipRef clip;
    float volume = 1;
    bool loop = false;
    bool playOnAwake = false;  // plays each time the source becomes active and enabled
    MixerGroup group = MixerGroup::Effects;

    AudioSource() = default;
    // A clone copies the settings; it starts stopped at position 0 with no output of its own.
    AudioSource(const AudioSource& other);

    // From timeSamples if set since the last stop, else from the start. On a source that is
    // already playing it starts over (from the start, or from a position set just before).
    // A source with no clip, or not active and enabled, does nothing.
    void Play();
    void Pause();  // keeps the position
    void UnPause();
    void Stop();  // position back to 0
    bool isPlaying() const { return playing_; }
    bool isPaused() const { return paused_; }
    int timeSamples() const;
    void SetTimeSamples(int samples);               // clamped to the clip; a playing source jumps there
    float time() const;                             // timeSamples in seconds of the clip
    int playCount() const { return playCount_; }    // how many times Play started it (tests)
    int outputChannel() const { return channel_; }  // mixer channel, -1 when silent or stopped

    // Advanced by the audio system each frame.
    void AdvanceClock(float seconds);
    // Heard from here on, from where its clock has got to, when it plays without output (the
    // audio system's device opened after it started).
    void StartOutputIfSilent();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void StartOutput();
    void StopOutput();

    bool playing_ = false;
    bool paused_ = false;
    bool seekPending_ = false;  // SetTimeSamples since the last Play/Stop
    double position_ = 0;       // samples
    int playCount_ = 0;
    int channel_ = -1;
    ClipRef playingClip_;  // the clip the clock runs on; a different clip assigned mid-play stops it
    bool outputLoop_ = false;
};

// The mixer with its exposed parameter, and the output device.
class AudioSystem : public SceneSystem {
public:
    explicit AudioSystem(Scene& scene);
    ~AudioSystem() override;
    // Whether audio systems made from now on open (or share) the output device. A headless game
    // opens none: no device, no audio thread, nothing to wait for at exit; the bookkeeping of
    // every source runs the same.
    static void SetOutputWanted(bool wanted);
    static bool outputWanted();
    // Audio systems made while this is set open (or share) the device only when OpenOutput is
    // called: a window opens it once its first frame is shown, so starting the sound does not
    // hold the window up. Until then every source keeps its clock, silently.
    static void SetOutputLater(bool later);
    // Opens the output of a system made to open it later; the sources playing by then are heard
    // from where their clocks have got to. Nothing once open, or when no output is wanted.
    void OpenOutput();
    // The same without waiting: the device is opened on a thread of its own (connecting to a
    // sound server can take longer than a frame) and taken into use by the first frame after.
    void OpenOutputSoon();
    bool outputOnItsWay() const { return waitingForDevice_; }
    // For a program about to end: the last audio system silences the device and leaves it open
    // for the process end to close, instead of waiting for the audio thread's next buffer. SDL's
    // audio subsystem must then be left running too.
    static void LeaveDeviceToProcessExit();
    static bool leavingDeviceToProcessExit();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    static constexpr const char* kEffectsVolume = "SFXVolume";
    static constexpr float kSilentDb = -80;  // at or below this a group is muted
    static constexpr float kMaxDb = 20;      // stored values are clamped to kSilentDb..kMaxDb
    // 10^(dB/20); kSilentDb or lower (and NaN) gives 0.
    static float DecibelsToLinear(float decibels);

    // Unknown parameter names are rejected (false, nothing changes).
    bool SetFloat(const std::string& parameter, float decibels);
    bool GetFloat(const std::string& parameter, float& decibels) const;
    float effectsVolumeDb() const { return effectsDb_; }
    // Linear gain of a group: Music is always 1; Effects follows "SFXVolume" (capped at 1,
    // the mixer cannot amplify).
    float GroupGain(MixerGroup group) const;
    void PauseAll();  // focus lost: output stops, positions are kept
    void ResumeAll();
    bool paused() const { return paused_; }
    void LateUpdate(Scene& scene) override;  // advances playing sources by the frame duration

    // Engine use by AudioSource.
    int StartChannel(const AudioClip& clip, int fromSample, bool loop, float volume, MixerGroup group);
    // Same, keeping the clip's converted buffer cached for the next play.
    int StartChannel(const ClipRef& clip, int fromSample, bool loop, float volume, MixerGroup group);
    void StopChannel(int channel);
    void SetChannelVolume(int channel, float volume, MixerGroup group);
    void Track(AudioSource& source);  // LateUpdate advances it while it plays
    bool deviceOpen() const { return deviceOpen_; }

    // What one of our mixer channels is doing (diagnostics and tests).
    struct ChannelInfo {
        bool reserved = false;      // held by one of our sources
        bool mixerPlaying = false;  // SDL_mixer has it playing (paused counts as playing)
        bool mixerPaused = false;
        bool loop = false;
        float volume = 0;               // gain the mixer applies, 0..1
        const uint8_t* data = nullptr;  // the chunk's first byte, in the device format
        int bytes = 0;
    };
    ChannelInfo DescribeChannel(int channel) const;
    // Device format as opened (0s when no device).
    struct DeviceFormat {
        int frequency = 0;
        uint16_t format = 0;
        int channels = 0;
        int frameBytes = 0;
    };
    DeviceFormat deviceFormat() const;

private:
    Scene& scene_;
    float effectsDb_ = 0;
    bool deviceOpen_ = false;
    bool usesDevice_ = false;
    bool waitingForDevice_ = false;  // OpenOutputSoon asked, the device not taken into use yet
    void OutputOpened();
    bool paused_ = false;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zest
