// The mixer's output, read straight from Mix with no device: what each channel adds, at which
// volume, looping, halted, paused, clipped, and how long it holds the samples it plays.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/audio/sample_block.h"

using namespace zest;

namespace {

using Samples = std::vector<int16_t>;

// Samples kept alive by the chunk itself.
Mixer::Chunk ChunkOf(Samples samples) {
    auto owned = std::make_shared<const SampleBlock>(std::move(samples));
    return {owned, reinterpret_cast<const uint8_t*>(owned->data()), uint32_t(owned->size() * sizeof(int16_t))};
}

Samples MixFrames(Mixer& m, int frames) {
    Samples out(size_t(frames), int16_t(12345));  // anything the mix does not write shows up
    m.Mix(reinterpret_cast<uint8_t*>(out.data()), frames * int(sizeof(int16_t)));
    return out;
}

struct Voice {
    Samples samples;
    int volume = Mixer::kMaxVolume;
    bool loop = false;
};

struct MixCase {
    const char* what;
    std::vector<Voice> voices;  // on channels 0, 1, ...
    int master;
    std::vector<int> buffers;  // frames asked for by each Mix call, in turn
    Samples expected;          // every buffer's samples, one after the other
};

TEST(ChannelMix, ChannelsVolumesAndLoopsGiveExactSamples) {
    const MixCase cases[] = {
        {"one channel at full volume, then silence past its end",
         {{{100, -200, 300}}},
         128,
         {5},
         {100, -200, 300, 0, 0}},
        {"two channels add up", {{{1000, -1000}}, {{300, 300, 7}}}, 128, {4}, {1300, -700, 7, 0}},
        // A half volume halves toward zero: -1001 gives -500, not -501.
        {"channel volume scales and truncates toward zero",
         {{{1000, -1001, 127, -1}, 64}},
         128,
         {4},
         {500, -500, 63, 0}},
        // 32 × 102 / 128 = 25.5, taken as 25 of 128; then 1000 × 25 / 128 = 195.
        {"master and channel volume multiply", {{{1000, -1000, 32767}, 102}}, 32, {3}, {195, -195, 6399}},
        {"master at a quarter", {{{4000, -4000, 3}}}, 32, {3}, {1000, -1000, 0}},
        {"a silent channel adds nothing", {{{1000, 2000}, 0}, {{5, 6}}}, 128, {2}, {5, 6}},
        {"volumes above the top are the top", {{{1000}, 500}}, 128, {1}, {1000}},
        {"a looping channel starts over in the same buffer",
         {{{1, 2, 3}, 128, true}},
         128,
         {8},
         {1, 2, 3, 1, 2, 3, 1, 2}},
        {"a loop goes on from where the last buffer stopped",
         {{{1, 2, 3}, 128, true}},
         128,
         {2, 2, 3},
         {1, 2, 3, 1, 2, 3, 1}},
        {"a one-shot chunk runs across buffers and stops", {{{1, 2, 3, 4, 5}}}, 128, {2, 2, 2}, {1, 2, 3, 4, 5, 0}},
        {"a short loop beside a one-shot", {{{10, 20}, 128, true}, {{1, 1, 1}, 64}}, 128, {5}, {10, 20, 10, 20, 10}},
    };
    for (const MixCase& c : cases) {
        Mixer m;
        m.AllocateChannels(4);
        m.MasterVolume(c.master);
        for (size_t i = 0; i < c.voices.size(); ++i) {
            m.Volume(int(i), c.voices[i].volume);
            ASSERT_TRUE(m.Play(int(i), ChunkOf(c.voices[i].samples), c.voices[i].loop)) << c.what;
        }
        Samples got;
        for (int frames : c.buffers) {
            Samples b = MixFrames(m, frames);
            got.insert(got.end(), b.begin(), b.end());
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ChannelMix, EachAddIsClippedToFullScaleInChannelOrder) {
    struct Case {
        const char* what;
        std::vector<int16_t> perChannel;  // one sample on each channel
        int16_t expected;
    };
    const Case cases[] = {
        {"two loud positives stop at the top", {30000, 30000}, 32767},
        {"two loud negatives stop at the bottom", {-30000, -30000}, -32768},
        {"full scale both ways cancels", {32767, -32767}, 0},
        // The first two clip at 32767 before the third is added: the sum taken whole would be
        // 32767 too, but this way the later channel pulls it down.
        {"a clipped sum is what later channels add to", {32767, 32767, -32767}, 0},
        {"the bottom is one further than the top", {-32768, -1}, -32768},
    };
    for (const Case& c : cases) {
        Mixer m;
        m.AllocateChannels(int(c.perChannel.size()));
        for (size_t i = 0; i < c.perChannel.size(); ++i) ASSERT_TRUE(m.Play(int(i), ChunkOf({c.perChannel[i]}), false));
        EXPECT_EQ(MixFrames(m, 1)[0], c.expected) << c.what;
    }
}

TEST(ChannelMix, HaltedAndFinishedChannelsFreeTheirSlots) {
    Mixer m;
    m.AllocateChannels(2);
    auto block = std::make_shared<const SampleBlock>(Samples{7, 8, 9});
    std::weak_ptr<const SampleBlock> watch = block;
    ASSERT_TRUE(m.Play(0, {block, reinterpret_cast<const uint8_t*>(block->data()), 6}, false));
    ASSERT_TRUE(m.Play(1, ChunkOf({1, 1, 1, 1, 1, 1}), true));
    block.reset();
    EXPECT_TRUE(m.Playing(0));

    EXPECT_EQ(MixFrames(m, 2), (Samples{8, 9}));
    EXPECT_TRUE(m.Playing(0)) << "one sample left";
    EXPECT_EQ(MixFrames(m, 2), (Samples{10, 1}));
    EXPECT_FALSE(m.Playing(0)) << "played to its end";
    EXPECT_FALSE(watch.expired()) << "the audio thread never lets go of samples";
    m.Collect();
    EXPECT_TRUE(watch.expired()) << "let go of on the main thread";
    EXPECT_TRUE(m.Playing(1)) << "a loop never ends by itself";

    m.Halt(1);
    EXPECT_FALSE(m.Playing(1));
    EXPECT_EQ(MixFrames(m, 2), (Samples{0, 0}));

    // Both slots take new sounds.
    ASSERT_TRUE(m.Play(0, ChunkOf({3}), false));
    ASSERT_TRUE(m.Play(1, ChunkOf({4}), false));
    EXPECT_EQ(MixFrames(m, 1), (Samples{7}));

    m.Halt(-1);
    EXPECT_FALSE(m.Playing(0));
    EXPECT_FALSE(m.Playing(1));
}

TEST(ChannelMix, PauseHoldsThePosition) {
    Mixer m;
    m.AllocateChannels(1);
    ASSERT_TRUE(m.Play(0, ChunkOf({1, 2, 3, 4, 5}), false));
    EXPECT_EQ(MixFrames(m, 2), (Samples{1, 2}));
    m.Pause(0);
    EXPECT_TRUE(m.Paused(0));
    EXPECT_TRUE(m.Playing(0)) << "a paused channel is still playing";
    EXPECT_EQ(MixFrames(m, 3), (Samples{0, 0, 0}));
    m.Resume(0);
    EXPECT_FALSE(m.Paused(0));
    EXPECT_EQ(MixFrames(m, 4), (Samples{3, 4, 5, 0}));

    // A new sound on a paused channel plays from its start, unpaused.
    m.Pause(0);
    ASSERT_TRUE(m.Play(0, ChunkOf({9}), false));
    EXPECT_EQ(MixFrames(m, 1), (Samples{9}));

    // One started paused (the game is) is not heard until it resumes, and then from its start.
    ASSERT_TRUE(m.Play(0, ChunkOf({6, 7}), false, true));
    EXPECT_TRUE(m.Paused(0));
    EXPECT_EQ(MixFrames(m, 1), (Samples{0}));
    m.Resume(0);
    EXPECT_EQ(MixFrames(m, 3), (Samples{6, 7, 0}));
}

TEST(ChannelMix, SamplesLetGoOfWhilePlayingAreKeptUntilTheChannelIsDone) {
    Mixer m;
    m.AllocateChannels(1);
    Samples ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i);
    auto block = std::make_shared<const SampleBlock>(ramp);
    std::weak_ptr<const SampleBlock> watch = block;
    ASSERT_TRUE(m.Play(0, {block, reinterpret_cast<const uint8_t*>(block->data()), 6000}, false));
    block.reset();  // the clip is gone from everywhere else
    ASSERT_FALSE(watch.expired());
    Samples got;
    for (int i = 0; i < 3; ++i) {
        Samples b = MixFrames(m, 1000);
        got.insert(got.end(), b.begin(), b.end());
    }
    EXPECT_EQ(got, ramp);
    m.Halt(0);
    EXPECT_TRUE(watch.expired());
}

struct Hooked {
    Samples seen;
};

TEST(ChannelMix, PostMixHookSeesTheSumAndHasTheLastWord) {
    Mixer m;
    m.AllocateChannels(2);
    Hooked h;
    m.SetPostMix(
        [](void* data, uint8_t* stream, int bytes) {
            auto* s = reinterpret_cast<int16_t*>(stream);
            auto& seen = static_cast<Hooked*>(data)->seen;
            seen.assign(s, s + bytes / 2);
            for (int i = 0; i < bytes / 2; ++i) s[i] = int16_t(-s[i]);
        },
        &h);
    m.MasterVolume(64);
    ASSERT_TRUE(m.Play(0, ChunkOf({1000, 2000}), false));
    ASSERT_TRUE(m.Play(1, ChunkOf({10, 20, 30}), false));
    EXPECT_EQ(MixFrames(m, 4), (Samples{-505, -1010, -15, 0}));
    EXPECT_EQ(h.seen, (Samples{505, 1010, 15, 0}));

    // Silence goes through the hook too (a limiter's gain keeps moving).
    h.seen.clear();
    EXPECT_EQ(MixFrames(m, 2), (Samples{0, 0}));
    EXPECT_EQ(h.seen, (Samples{0, 0}));

    m.SetPostMix(nullptr, nullptr);
    ASSERT_TRUE(m.Play(0, ChunkOf({100}), false));
    EXPECT_EQ(MixFrames(m, 1), (Samples{50}));
}

TEST(ChannelMix, VolumesAndChannelCountsAreKeptInRange) {
    Mixer m(8);
    EXPECT_EQ(m.AllocateChannels(20), 8) << "no more than the table was made for";
    EXPECT_EQ(m.Volume(0, 200), 128) << "returns the volume before";
    EXPECT_EQ(m.Volume(0, -1), 128) << "capped at the top";
    EXPECT_EQ(m.Volume(0, 5), 128);
    EXPECT_EQ(m.Volume(0, -1), 5) << "-1 only asks";
    EXPECT_EQ(m.MasterVolume(1000), 128);
    EXPECT_EQ(m.MasterVolume(-1), 128);

    EXPECT_FALSE(m.Play(8, ChunkOf({1}), false)) << "past the last channel";
    EXPECT_FALSE(m.Play(-1, ChunkOf({1}), false));
    EXPECT_FALSE(m.Play(0, Mixer::Chunk{}, false)) << "nothing to play";
    EXPECT_FALSE(m.Playing(99));

    // Channels cut off the end stop sounding and take their samples with them.
    auto kept = std::make_shared<const SampleBlock>(Samples{5, 5});
    std::weak_ptr<const SampleBlock> watch = kept;
    ASSERT_TRUE(m.Play(6, {kept, reinterpret_cast<const uint8_t*>(kept->data()), 4}, true));
    kept.reset();
    EXPECT_EQ(m.AllocateChannels(4), 4);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(MixFrames(m, 2), (Samples{0, 0}));
    EXPECT_EQ(m.AllocateChannels(8), 8);
    EXPECT_FALSE(m.Playing(6)) << "a channel given back starts silent";
}

}  // namespace
