#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <unordered_map>

#include "engine/audio/audio.h"
#include "engine/audio/mixer.h"
#include "engine/core/log.h"

namespace zest {

namespace {

constexpr int kFrequency = 44100;
// Every sound is mono and none is panned, so the mix is too: SDL spreads it over the speakers
// (the same samples on each, as a stereo mix of ours would hold), and a converted clip takes
// half the room.
constexpr int kOutputChannels = 1;
constexpr int kChunkFrames = 1024;  // ~23 ms: short enough that a throw sounds on the tap
// SDL waits about two buffers' time when it closes a device. Nobody hears the dummy driver of a
// headless run, so it gets short buffers and a scene that ends (each test's) closes at once.
constexpr int kSilentChunkFrames = 128;
constexpr int kMixChannels = 32;
constexpr int kMaxMixChannels = 256;

// A clip converted to the device format. Immutable once made: the mixer reads it from its
// own thread, so a looped version is a new buffer, never a resize of this one.
struct Pcm {
    std::vector<uint8_t> bytes;               // converted here, or
    std::shared_ptr<const SampleBlock> clip;  // the clip's own, when they are the device's format
    const uint8_t* data() const { return clip ? reinterpret_cast<const uint8_t*>(clip->data()) : bytes.data(); }
    size_t size() const { return clip ? clip->size() * sizeof(int16_t) : bytes.size(); }
    int frames = 0;        // one pass of the clip
    bool doubled = false;  // bytes hold the clip twice (see LoopChunk)
};

struct Slot {
    bool reserved = false;
    const AudioSystem* owner = nullptr;
    std::shared_ptr<const Pcm> pcm;  // what the mixer's channel plays (it holds it too)
    const uint8_t* data = nullptr;   // the channel's first byte in pcm
    int bytes = 0;
    float sourceVolume = 1;
    MixerGroup group = MixerGroup::Effects;
    bool loop = false;
};

struct CacheEntry {
    std::weak_ptr<const AudioClip> clip;  // tells a live clip from a new one at the same address
    std::shared_ptr<const Pcm> pcm;
};

// The last stage of the mix, on SDL's audio thread. The mixer adds the channels up and clips the
// sum at full scale, so every channel plays with headroom (kHeadroom) and this stage brings the
// level back (kMakeUp) under a peak limiter: a sample that would pass the ceiling lowers the gain
// at once, and the gain comes back over a fifth of a second. A lone sound plays as loud as
// before; stacked sounds are held under the ceiling instead of cracking at full scale.
struct Limiter {
    static constexpr int kHeadroom = Mixer::kMaxVolume / 4;  // -12 dB on every channel
    static constexpr float kMakeUp = 4.0f;                   // and +12 dB back after the sum
    static constexpr float kCeiling = 0.89f;                 // -1 dB full scale
    static constexpr float kReleaseSeconds = 0.2f;
    int channels = 2;
    Uint16 format = AUDIO_S16SYS;
    float recovery = 0;  // per frame, toward a gain of 1
    float gain = 1;      // the audio thread's alone once the device runs

    void Start(int frequency, int outputChannels, Uint16 outputFormat) {
        channels = std::max(1, outputChannels);
        format = outputFormat;
        recovery = 1.0f - std::exp(-1.0f / (kReleaseSeconds * float(std::max(1, frequency))));
        gain = 1;
    }

    // One frame's samples, scaled to -1..1, limited in place.
    void Frame(float* x) {
        float peak = 0;
        for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(x[c]) * kMakeUp);
        gain += (1.0f - gain) * recovery;
        if (peak * gain > kCeiling) gain = kCeiling / peak;
        for (int c = 0; c < channels; ++c) x[c] *= kMakeUp * gain;
    }

