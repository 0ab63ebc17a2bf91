/*
 * Checks how decibel settings become channel volumes, how a focus pause freezes sound and clock,
 * how long a playing clip's samples live, and what still works when no device opens. The tests
 * start sources in an AudioScene, step time with Frame or Frames, then compare each source's clock
 * with the channel state that Output and DescribeChannel report. Positions follow frame durations:
 * 0.1 s at 44100 samples per second should read 4410. The last test changes the driver variable
 * for the whole process and relies on scope order to restore it.
 */
#include <SDL_timer.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/log.h"
#include "tests/audio/audio_fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

TEST(EffectsVolume, DecibelsMapToGain) {
    struct Case {
        float db;
        float linear;
        float readBack;
    };
    // Gain is 10^(db/20), so -20 gives 0.1 and -6 gives 0.5012. The range ends at -80, which
    // counts as full silence: -100 is stored as -80, and both have gain 0.
    const Case cases[] = {{0, 1, 0}, {-6, 0.5012f, -6}, {-20, 0.1f, -20}, {-80, 0, -80}, {-100, 0, -80}};
    for (const Case& c : cases) {
        EXPECT_NEAR(AudioSystem::DecibelsToLinear(c.db), c.linear, 1e-4) << c.db;

        AudioScene s;
        auto& music = s.scene.CreateObject("music").AddComponent<AudioSource>();
        music.clip = RampClip(1.0);
        music.group = MixerGroup::Music;
        s.source.Play();
        music.Play();
        ASSERT_TRUE(s.audio.SetFloat(AudioSystem::kEffectsVolume, c.db));
        float db = 123;
        ASSERT_TRUE(s.audio.GetFloat("SFXVolume", db));
        EXPECT_FLOAT_EQ(db, c.readBack);
        EXPECT_NEAR(s.audio.GroupGain(MixerGroup::Effects), c.linear, 1e-4);
        // Applies to the effect already playing; the music group is not touched.
        EXPECT_NEAR(s.Output().volume, c.linear, 1.0 / 128) << c.db;
        EXPECT_FLOAT_EQ(s.audio.DescribeChannel(music.outputChannel()).volume, 1.f);
        // And to effects started afterwards.
        auto& later = s.scene.CreateObject("later").AddComponent<AudioSource>();
        later.clip = music.clip;
        later.Play();
        // The channel volume is coarser than the group gain, hence 1/128 here against 1e-4 above:
        // 0.5012 held as 64 steps of 128 comes back as 0.5.
        EXPECT_NEAR(s.audio.DescribeChannel(later.outputChannel()).volume, c.linear, 1.0 / 128);
    }
}

TEST(EffectsVolume, UnknownParametersAreRejected) {
    AudioScene s;
    // A valid value goes in first, so the final check shows that the rejected writes changed
    // nothing; a stray one would leave -80. Names must match exactly, case included.
    ASSERT_TRUE(s.audio.SetFloat("SFXVolume", -12));
    EXPECT_FALSE(s.audio.SetFloat("MusicVolume", -80));
    EXPECT_FALSE(s.audio.SetFloat("sfxvolume", -80));
    float db = 7;
    EXPECT_FALSE(s.audio.GetFloat("Master", db));
    EXPECT_FLOAT_EQ(db, 7) << "a rejected read leaves the output alone";
    EXPECT_FLOAT_EQ(s.audio.effectsVolumeDb(), -12);
}

TEST(EffectsVolume, NotANumberIsSilence) {
    AudioScene s;
    ASSERT_TRUE(s.audio.SetFloat("SFXVolume", std::log10(0.f) * 20));  // a slider at 0: -inf
    EXPECT_FLOAT_EQ(s.audio.effectsVolumeDb(), -80);
    // NaN compares false with every number, so a plain range check can let it through; reading
    // back -80 shows it was not stored.
    ASSERT_TRUE(s.audio.SetFloat("SFXVolume", std::nanf("")));
    EXPECT_FLOAT_EQ(s.audio.effectsVolumeDb(), -80);
    EXPECT_EQ(s.audio.GroupGain(MixerGroup::Effects), 0);
}

TEST(EffectsVolume, SourceVolumeScalesWithTheGroup) {
    AudioScene s;
    s.source.volume = 0.5f;
    s.audio.SetFloat("SFXVolume", -6);
    s.source.Play();
    // Source and group volumes multiply: 0.5 × 0.5012 is about 0.2506, within 1/128 of 0.25.
    EXPECT_NEAR(s.Output().volume, 0.25f, 1.0 / 128);
    s.source.volume = 1;
    s.scene.Frame(0.02f);  // a volume change reaches the mixer on the next frame
    EXPECT_NEAR(s.Output().volume, 0.5f, 1.0 / 128);
}

TEST(FocusPause, PauseAllFreezesOutputAndClock) {
    AudioScene s;
    s.source.Play();
    s.scene.Frame(0.1f);
    s.audio.PauseAll();
    EXPECT_TRUE(s.Output().mixerPaused);
    EXPECT_TRUE(s.source.isPlaying()) << "focus loss is not a pause of the source";
    s.Frames(3, 0.1f);
    EXPECT_NEAR(s.source.timeSamples(), 4410, 1);

    // A sound started while paused waits too.
    auto& other = s.scene.CreateObject("other").AddComponent<AudioSource>();
    other.clip = RampClip(1.0);
    other.Play();
    EXPECT_TRUE(s.audio.DescribeChannel(other.outputChannel()).mixerPaused);

    s.audio.ResumeAll();
    EXPECT_FALSE(s.Output().mixerPaused);
    EXPECT_FALSE(s.audio.DescribeChannel(other.outputChannel()).mixerPaused);
    s.scene.Frame(0.1f);
    // Both clocks go on from where they were held: 4410 + 4410 = 8820 for the first source, 0 +
    // 4410 for the one started during the pause.
    EXPECT_NEAR(s.source.timeSamples(), 8820, 1);
    EXPECT_NEAR(other.timeSamples(), 4410, 1);
}

