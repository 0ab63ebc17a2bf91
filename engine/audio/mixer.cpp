#include "engine/audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace zest {

// The device's lock while one is open (SDL takes the same lock around the callback); nothing to
// guard against before, when only this thread touches the table.
class Mixer::Lock {
public:
    explicit Lock(const Mixer& m) : device_(m.device_) {
        if (device_) SDL_LockAudioDevice(device_);
    }
    ~Lock() {
        if (device_) SDL_UnlockAudioDevice(device_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

Mixer::Mixer(int maxChannels) : table_(size_t(std::max(0, maxChannels))) {}

Mixer::~Mixer() {
    // A device silenced for the process end is left to it: closing would wait for its thread.
    if (!leftToExit_) Close();
}

bool Mixer::Open(int frequency, SDL_AudioFormat format, int channels, int chunkFrames, std::string& error) {
    leftToExit_ = false;
    if (device_) return true;  // one silenced for an exit that did not come: Start plays it again
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = format;
    want.channels = Uint8(channels);
    want.samples = Uint16(chunkFrames);
    want.callback = &Mixer::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The rate and the speaker count are the device's choice (SDL converts otherwise, at a cost
    // on every buffer); the sample format is ours, since the mix is computed in it.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev == 0) {
        error = SDL_GetError();
        return false;
    }
    frequency_ = have.freq;
    format_ = have.format;
    outputChannels_ = have.channels;
    silence_ = have.silence;
    device_ = dev;
    return true;
}

void Mixer::Start() {
    if (device_) SDL_PauseAudioDevice(device_, 0);
}

void Mixer::Close() {
    if (device_) {
        SDL_CloseAudioDevice(device_);  // waits for the callback in progress, then the thread
        device_ = 0;
    }
    Halt(-1);
    frequency_ = outputChannels_ = 0;
}

void Mixer::Silence() {
    if (!device_) return;
    Halt(-1);
    SDL_PauseAudioDevice(device_, 1);
    leftToExit_ = true;
}

int Mixer::AllocateChannels(int count) {
    count = std::clamp(count, 0, int(table_.size()));
    std::vector<Chunk> gone;
    gone.reserve(size_t(std::max(0, count_ - count)));  // nothing is allocated under the lock
    {
        Lock lock(*this);
        for (int i = count; i < count_; ++i) {
            gone.push_back(std::move(table_[size_t(i)].chunk));
            table_[size_t(i)] = Channel{};
        }
        count_ = count;
    }
    return count_;
}

bool Mixer::Play(int channel, Chunk chunk, bool loop, bool paused) {
    if (!InRange(channel) || !chunk.data || chunk.bytes == 0) return false;
    Chunk old;
    {
        Lock lock(*this);
        Channel& c = table_[size_t(channel)];
        old = std::move(c.chunk);
        c.chunk = std::move(chunk);
        c.done = 0;
        c.active = true;
        c.paused = paused;
        c.loop = loop;
    }
    return true;  // `old` is let go of here, off the lock
}

void Mixer::Halt(int channel) {
    if (channel >= 0 && !InRange(channel)) return;
    const int from = channel < 0 ? 0 : channel;
    const int to = channel < 0 ? count_ : channel + 1;
    std::vector<Chunk> gone;
    gone.reserve(size_t(to - from));  // nothing is allocated under the lock
    {
        Lock lock(*this);
        for (int i = from; i < to; ++i) {
            Channel& c = table_[size_t(i)];
            gone.push_back(std::move(c.chunk));
            c.chunk = Chunk{};
            c.active = c.paused = c.loop = false;
            c.done = 0;
        }
    }
}

void Mixer::Pause(int channel) {
    if (!InRange(channel)) return;
    Lock lock(*this);
    Channel& c = table_[size_t(channel)];
    if (c.active) c.paused = true;
}

void Mixer::Resume(int channel) {
    if (!InRange(channel)) return;
    Lock lock(*this);
    table_[size_t(channel)].paused = false;
}

bool Mixer::Playing(int channel) const {
    if (!InRange(channel)) return false;
    Lock lock(*this);
    return table_[size_t(channel)].active;
}

bool Mixer::Paused(int channel) const {
    if (!InRange(channel)) return false;
    Lock lock(*this);
    const Channel& c = table_[size_t(channel)];
    return c.active && c.paused;
}

int Mixer::Volume(int channel, int volume) {
    if (!InRange(channel)) return 0;
    Lock lock(*this);
    int& v = table_[size_t(channel)].volume;
    const int before = v;
    if (volume >= 0) v = std::min(volume, kMaxVolume);
    return before;
}

int Mixer::MasterVolume(int volume) {
    Lock lock(*this);
    const int before = master_;
    if (volume >= 0) master_ = std::min(volume, kMaxVolume);
    return before;
}

void Mixer::SetPostMix(PostMix hook, void* data) {
    Lock lock(*this);
    postMix_ = hook;
    postMixData_ = data;
}

void Mixer::Collect() {
    std::vector<Chunk> gone;
    gone.reserve(size_t(count_));  // nothing is allocated under the lock
    Lock lock(*this);
    for (int i = 0; i < count_; ++i) {
        Channel& c = table_[size_t(i)];
        if (!c.active && c.chunk.owner) {
            gone.push_back(std::move(c.chunk));
            c.chunk = Chunk{};
        }
    }
}  // `gone` goes after the lock is released

void Mixer::Callback(void* self, Uint8* stream, int bytes) { static_cast<Mixer*>(self)->Mix(stream, bytes); }

void Mixer::Mix(uint8_t* stream, int bytes) {
    if (bytes <= 0) return;
    std::memset(stream, silence_, size_t(bytes));
    const uint32_t len = uint32_t(bytes);
    for (int i = 0; i < count_; ++i) {
        Channel& c = table_[size_t(i)];
        if (!c.active || c.paused) continue;
        // The chunk's own volume is the full one: it enters as × 128 / 128.
        const int volume = master_ * (c.volume * kMaxVolume) / (kMaxVolume * kMaxVolume);
        uint32_t at = 0;
        while (at < len) {
            if (c.done == c.chunk.bytes) {
                if (!c.loop) break;
                c.done = 0;
            }
            const uint32_t n = std::min(len - at, c.chunk.bytes - c.done);
            SDL_MixAudioFormat(stream + at, c.chunk.data + c.done, format_, n, volume);
            c.done += n;
            at += n;
        }
        if (c.done == c.chunk.bytes && !c.loop) c.active = false;  // its chunk is let go of by Collect
    }
    if (postMix_) postMix_(postMixData_, stream, bytes);
}

}  // namespace zest
