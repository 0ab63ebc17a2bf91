/*
 * Checks the AudioSource clock, the samples handed to the output, and the rules for starting and
 * stopping. A source's position advances with scene frames rather than with the device, so the
 * clock tests step fixed durations and work out the expected sample. The output tests compare the
 * chunk on a channel with the clip's own samples, starting from the source's position. Several
 * tests note the channel number before a pause, stop or end, because the source may not report it
 * afterwards and it is needed to see that the channel was released.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/audio/audio_fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

// Clips and device are both taken to run at this rate, so 0.1 s is 4410 samples and one clip
// sample matches one output frame.
constexpr int kRate = 44100;

TEST(AudioClock, PositionFollowsTheFrameDuration) {
    struct Case {
        float dt;
        int frames;
    };
    // The totals are 0.5 s, 7/30 s and 0.15 s, or 22050, 10290 and 6615 samples. All are whole
    // numbers; the tolerance of one sample leaves room for float rounding over the frames.
    for (Case c : {Case{1 / 60.f, 30}, Case{1 / 30.f, 7}, Case{0.05f, 3}}) {
        AudioScene s;
        ASSERT_TRUE(s.audio.deviceOpen()) << "the dummy driver should open";
        s.source.Play();
        EXPECT_TRUE(s.source.isPlaying());
        EXPECT_TRUE(s.Output().mixerPlaying);
        s.Frames(c.frames, c.dt);
        EXPECT_NEAR(s.source.timeSamples(), c.frames * c.dt * kRate, 1.0) << "dt " << c.dt;
        EXPECT_NEAR(s.source.time(), c.frames * c.dt, 1e-4);
    }
}

TEST(AudioClock, PauseKeepsThePositionAndResumeContinuesFromIt) {
    // Resuming with UnPause or with Play both continue where the pause left off; only Play
    // counts as a new start.
    struct Case {
        const char* how;
        bool withPlay;
        int starts;
    };
    for (Case c : {Case{"UnPause", false, 1}, Case{"Play", true, 2}}) {
        AudioScene s;
        s.source.Play();
        s.scene.Frame(0.1f);
        int channel = s.source.outputChannel();
        s.source.Pause();
        EXPECT_FALSE(s.source.isPlaying()) << c.how;
        EXPECT_TRUE(s.source.isPaused());
        EXPECT_EQ(s.source.outputChannel(), -1) << "pause must stop the output";
        EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved);
        s.Frames(5, 0.1f);
        EXPECT_NEAR(s.source.timeSamples(), 4410, 1) << c.how;

        if (c.withPlay)
            s.source.Play();
        else
            s.source.UnPause();
        EXPECT_TRUE(s.source.isPlaying());
        EXPECT_TRUE(s.Output().mixerPlaying);
        // One more frame gives 4410 + 4410 = 8820. Had the five paused frames counted, the
        // position would be 30870.
        s.scene.Frame(0.1f);
        EXPECT_NEAR(s.source.timeSamples(), 8820, 1) << c.how;
        EXPECT_EQ(s.source.playCount(), c.starts);
    }
}

TEST(AudioClock, StopResetsToTheStart) {
    AudioScene s;
    s.source.Play();
    s.Frames(3, 0.1f);
    int channel = s.source.outputChannel();
    s.source.Stop();
    EXPECT_FALSE(s.source.isPlaying());
    EXPECT_FALSE(s.source.isPaused());
    EXPECT_EQ(s.source.timeSamples(), 0);
    EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved);
    s.scene.Frame(0.1f);
    EXPECT_EQ(s.source.timeSamples(), 0) << "a stopped source does not advance";
    // A paused source that is stopped forgets its position too.
    s.source.Play();
    // Moves the position off 0, or the last check would pass without any reset. A Play straight
    // after the Pause would have gone on from 4410.
    s.scene.Frame(0.1f);
    s.source.Pause();
    s.source.Stop();
    s.source.Play();
    EXPECT_EQ(s.source.timeSamples(), 0);
}

TEST(AudioClock, NonLoopingClipEndsByItself) {
    AudioScene s(RampClip(0.25));
    s.source.Play();
    s.Frames(2, 0.1f);
    EXPECT_TRUE(s.source.isPlaying());
    int channel = s.source.outputChannel();
    s.scene.Frame(0.1f);  // 0.3 s > 0.25 s
    EXPECT_FALSE(s.source.isPlaying());
    EXPECT_EQ(s.source.timeSamples(), 0);
    EXPECT_EQ(s.source.outputChannel(), -1);
    EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved) << "the finished chunk's channel is released";
    s.source.Play();
    EXPECT_EQ(s.source.timeSamples(), 0) << "after the end it plays again from the start";
}

TEST(AudioClock, LoopWrapsAndKeepsPlaying) {
    AudioScene s(RampClip(0.25));
    s.source.loop = true;
    s.source.Play();
    EXPECT_TRUE(s.Output().loop);
    s.Frames(3, 0.1f);
    EXPECT_TRUE(s.source.isPlaying());
    // 0.3 s is 13230 samples and the clip has 11025, so one wrap leaves 2205. The overshoot is
    // carried into the next pass instead of being dropped, which keeps a loop in time.
    EXPECT_NEAR(s.source.timeSamples(), 13230 - 11025, 1);
    s.Frames(10, 0.1f);  // many wraps
    // 13 frames make 57330 samples: five whole clips (55125) and 2205 over, the same place as
    // after three frames.
    EXPECT_NEAR(s.source.timeSamples(), (13 * 4410) % 11025, 1);
    EXPECT_TRUE(s.Output().mixerPlaying);
}

TEST(AudioClock, PlayOnAPlayingSourceStartsOver) {
    AudioScene s;
    s.source.Play();
    s.Frames(4, 0.1f);
    s.source.Play();
    EXPECT_EQ(s.source.timeSamples(), 0);
    EXPECT_EQ(s.source.playCount(), 2);
    // ...unless a position was set just before.
    s.scene.Frame(0.1f);
    s.source.SetTimeSamples(20000);
    s.source.Play();
    EXPECT_EQ(s.source.timeSamples(), 20000);
}

// The output chunk starts at the source's position, in a loop too (tail first, then the
// whole clip again).
TEST(AudioOutput, ChunkStartsAtTheSetPosition) {
    struct Case {
        bool loop;
        int from;
    };
    for (Case c : {Case{false, 0}, Case{false, 30000}, Case{true, 0}, Case{true, 12345}}) {
        auto clip = RampClip(1.0);
        AudioScene s(clip);
        auto fmt = s.audio.deviceFormat();
        ASSERT_EQ(fmt.format, AUDIO_S16SYS);
        ASSERT_EQ(fmt.frequency, kRate);
        s.source.loop = c.loop;
        s.source.SetTimeSamples(c.from);
        s.source.Play();
        EXPECT_EQ(s.source.timeSamples(), c.from);
        auto out = s.Output();
        ASSERT_TRUE(out.reserved);
        int len = clip->lengthSamples();
        // Without looping the chunk is the rest of the clip: from 30000, 44100 - 30000 = 14100
        // frames. With looping it is one whole clip length, rotated to begin at the position.
        int frames = c.loop ? len : len - c.from;
        EXPECT_EQ(out.bytes, frames * fmt.frameBytes) << "loop " << c.loop << " from " << c.from;
        const std::vector<float> want = clip->floatSamples();
        EXPECT_NEAR(FrameValue(out, fmt, 0), want[size_t(c.from)], 1e-4);
        if (c.loop && c.from > 0) {
            // From 12345 the tail takes 31755 frames, so frame 31755 is the clip's sample 0 again.
            EXPECT_NEAR(FrameValue(out, fmt, len - c.from), want[0], 1e-4);
        }
        // The modulo serves both kinds: looped from 12345, (12345 + 44099) % 44100 = 12344, the
        // sample just before the start; unlooped from 30000 it gives 44099, the clip's last.
        EXPECT_NEAR(FrameValue(out, fmt, frames - 1), want[size_t((c.from + frames - 1) % len)], 1e-4);
    }
}

// A scene whose audio system opens its output only when asked (as a window's does), its source
// already playing.
std::unique_ptr<AudioScene> PlayingBeforeTheOutputOpens(ClipRef clip) {
    // The setting is shared by all audio systems and matters while one is being built, so it is on
    // just around the construction. Left on, later scenes would not open their output by
    // themselves.
    AudioSystem::SetOutputLater(true);
    auto s = std::make_unique<AudioScene>(std::move(clip));
    AudioSystem::SetOutputLater(false);
    s->source.Play();
    return s;
}

// An output opened after the sources started (a window opens it after its first frame) plays
// each from where its clock has got to; one paused meanwhile stays paused there.
TEST(AudioOutput, OpenedLateEachPlayingSourceIsHeardFromItsClock) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused meanwhile" : "playing");
        auto clip = RampClip(1.0);
        auto s = PlayingBeforeTheOutputOpens(clip);
        s->Frames(3, 0.1f);
        if (paused) s->audio.PauseAll();
        EXPECT_FALSE(s->audio.deviceOpen());
        EXPECT_LT(s->source.outputChannel(), 0) << "silent until the output opens";
        // Read back rather than computed, because the chunk must match the clock to the sample:
        // about 13230 here, which leaves some 30870 frames to play.
        const int at = s->source.timeSamples();
        ASSERT_GT(at, 0);

        s->audio.OpenOutput();
        ASSERT_TRUE(s->audio.deviceOpen());
        auto out = s->Output();
        ASSERT_TRUE(out.reserved);
        const auto fmt = s->audio.deviceFormat();
        EXPECT_EQ(out.bytes, (clip->lengthSamples() - at) * fmt.frameBytes);
        EXPECT_NEAR(FrameValue(out, fmt, 0), clip->floatSamples()[size_t(at)], 1e-4);
        EXPECT_EQ(out.mixerPaused, paused);
        const int channel = s->source.outputChannel();
        s->audio.OpenOutput();  // once open, asking again changes nothing
        EXPECT_EQ(s->source.outputChannel(), channel);
        EXPECT_EQ(s->Output().bytes, out.bytes);
    }
}

// Opened without waiting, the device comes into use at a later frame, and the source playing
// all along is heard from where its clock has got to by then.
TEST(AudioOutput, OpenedInTheBackgroundItIsTakenUpByALaterFrame) {
    auto clip = RampClip(2.0);
    auto s = PlayingBeforeTheOutputOpens(clip);
    s->Frames(2, 0.05f);
    s->audio.OpenOutputSoon();
    EXPECT_TRUE(s->audio.outputOnItsWay());
    // The bound ends the loop if the device never arrives, so the test fails at the assertion
    // below instead of hanging. The short frames give the system its chance to take the device up.
    for (int i = 0; i < 2000 && s->audio.outputOnItsWay(); ++i) {
        EXPECT_LT(s->source.outputChannel(), 0) << "nothing is played before the device is taken up";
        s->scene.Frame(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(s->audio.outputOnItsWay());
    ASSERT_TRUE(s->audio.deviceOpen());
    const int at = s->source.timeSamples();
    auto out = s->Output();
    ASSERT_TRUE(out.reserved);
    const auto fmt = s->audio.deviceFormat();
    // Taken up in the frame's late step, after the clock moved on: within that frame's samples.
    EXPECT_NEAR(FrameValue(out, fmt, 0), clip->floatSamples()[size_t(at)], 0.002);
}

// SDL's audio devices open now (paused or playing), whoever opened them.
int OpenAudioDevices() {
    int open = 0;
    // SDL reports an id with no open device as stopped, so counting the other ids gives the open
    // devices.
    for (SDL_AudioDeviceID id = 1; id <= 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) ++open;
    return open;
}

// A scene closed while its device is still being opened waits for it and closes it, as it would
// an open one; the next one opens its own as usual.
TEST(AudioOutput, ClosedWhileItsDeviceIsOnItsWay) {
    // Other code in the process may hold devices open, so later counts are compared with this one,
    // not with zero.
    const int before = OpenAudioDevices();
    {
        auto s = PlayingBeforeTheOutputOpens(RampClip(0.5));
        s->audio.OpenOutputSoon();
        // Long past the dummy device's opening, and no frame has taken it up.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Still on its way although the opening is long done, because taking the device up is a
        // frame's work. The scene is then destroyed in exactly this state.
        EXPECT_TRUE(s->audio.outputOnItsWay());
    }
    EXPECT_EQ(OpenAudioDevices(), before) << "the device on its way was closed with its scene";
    AudioScene after;
    EXPECT_TRUE(after.audio.deviceOpen());
    EXPECT_EQ(OpenAudioDevices(), before + 1);
}

TEST(AudioOutput, SeekWhilePlayingMovesTheOutput) {
    auto clip = RampClip(1.0);
    AudioScene s(clip);
    s.source.Play();
    s.scene.Frame(0.1f);
    s.source.SetTimeSamples(40000);
    EXPECT_TRUE(s.source.isPlaying());
    EXPECT_EQ(s.source.timeSamples(), 40000);
    auto out = s.Output();
    // The seek must put a new chunk on the channel, cut at 40000 and so 4100 frames long, instead
    // of letting the old one run on.
    EXPECT_EQ(out.bytes, (clip->lengthSamples() - 40000) * s.audio.deviceFormat().frameBytes);
    s.source.SetTimeSamples(10'000'000);
    EXPECT_EQ(s.source.timeSamples(), clip->lengthSamples() - 1) << "clamped to the clip";
    s.source.SetTimeSamples(-5);
    EXPECT_EQ(s.source.timeSamples(), 0);
}

TEST(AudioSourceRules, NoClipDoesNothing) {
    AudioScene s(nullptr);
    s.source.Play();
    EXPECT_FALSE(s.source.isPlaying());
    EXPECT_EQ(s.source.playCount(), 0);
    s.source.clip = std::make_shared<AudioClip>();  // empty clip
    s.source.Play();
    EXPECT_FALSE(s.source.isPlaying());
    // The usual upper limit, length - 1, would be -1 for an empty clip, so the position has to be
    // held at 0.
    s.source.SetTimeSamples(100);
    EXPECT_EQ(s.source.timeSamples(), 0);
}

TEST(AudioSourceRules, DisableAndDestroyStopTheOutput) {
    AudioScene s;
    s.source.Play();
    s.scene.Frame(0.1f);
    int channel = s.source.outputChannel();
    s.speaker.SetActive(false);
    EXPECT_FALSE(s.source.isPlaying());
    EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved);
    s.source.Play();
    EXPECT_FALSE(s.source.isPlaying()) << "an inactive source does not play";

    s.speaker.SetActive(true);
    s.source.Play();
    channel = s.source.outputChannel();
    s.source.SetEnabled(false);
    EXPECT_FALSE(s.source.isPlaying());
    EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved);

    s.source.SetEnabled(true);
    s.source.Play();
    channel = s.source.outputChannel();
    // Has to hold first, or finding the channel free after the destroy would prove nothing.
    ASSERT_TRUE(s.audio.DescribeChannel(channel).reserved);
    s.scene.Destroy(s.speaker);
    s.scene.Frame(0.1f);
    EXPECT_FALSE(s.audio.DescribeChannel(channel).reserved);
}

TEST(AudioSourceRules, PlayOnAwakePlaysEachTimeItComesAlive) {
    Scene scene;
    auto& o = scene.CreateObject("jingle");
    // Switched off before the component is added, so the clip and playOnAwake are set by the time
    // the source first comes alive.
    o.SetActive(false);
    auto& src = o.AddComponent<AudioSource>();
    src.clip = RampClip(1.0);
    src.playOnAwake = true;
    EXPECT_FALSE(src.isPlaying());
    o.SetActive(true);
    EXPECT_TRUE(src.isPlaying());
    // Moves the clock to 4410, so the 0 after the second activation shows a fresh start and not a
    // resume.
    scene.Frame(0.1f);
    o.SetActive(false);
    o.SetActive(true);
    EXPECT_TRUE(src.isPlaying());
    EXPECT_EQ(src.timeSamples(), 0);
    EXPECT_EQ(src.playCount(), 2);
}

TEST(AudioSourceRules, CloneStartsStoppedAndLeavesTheOriginalAlone) {
    AudioScene s;
    s.source.loop = true;
    s.source.volume = 0.4f;
    s.source.Play();
    // Leaves the original on a channel at a nonzero position, so any playing state copied into the
    // clone would show.
    s.scene.Frame(0.1f);
    GameObject& copy = s.scene.Instantiate(s.speaker);
    auto* twin = copy.GetComponent<AudioSource>();
    ASSERT_NE(twin, nullptr);
    EXPECT_FALSE(twin->isPlaying());
    EXPECT_EQ(twin->timeSamples(), 0);
    EXPECT_EQ(twin->outputChannel(), -1);
    EXPECT_EQ(twin->clip, s.source.clip);
    EXPECT_TRUE(twin->loop);
    EXPECT_FLOAT_EQ(twin->volume, 0.4f);
    twin->Play();
    EXPECT_NE(twin->outputChannel(), s.source.outputChannel());
    twin->Stop();
    EXPECT_TRUE(s.Output().mixerPlaying) << "stopping the clone must not silence the original";
}

TEST(AudioSourceRules, AnotherClipPutOnAPlayingSourceEndsTheOldSound) {
    AudioScene s;
    s.source.Play();
    s.scene.Frame(0.1f);
    s.source.clip = RampClip(2.0, "other");
    // The swap is judged after a frame has run: the old sound has ended by then, and the new clip
    // waits for its own Play.
    s.scene.Frame(0.1f);
    EXPECT_FALSE(s.source.isPlaying());
    s.source.Play();
    EXPECT_EQ(s.source.timeSamples(), 0);
    EXPECT_EQ(s.Output().bytes, s.source.clip->lengthSamples() * s.audio.deviceFormat().frameBytes);
}

TEST(AudioSourceRules, ManySourcesGetTheirOwnChannels) {
    // More sources than the mixer starts with: channels grow, none is shared.
    Scene scene;
    auto clip = RampClip(0.5);
    std::vector<AudioSource*> sources;
    for (int i = 0; i < 40; ++i) {
        auto& src = scene.CreateObject("s" + std::to_string(i)).AddComponent<AudioSource>();
        src.clip = clip;
        src.Play();
        sources.push_back(&src);
    }
    std::vector<int> channels;
    for (auto* src : sources) {
        // Rules out -1 first, since silent sources would all report that same number.
        ASSERT_GE(src->outputChannel(), 0);
        channels.push_back(src->outputChannel());
    }
    std::sort(channels.begin(), channels.end());
    // std::unique drops equal neighbours, which is why the numbers are sorted first; getting end()
    // back means no channel appeared twice.
    EXPECT_EQ(std::unique(channels.begin(), channels.end()), channels.end());
}

}  // namespace
