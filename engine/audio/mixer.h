#pragma once
// The sound mixer: a table of channels, each playing one block of samples in the output format
// (once or looping) at its own volume, added up under a master volume on SDL's audio thread and
// handed to a last stage (the post-mix hook) before the device plays them.
//
// The arithmetic is SDL's own (SDL_MixAudioFormat, in channel order, each add clipped to the
// format's range) with volumes 0..128 as SDL's mixing has them: a channel's samples are scaled by
// master × volume / 128² of the full scale. That is what SDL2_mixer did with the same calls, so a
// recording of the game's sound is the same as before to the sample.
//
// Every call but Mix is for the main thread. While a device is open the channel table is guarded
// by the device's lock (SDL holds it around the callback), taken only for a moment on our side;
// the audio thread never allocates, frees or logs. A block's owner is kept by the channel while
// it plays, and let go of on the main thread (a halt, a new play on the channel, or Collect).
#include <SDL_audio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zest {

class Mixer {
public:
    static constexpr int kMaxVolume = 128;
    using PostMix = void (*)(void* data, uint8_t* stream, int bytes);

    // Samples in the output format, kept alive by `owner` while a channel plays them.
    struct Chunk {
        std::shared_ptr<const void> owner;
        const uint8_t* data = nullptr;
        uint32_t bytes = 0;
    };

    // `maxChannels` is as many as AllocateChannels will ever give (room is made now, so a
    // larger table never moves what the audio thread reads).
    explicit Mixer(int maxChannels = 256);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Opens SDL's default output device (the audio subsystem must be running), paused until
    // Start. The device may pick another rate or channel count; the sample format is always the
    // one asked. Mix is then called for with the device's format.
    bool Open(int frequency, SDL_AudioFormat format, int channels, int chunkFrames, std::string& error);
    void Start();
    // Stops the device and waits for its thread to end; every channel is halted.
    void Close();
    // For a program about to end: every channel halted and the device paused, so no more sound
    // is made, with no wait for the audio thread to finish; the process end closes the device.
    void Silence();
    bool open() const { return device_ != 0; }
    int frequency() const { return frequency_; }
    SDL_AudioFormat format() const { return format_; }
    int channels() const { return outputChannels_; }

    // The number of channels, grown or shrunk (channels past the new end are halted); returns
    // how many there are now, at most maxChannels.
    int AllocateChannels(int count);
    int channelCount() const { return count_; }

    // Starts `chunk` on `channel` from its first byte, replacing whatever played there; a looping
    // chunk starts over at its first byte at every end. A chunk started paused waits for Resume.
    // False for a channel out of range or an empty chunk.
    bool Play(int channel, Chunk chunk, bool loop, bool paused = false);
    void Halt(int channel);  // -1: every channel
    void Pause(int channel);
    void Resume(int channel);
    bool Playing(int channel) const;  // a paused channel counts as playing
    bool Paused(int channel) const;
    // The volume is set when `volume` >= 0 (capped at kMaxVolume); returns the one before.
    int Volume(int channel, int volume);
    int MasterVolume(int volume);
    // Called after the channels are added up, on the buffer about to be played.
    void SetPostMix(PostMix hook, void* data);
    // Lets go of the chunks of channels that have played to their end.
    void Collect();

    // One buffer of output: silence, every playing channel added in order, then the post-mix
    // hook. The device's callback; callable directly (with no device open) to read the mix.
    void Mix(uint8_t* stream, int bytes);

private:
    struct Channel {
        Chunk chunk;
        uint32_t done = 0;  // bytes of the chunk already played (this pass)
        int volume = kMaxVolume;
        bool active = false;  // playing (or paused) and not at its end
        bool paused = false;
        bool loop = false;
    };
    class Lock;
    static void Callback(void* self, Uint8* stream, int bytes);
    bool InRange(int channel) const { return channel >= 0 && channel < count_; }

    std::vector<Channel> table_;
    int count_ = 0;
    int master_ = kMaxVolume;
    PostMix postMix_ = nullptr;
    void* postMixData_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    int frequency_ = 0;
    SDL_AudioFormat format_ = AUDIO_S16SYS;
    int outputChannels_ = 0;
    uint8_t silence_ = 0;
    bool leftToExit_ = false;  // Silence: the device is the process end's to close
};

}  // namespace zest