    template <typename Sample>
    void Run(Sample* samples, int count, float scale) {
        float frame[8];
        const int n = std::min(channels, 8);
        for (int i = 0; i + channels <= count; i += channels) {
            for (int c = 0; c < n; ++c) frame[c] = float(samples[i + c]) / scale;
            Frame(frame);
            for (int c = 0; c < n; ++c) samples[i + c] = Sample(frame[c] * scale);
        }
    }

    static void PostMix(void* self, Uint8* stream, int bytes) {
        auto& l = *static_cast<Limiter*>(self);
        if (l.format == AUDIO_S16SYS)
            l.Run(reinterpret_cast<Sint16*>(stream), bytes / int(sizeof(Sint16)), 32768.0f);
        else if (l.format == AUDIO_F32SYS)
            l.Run(reinterpret_cast<float*>(stream), bytes / int(sizeof(float)), 1.0f);
    }
};

// One device and one channel table per process: every scene's audio system shares this; the
// first one opens the device and the last one closes it.
struct Device {
    Mixer mixer{kMaxMixChannels};
    int users = 0;
    bool open = false;
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    int frameBytes = 0;
    std::vector<Slot> slots;
    std::unordered_map<const AudioClip*, CacheEntry> cache;
    Limiter limiter;
    // Samples read in place from clip files that no channel plays now, with how long none has.
    struct Idle {
        std::shared_ptr<const SampleBlock> block;
        float seconds = 0;
    };
    std::vector<Idle> idle;
};

// A clip file's pages are let go of once no channel has played its samples for this long: a long
// cue heard once holds no memory for the rest of the launch, while one played again and again
// (a throw, a cut) is not dropped and brought back each time.
constexpr float kIdleSecondsBeforeRelease = 2;

bool PlayingNow(const Device& d, const SampleBlock* block) {
    for (const Slot& s : d.slots)
        if (s.pcm && s.pcm->clip.get() == block) return true;
    return false;
}

Device& TheDevice() {
    static Device d;
    return d;
}

// SDL's sound system and the device, opened paused: the callback does not run before
// StartDevice. Touches only the mixer's own fields, so it may run off the frame thread while
// nothing else uses the device. On failure the sound system is let go of again.
bool OpenDeviceParts(Device& d, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool silent = driver && std::string_view(driver) == "dummy";
    if (!d.mixer.Open(kFrequency, AUDIO_S16SYS, kOutputChannels, silent ? kSilentChunkFrames : kChunkFrames, error)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

// The rest, on the frame thread: the channels, the limiter, and the sound under way.
void StartDevice(Device& d) {
    Mixer& m = d.mixer;
    d.frequency = m.frequency();
    d.format = m.format();
    d.channels = m.channels();
    d.frameBytes = int(SDL_AUDIO_BITSIZE(d.format) / 8) * d.channels;
    d.limiter.Start(d.frequency, d.channels, d.format);
    m.MasterVolume(Limiter::kHeadroom);
    m.SetPostMix(&Limiter::PostMix, &d.limiter);
    d.slots.clear();
    d.slots.resize(size_t(m.AllocateChannels(kMixChannels)));
    m.Start();
    d.open = true;
}

bool OpenDevice(Device& d, std::string& error) {
    if (!OpenDeviceParts(d, error)) return false;
    StartDevice(d);
    return true;
}

// The device being opened off the frame thread (see AudioSystem::OpenOutputSoon), if it is:
// why it failed, or "" once it is open.
std::future<std::string>& Opening() {
    static std::future<std::string> opening;
    return opening;
}

// Takes the result of a background opening once it is there (waiting for it when asked);
// whether the device is done with (open, or failed and logged).
bool FinishOpening(Device& d, bool wait) {
    std::future<std::string>& f = Opening();
    if (!f.valid()) return true;
    if (!wait && f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    const std::string error = f.get();
    if (error.empty())
        StartDevice(d);
    else
        Log::Warning("audio: no output device (" + error + "), sounds stay silent");
    return true;
}

bool& LeaveDeviceToExit() {
    static bool leave = false;
    return leave;
}

void CloseDevice(Device& d) {
    if (LeaveDeviceToExit()) {
        // The program is ending: silence the output and stop the mixer's callback, and let the
        // process end take the device, rather than wait a buffer or more for the audio thread.
        d.mixer.Silence();
        d.slots.clear();
        d.cache.clear();
        d.idle.clear();
        d.open = false;
        d.frequency = d.channels = d.frameBytes = 0;
        d.format = 0;
        return;
    }
    d.mixer.Close();
    d.mixer.SetPostMix(nullptr, nullptr);
    d.slots.clear();  // frees the samples now that nothing reads them
    d.cache.clear();
    d.idle.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    d.open = false;
    d.frequency = d.channels = d.frameBytes = 0;
    d.format = 0;
}

std::shared_ptr<Pcm> Convert(const Device& d, const AudioClip& clip) {
    auto pcm = std::make_shared<Pcm>();
    const AudioClip::SampleView samples = clip.samples();
    if (samples.empty() || clip.sampleRate <= 0 || d.channels <= 0) return pcm;
    if (d.format == AUDIO_S16SYS && d.frequency == clip.sampleRate && d.channels == 1) {
        // The device we ask for: it plays the clip's own samples.
        pcm->clip = clip.sharedSamples();
        pcm->frames = int(pcm->clip->size());
        return pcm;
    }
    if (d.format == AUDIO_S16SYS && d.frequency == clip.sampleRate) {
        // A device with more channels: the clip's samples on each, nothing to convert (and the
        // pages of a clip read in place from its file let go again).
        const size_t channels = size_t(d.channels);
        pcm->frames = int(samples.size());
        pcm->bytes.resize(samples.size() * channels * sizeof(int16_t));
        uint8_t* out = pcm->bytes.data();
        for (int16_t v : samples)
            for (size_t c = 0; c < channels; ++c, out += sizeof v) std::memcpy(out, &v, sizeof v);
        clip.sharedSamples()->DropResident();
        return pcm;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, clip.sampleRate, d.format, Uint8(d.channels), d.frequency) < 0)
        return pcm;
    int srcBytes = int(samples.size() * sizeof(int16_t));
    std::vector<uint8_t> work(size_t(srcBytes) * size_t(std::max(1, cvt.len_mult)));
    std::memcpy(work.data(), samples.data(), size_t(srcBytes));
    clip.sharedSamples()->DropResident();  // played from the copy from now on
    cvt.buf = work.data();
    cvt.len = srcBytes;
    int outBytes = srcBytes;
    if (cvt.needed) {
        if (SDL_ConvertAudio(&cvt) != 0) return pcm;
        outBytes = cvt.len_cvt;
    }
    pcm->frames = outBytes / d.frameBytes;
    work.resize(size_t(pcm->frames) * size_t(d.frameBytes));
    pcm->bytes = std::move(work);
    return pcm;
}

// Two passes back to back, so a looping chunk can start anywhere: the window
// [offset, offset + one pass) is the clip rotated to begin at offset, and looping that window
// plays the tail and then the whole clip, over and over, with no seam.
std::shared_ptr<const Pcm> Doubled(const Pcm& single) {
    auto pcm = std::make_shared<Pcm>();
    pcm->frames = single.frames;
    pcm->doubled = true;
    pcm->bytes.reserve(single.size() * 2);
    pcm->bytes.insert(pcm->bytes.end(), single.data(), single.data() + single.size());
    pcm->bytes.insert(pcm->bytes.end(), single.data(), single.data() + single.size());
    return pcm;
}

int ToVolume(float linear) { return std::clamp(int(std::lround(linear * Mixer::kMaxVolume)), 0, Mixer::kMaxVolume); }

}  // namespace

struct AudioSystem::Impl {
    std::vector<Ref<AudioSource>> tracked;
};

namespace {
bool& OutputWanted() {
    static bool wanted = true;
    return wanted;
}
bool& OutputLater() {
    static bool later = false;
    return later;
}
}  // namespace

void AudioSystem::SetOutputWanted(bool wanted) { OutputWanted() = wanted; }
void AudioSystem::SetOutputLater(bool later) { OutputLater() = later; }
void AudioSystem::LeaveDeviceToProcessExit() { LeaveDeviceToExit() = true; }
bool AudioSystem::leavingDeviceToProcessExit() { return LeaveDeviceToExit(); }
bool AudioSystem::outputWanted() { return OutputWanted(); }

AudioSystem::AudioSystem(Scene& scene) : scene_(scene), impl_(std::make_unique<Impl>()) {
    // Without output the bookkeeping runs just the same; no device is opened or shared.
    usesDevice_ = OutputWanted();
    if (!usesDevice_) return;
    ++TheDevice().users;
    if (!OutputLater()) OpenOutput();
}

void AudioSystem::OpenOutput() {
    if (!usesDevice_ || deviceOpen_) return;
    Device& d = TheDevice();
    if (Opening().valid()) {
        FinishOpening(d, true);
    } else if (!d.open) {
        std::string error;
        if (!OpenDevice(d, error)) Log::Warning("audio: no output device (" + error + "), sounds stay silent");
    }
    OutputOpened();
}

void AudioSystem::OpenOutputSoon() {
    if (!usesDevice_ || deviceOpen_ || waitingForDevice_) return;
    Device& d = TheDevice();
    if (!d.open && !Opening().valid())
        Opening() = std::async(std::launch::async, [&d] {
            std::string error;
            if (!OpenDeviceParts(d, error) && error.empty()) error = "unknown error";
            SDL_TLSCleanup();  // SDL keeps its error text per thread, and this one is not SDL's own
            return error;
        });
    waitingForDevice_ = true;
    if (d.open) OutputOpened();
}

void AudioSystem::OutputOpened() {
    waitingForDevice_ = false;
    deviceOpen_ = TheDevice().open;
    if (!deviceOpen_) return;
    // A system paused meanwhile starts them paused (see StartChannel).
    for (auto& r : impl_->tracked)
        if (AudioSource* s = r.get(); s && s->isPlaying()) s->StartOutputIfSilent();
}

AudioSystem::~AudioSystem() {
    if (!usesDevice_) return;
    Device& d = TheDevice();
    FinishOpening(d, true);  // a device on its way is closed below like an open one
    for (size_t i = 0; i < d.slots.size(); ++i)
        if (d.slots[i].reserved && d.slots[i].owner == this) StopChannel(int(i));
    if (--d.users == 0 && d.open) CloseDevice(d);
}

float AudioSystem::DecibelsToLinear(float decibels) {
    if (!(decibels > kSilentDb)) return 0;  // also NaN
    return float(std::pow(10.0, double(decibels) / 20.0));
}

bool AudioSystem::SetFloat(const std::string& parameter, float decibels) {
    if (parameter != kEffectsVolume) return false;
    effectsDb_ = std::isnan(decibels) ? kSilentDb : std::clamp(decibels, kSilentDb, kMaxDb);
    Device& d = TheDevice();
    for (size_t i = 0; i < d.slots.size(); ++i) {
        Slot& s = d.slots[i];
        if (s.reserved && s.owner == this && s.group == MixerGroup::Effects)
            d.mixer.Volume(int(i), ToVolume(s.sourceVolume * GroupGain(s.group)));
    }
    return true;
}

bool AudioSystem::GetFloat(const std::string& parameter, float& decibels) const {
    if (parameter != kEffectsVolume) return false;
    decibels = effectsDb_;
    return true;
}

float AudioSystem::GroupGain(MixerGroup group) const {
    if (group == MixerGroup::Music) return 1;
    return std::min(1.f, DecibelsToLinear(effectsDb_));
}

void AudioSystem::PauseAll() {
    if (paused_) return;
    paused_ = true;
    Device& d = TheDevice();
    for (size_t i = 0; i < d.slots.size(); ++i)
        if (d.slots[i].reserved && d.slots[i].owner == this) d.mixer.Pause(int(i));
}

void AudioSystem::ResumeAll() {
    if (!paused_) return;
    paused_ = false;
    Device& d = TheDevice();
    for (size_t i = 0; i < d.slots.size(); ++i)
        if (d.slots[i].reserved && d.slots[i].owner == this) d.mixer.Resume(int(i));
}

void AudioSystem::Track(AudioSource& source) {
    for (auto& r : impl_->tracked)
        if (r.get() == &source) return;
    impl_->tracked.emplace_back(&source);
}

void AudioSystem::LateUpdate(Scene& scene) {
    if (waitingForDevice_ && FinishOpening(TheDevice(), false)) OutputOpened();
    if (paused_) return;  // the clock stands still with the output
    float dt = scene.time.deltaTime;
    auto snapshot = impl_->tracked;  // a finishing source may start another
    for (auto& r : snapshot) {
        AudioSource* s = r.get();
        if (!s || !s->isPlaying()) continue;
        s->AdvanceClock(dt);
        if (s->isPlaying() && s->outputChannel() >= 0) SetChannelVolume(s->outputChannel(), s->volume, s->group);
    }
    auto& t = impl_->tracked;
    t.erase(std::remove_if(t.begin(), t.end(), [](const Ref<AudioSource>& r) { return !r || !r->isPlaying(); }),
            t.end());

    if (!usesDevice_) return;
    // Clip files no channel has played for a while give their pages back (to the page cache,
    // whence the next play takes them).
    Device& d = TheDevice();
    auto& idle = d.idle;
    idle.erase(std::remove_if(idle.begin(), idle.end(),
                              [&](Device::Idle& i) {
                                  if (PlayingNow(d, i.block.get())) return true;  // waits again from its next stop
                                  i.seconds += dt;
                                  if (i.seconds < kIdleSecondsBeforeRelease) return false;
                                  i.block->DropResident();
                                  return true;
                              }),
               idle.end());
}

int AudioSystem::StartChannel(const AudioClip& clip, int fromSample, bool loop, float volume, MixerGroup group) {
    return StartChannel(ClipRef(ClipRef{}, &clip), fromSample, loop, volume, group);
}

int AudioSystem::StartChannel(const ClipRef& clip, int fromSample, bool loop, float volume, MixerGroup group) {
    Device& d = TheDevice();
    if (!usesDevice_ || !d.open || !clip || clip->samples().empty()) return -1;

    // The converted buffer: cached per clip when we can tell the clip is still the same one
    // (an aliasing ClipRef with no owner, from the plain-reference overload, is converted
    // for this play only).
    std::shared_ptr<const Pcm> pcm;
    bool cacheable = clip.use_count() > 0;
    CacheEntry* entry = nullptr;
    if (cacheable) {
        auto it = d.cache.find(clip.get());
        if (it != d.cache.end() && it->second.clip.lock() == clip) {
            entry = &it->second;
        } else {
            entry = &d.cache[clip.get()];
            entry->clip = clip;
            entry->pcm = Convert(d, *clip);
        }
        pcm = entry->pcm;
    } else {
        pcm = Convert(d, *clip);
    }
    if (pcm->frames <= 0) return -1;

    int64_t frame = int64_t(std::max(0, fromSample)) * d.frequency / std::max(1, clip->sampleRate);
    if (frame >= pcm->frames) {
        if (!loop) return -1;  // nothing left to hear
        frame %= pcm->frames;
    }
    // Only a loop that starts inside the clip needs the clip twice over; one from the top (the
    // music, the hums) loops the single copy, so the clip is held once.
    if (loop && frame > 0 && !pcm->doubled) {
        pcm = Doubled(*pcm);
        if (entry) entry->pcm = pcm;
    }
    int64_t frames = loop ? pcm->frames : pcm->frames - frame;

    // A channel stays ours until we stop it, even after the mixer has finished it, so a source
    // never halts a channel that has since been handed to another sound.
    int ch = -1;
    for (size_t i = 0; i < d.slots.size(); ++i)
        if (!d.slots[i].reserved) {
            ch = int(i);
            break;
        }
    if (ch < 0) {
        int have = int(d.slots.size());
        if (have >= kMaxMixChannels) {
            Log::Warning("audio: all mixer channels busy, a sound is skipped");
            return -1;
        }
        int now = d.mixer.AllocateChannels(std::min(kMaxMixChannels, have * 2));
        d.slots.resize(size_t(now));
        if (now <= have) return -1;
        ch = have;
    }

    const uint8_t* base = pcm->data() + frame * d.frameBytes;
    const int bytes = int(frames * d.frameBytes);
    Slot& s = d.slots[size_t(ch)];
    s.sourceVolume = volume;
    s.group = group;
    d.mixer.Volume(ch, ToVolume(volume * GroupGain(group)));
    // Started paused while the game is (not a buffer's worth heard before the pause).
    if (!d.mixer.Play(ch, Mixer::Chunk{pcm, base, uint32_t(bytes)}, loop, paused_)) return -1;
    s.reserved = true;
    s.owner = this;
    s.data = base;
    s.bytes = bytes;
    s.pcm = std::move(pcm);
    s.loop = loop;
    return ch;
}

void AudioSystem::StopChannel(int channel) {
    Device& d = TheDevice();
    if (channel < 0 || channel >= int(d.slots.size())) return;
    Slot& s = d.slots[size_t(channel)];
    if (!s.reserved || s.owner != this) return;
    d.mixer.Halt(channel);
    s.data = nullptr;
    s.bytes = 0;
    std::shared_ptr<const Pcm> pcm = std::move(s.pcm);
    s.reserved = false;
    s.owner = nullptr;
    s.loop = false;
    // The converted samples of clips the game has let go of are not kept for a play that cannot
    // come (a channel still playing one holds its own reference).
    std::erase_if(d.cache, [](const auto& entry) { return entry.second.clip.expired(); });
    // Samples read in place from a clip file start their wait to be let go of (LateUpdate).
    if (!pcm || !pcm->clip || !pcm->clip->mapped() || PlayingNow(d, pcm->clip.get())) return;
    for (Device::Idle& i : d.idle)
        if (i.block == pcm->clip) return void(i.seconds = 0);
    d.idle.push_back({pcm->clip, 0});
}

void AudioSystem::SetChannelVolume(int channel, float volume, MixerGroup group) {
    Device& d = TheDevice();
    if (channel < 0 || channel >= int(d.slots.size())) return;
    Slot& s = d.slots[size_t(channel)];
    if (!s.reserved || s.owner != this) return;
    if (s.sourceVolume == volume && s.group == group) return;
    s.sourceVolume = volume;
    s.group = group;
    d.mixer.Volume(channel, ToVolume(volume * GroupGain(group)));
}

AudioSystem::ChannelInfo AudioSystem::DescribeChannel(int channel) const {
    ChannelInfo info;
    Device& d = TheDevice();
    if (!d.open || channel < 0 || channel >= int(d.slots.size())) return info;
    const Slot& s = d.slots[size_t(channel)];
    info.reserved = s.reserved && s.owner == this;
    info.mixerPlaying = d.mixer.Playing(channel);
    info.mixerPaused = d.mixer.Paused(channel);
    info.loop = s.loop;
    info.volume = float(d.mixer.Volume(channel, -1)) / float(Mixer::kMaxVolume);
    info.data = s.data;
    info.bytes = s.bytes;
    return info;
}

AudioSystem::DeviceFormat AudioSystem::deviceFormat() const {
    const Device& d = TheDevice();
    if (!d.open) return {};
    return {d.frequency, d.format, d.channels, d.frameBytes};
}

}  // namespace zest