TEST(Device, TwoScenesShareTheDevice) {
    // Held by pointer so that this scene, the first built, can be destroyed while b is still
    // alive.
    auto a = std::make_unique<AudioScene>();
    AudioScene b;
    a->source.Play();
    b.source.Play();
    ASSERT_NE(a->source.outputChannel(), b.source.outputChannel());
    a.reset();  // the first scene goes; the second keeps sounding
    EXPECT_TRUE(b.audio.deviceOpen());
    EXPECT_TRUE(b.Output().mixerPlaying);
    b.scene.Frame(0.1f);
    EXPECT_NEAR(b.source.timeSamples(), 4410, 1);
}

// The mixer reads a channel's samples on its own thread for as long as the channel plays: a clip
// the game lets go of meanwhile keeps its samples until the channel stops, and not after.
TEST(HeldSamples, AClipLetGoOfWhilePlayingKeepsItsSamplesUntilItsChannelStops) {
    AudioScene s;
    const AudioSystem::DeviceFormat fmt = s.audio.deviceFormat();
    if (fmt.channels != 1 || fmt.format != AUDIO_S16SYS) GTEST_SKIP() << "a device that plays a converted copy";
    ClipRef clip = std::make_shared<AudioClip>("tone", std::vector<float>(4410, 0.5f));
    // Watches the sample block without owning it, so expired() tells when the last owner has let
    // go.
    std::weak_ptr<const SampleBlock> samples = clip->sharedSamples();
    const int channel = s.audio.StartChannel(clip, 0, true, 1, MixerGroup::Effects);
    ASSERT_GE(channel, 0);
    clip.reset();
    ASSERT_FALSE(samples.expired());
    SDL_Delay(20);  // the device mixes a few buffers of them meanwhile
    const AudioSystem::ChannelInfo out = s.audio.DescribeChannel(channel);
    EXPECT_TRUE(out.mixerPlaying);
    EXPECT_NEAR(FrameValue(out, fmt, 100), 0.5f, 1e-4);

    // No frame or delay follows, so the samples must be released by the time StopChannel returns.
    s.audio.StopChannel(channel);
    EXPECT_TRUE(samples.expired()) << "held after its channel stopped";
}

// Restores the audio driver hint for whatever runs next in this process.
struct DriverOverride {
    // A copy, because the pointer from getenv may not survive the setenv that follows.
    std::string old;
    // Tells an unset variable from one set to an empty string, so the destructor can unset it
    // again.
    bool had;
    explicit DriverOverride(const char* value) {
        const char* v = std::getenv("SDL_AUDIODRIVER");
        had = v != nullptr;
        if (had) old = v;
        setenv("SDL_AUDIODRIVER", value, 1);
    }
    ~DriverOverride() {
        if (had)
            setenv("SDL_AUDIODRIVER", old.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
};

TEST(Device, WithoutADeviceEverythingButTheSoundWorks) {
    // Declared before the scene, so the name is in place when the scene tries to open a device and
    // is restored after the scene has gone.
    DriverOverride noDevice("no_such_audio_driver");
    Log::StartCapture();
    {
        AudioScene s(RampClip(0.25));
        auto lines = Log::Captured();
        int warnings = 0;
        for (auto& l : lines)
            if (l.level == LogLevel::Warning && l.text.find("audio") != std::string::npos) ++warnings;
        EXPECT_EQ(warnings, 1);
        EXPECT_FALSE(s.audio.deviceOpen());

        s.source.Play();
        EXPECT_TRUE(s.source.isPlaying());
        EXPECT_EQ(s.source.outputChannel(), -1);
        s.scene.Frame(0.1f);
        EXPECT_NEAR(s.source.timeSamples(), 4410, 1);
        s.source.Pause();
        s.scene.Frame(0.1f);
        EXPECT_NEAR(s.source.timeSamples(), 4410, 1);
        s.source.UnPause();
        // 0.1 s before the pause plus 0.2 s here makes 0.3 s, past the clip's 0.25 s; the paused
        // frame added nothing.
        s.Frames(2, 0.1f);
        EXPECT_FALSE(s.source.isPlaying()) << "the clip still ends on our clock";

        EXPECT_TRUE(s.audio.SetFloat("SFXVolume", -6));
        float db = 0;
        EXPECT_TRUE(s.audio.GetFloat("SFXVolume", db));
        EXPECT_FLOAT_EQ(db, -6);
        s.audio.PauseAll();
        s.audio.ResumeAll();
    }
    // Taken after the scene has been destroyed and counted without the "audio" filter, so a
    // warning from playing, pausing or teardown would show too.
    auto lines = Log::StopCapture();
    int warnings = 0;
    for (auto& l : lines)
        if (l.level == LogLevel::Warning) ++warnings;
    EXPECT_EQ(warnings, 1) << "one warning, not one per sound";
}

}  // namespace
