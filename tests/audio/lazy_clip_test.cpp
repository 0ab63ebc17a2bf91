// Clips are synthesized on the first read of their samples, and kept in the data folder for
// the next launch; a cache file that is anything but a good copy is ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "audio_fixture.h"
#include "clip_cache_fixture.h"
#include "engine/audio/audio.h"
#include "engine/audio/clip_cache.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "scene/sounds.h"
#include "tests/support/harness.h"

using namespace zest;

namespace {

// The game's recipes, in the library before any test asks for a clip.
const bool kSoundsRegistered = (game::RegisterSounds(), true);

uint64_t Fingerprint(const std::vector<float>& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : s) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 255)) * 0x100000001b3ull;
    }
    return h;
}

// The same over the 16-bit samples a clip holds and the device plays.
uint64_t Fingerprint(const AudioClip::Samples& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int16_t v : s) {
        const auto bits = uint16_t(v);
        for (int i = 0; i < 2; ++i) h = (h ^ ((bits >> (8 * i)) & 255)) * 0x100000001b3ull;
    }
    return h;
}

// Every clip as the eager synthesizer made it, before clips were made on first use (and the
// music's parts on threads): the recipe's own samples, and the 16-bit ones the clip holds and
// the device plays. A recipe changed on purpose changes its line here, and calls for a new
// recipe revision in scene/sounds.cpp so caches of the old sound are dropped.
struct Known {
    const char* name;
    size_t length;
    uint64_t fingerprint;  // of the recipe's float samples
    uint64_t pcm;          // of the clip's 16-bit samples
};
const Known kKnown[] = {
    {"bomb", 70560, 0x2f2887fb5940da8bull, 0x6c9e78ec62de2cb4ull},
    {"buy", 39690, 0xb05a2c48ce77939cull, 0x5c9dc11bece20d8aull},
    {"click", 1985, 0x0129762b4bd203bfull, 0x5ff9dba4d1f1f9ceull},
    {"coin", 24255, 0x0c6c8db48539320eull, 0x18a62d8021cdb12aull},
    {"cut", 14994, 0x02a8d937ca24c351ull, 0x7d4f2905965f49ceull},
    {"drink_ready", 52920, 0xd577f1d1305f0770ull, 0x759f33fb43cd6c61ull},
    {"game_over", 110250, 0x32767c607b3e7e79ull, 0x11a331682a171c66ull},
    {"hum_electric", 88200, 0xf0804174f1763c44ull, 0x4becddcb0075a6b2ull},
    {"hum_magic", 176400, 0xd3610f67e8b07c69ull, 0xc514c1f9b8d56ca0ull},
    {"idle_hum", 88200, 0x5b2c68795dcfd0e1ull, 0xe0f5c1b8c1751cc4ull},
    {"level_complete", 101430, 0x4b49615d1b331434ull, 0x7f6701930d41978dull},
    {"life_lost", 14994, 0x564d75b12f9077e8ull, 0x6322d3ca305b8e20ull},
    {"music", 705600, 0xd40600753cd93194ull, 0xb4f109b5bbdec5a4ull},
    {"new_knife", 50715, 0x77e4250bc18170afull, 0x1eca12e6d0af8994ull},
    {"no_coins", 22050, 0x69d9471c30d746feull, 0x68ca0a75fe7f50e4ull},
    {"select", 5733, 0x165d1371a644f30bull, 0x486dbf471ab7d29cull},
    {"throw", 14994, 0x8c4e3260d7210832ull, 0x252572176b0791ceull},
    {"throw_heavy", 21168, 0xfb15d2ef6b1b228dull, 0x7c3a4d2df15e5c75ull},
    {"throw_light", 8820, 0x6a3990b99187a7f0ull, 0xc3fb656c544704a7ull},
    {"warning", 441000, 0x6d882b1384a09f4dull, 0x9b4eb9e7d8c457b4ull},
    {"whoosh", 22050, 0x2576c33cf63a132cull, 0xad0f93a820cec7acull},
    {"wow_1", 63945, 0xae8faafde1ea4bfcull, 0x5e141adf35add16full},
    {"wow_2", 59535, 0x99fc2da45bea38b5ull, 0x08269130dfb49114ull},
    {"wow_3", 57330, 0x7999f2b76b74e19full, 0x1c47e03d63d49ef4ull},
};

const Known& KnownClip(const std::string& name) {
    for (const Known& k : kKnown)
        if (name == k.name) return k;
    static const Known none{"", 0, 0, 0};
    return none;
}

using test::BakedDirFor;
using test::ClipCacheFixture;

// Something that is no file at all where a clip's file should be.
void FolderAt(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
}
void PipeAt(const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

}  // namespace

TEST(LazyClips, FirstReadGivesTheSamplesTheEagerSynthesizerMade) {
    BakedDirFor none("");  // the recipes themselves, not the copies made of them at build time
    const int madeBefore = Clips::Counts().made;
    for (const std::string& name : Clips::Names()) {
        SCOPED_TRACE(name);
        const Known& known = KnownClip(name);
        ASSERT_GT(known.length, 0u) << "a clip with no recorded sound";
        ClipRef clip = Clips::Fresh(name);
        ASSERT_TRUE(clip);
        EXPECT_FALSE(clip->ready());
        EXPECT_EQ(clip->lengthSamples(), int(known.length));
        EXPECT_TRUE(clip->ready());
        EXPECT_EQ(Fingerprint(clip->samples()), known.pcm);
        EXPECT_EQ(Fingerprint(Clips::Synthesize(name)), known.fingerprint);
    }
    EXPECT_EQ(Clips::Counts().made - madeBefore, int(Clips::Names().size()));
    EXPECT_EQ(Clips::Fresh("no_such_clip"), nullptr);
    EXPECT_EQ(Clips::Get("no_such_clip"), nullptr);
}

// A launch makes every sound before its first frame (on the workers, while it loads), so no frame
// of play ever waits for one, and what the workers made is what the recipes make.
TEST(LazyClips, LoadingLeavesNoSoundToMakeDuringPlay) {
    test::Harness h;
    for (const std::string& name : Clips::Names()) {
        SCOPED_TRACE(name);
        ClipRef clip = Clips::Get(name);
        EXPECT_TRUE(clip->ready());
        EXPECT_EQ(Fingerprint(clip->samples()), KnownClip(name).pcm);
    }
}

// Sources hold their clips from the moment the scene is built; only playing one makes it.
TEST(LazyClips, AClipNotPlayedIsNeverSynthesized) {
    test::AudioScene s(Clips::Fresh("hum_magic"));
    auto& other = s.scene.CreateObject("quiet").AddComponent<AudioSource>();
    other.clip = Clips::Fresh("bomb");
    other.loop = true;
    s.source.loop = true;
    s.Frames(5, 1 / 60.f);
    EXPECT_FALSE(s.source.clip->ready());
    EXPECT_FALSE(other.clip->ready());

    s.source.Play();
    EXPECT_TRUE(s.source.clip->ready());
    EXPECT_TRUE(s.source.isPlaying());
    s.Frames(5, 1 / 60.f);
    EXPECT_GT(s.source.timeSamples(), 0);
    EXPECT_FALSE(other.clip->ready()) << "the quiet source's clip is still not made";
    EXPECT_EQ(Fingerprint(s.source.clip->samples()), KnownClip("hum_magic").pcm);
}

TEST_F(ClipCacheFixture, FirstMakeWritesTheCacheAndTheNextReadsIt) {
    ClipRef first = Clips::Fresh("coin");
    ASSERT_FALSE(std::filesystem::exists(CacheOf("coin")));
    const AudioClip::Samples made = first->samples();
    ASSERT_TRUE(std::filesystem::exists(CacheOf("coin")));
    AudioClip::Samples stored;
    ASSERT_TRUE(clip_cache::Read(CacheOf("coin"), Clips::CacheKey("coin"), 44100, stored));
    EXPECT_EQ(stored, made);

    // A good copy is used as it is: one holding other samples under the right key proves the
    // next clip came from the file, not from the synthesizer.
    AudioClip::Samples ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 30);
    ASSERT_TRUE(clip_cache::Write(CacheOf("coin"), Clips::CacheKey("coin"), 44100, ramp));
    EXPECT_EQ(Clips::Fresh("coin")->samples(), ramp);
    EXPECT_FALSE(std::filesystem::exists(CacheOf("select"))) << "only what was made is cached";
}

// Anything but a good copy under the clip's own key means synthesizing again, and the file is
// replaced by a good one.
TEST_F(ClipCacheFixture, ABadCacheFileIsIgnoredAndReplaced) {
    const std::string path = CacheOf("click");
    Clips::Fresh("click")->samples();
    const std::string good = Bytes(path);
    ASSERT_GT(good.size(), 100u);
    AudioClip::Samples other(50, 8192);

    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"empty", [&] { Put(path, ""); }},
        {"not ours", [&] { Put(path, "RIFF....WAVEfmt this is some other file entirely"); }},
        {"cut short", [&] { Put(path, good.substr(0, good.size() / 2)); }},
        {"one byte longer", [&] { Put(path, good + "x"); }},
        {"a sample flipped",
         [&] {
             std::string b = good;
             b[b.size() / 2] ^= 0x40;
             Put(path, b);
         }},
        {"the hash flipped",
         [&] {
             std::string b = good;
             b.back() ^= 1;
             Put(path, b);
         }},
        {"another clip's key", [&] { clip_cache::Write(path, Clips::CacheKey("coin"), 44100, other); }},
        {"an old recipe's key", [&] { clip_cache::Write(path, Clips::CacheKey("click") + " old", 44100, other); }},
        {"another rate", [&] { clip_cache::Write(path, Clips::CacheKey("click"), 22050, other); }},
        {"a folder in its place", [&] { FolderAt(path); }},
        // Read with a blocking open, this one never returned.
        {"a named pipe in its place", [&] { PipeAt(path); }},
    };
    Log::StartCapture();  // the folder case cannot be written over, and says so
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        ClipRef clip = Clips::Fresh("click");
        EXPECT_EQ(Fingerprint(clip->samples()), KnownClip("click").pcm);
        if (std::filesystem::is_directory(path)) {
            std::filesystem::remove_all(path);
            continue;
        }
        EXPECT_EQ(Bytes(path), good) << "rewritten as a good copy";
    }
    Log::StopCapture();
}

TEST_F(ClipCacheFixture, AnUnwritableFolderStillGivesTheSound) {
    // A file where the cache folder should be: nothing can be written below it.
    std::ofstream(dir / "cache") << "in the way";
    Log::StartCapture();
    EXPECT_EQ(Fingerprint(Clips::Fresh("select")->samples()), KnownClip("select").pcm);
    EXPECT_EQ(Fingerprint(Clips::Fresh("click")->samples()), KnownClip("click").pcm);
    int warnings = 0;
    for (auto& l : Log::Captured()) warnings += l.level == LogLevel::Warning;
    Log::StopCapture();
    EXPECT_LE(warnings, 1) << "one line for the folder, not one per clip";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cache"));
}

TEST(ClipCacheFile, WriteThenReadRoundTripsAndLeavesNoTemporaryFile) {
    auto dir = std::filesystem::temp_directory_path() / "zest_clip_file";
    std::filesystem::remove_all(dir);
    std::string path = clip_cache::PathFor(dir.string(), "tone");
    EXPECT_EQ(clip_cache::PathFor("", "tone"), "") << "no data folder, no cache";
    AudioClip::Samples tone{0, 16383, -16383, 32767, -32768}, back;
    EXPECT_FALSE(clip_cache::Read(path, "k", 44100, back)) << "nothing there yet";
    ASSERT_TRUE(clip_cache::Write(path, "k", 44100, tone));
    ASSERT_TRUE(clip_cache::Read(path, "k", 44100, back));
    EXPECT_EQ(back, tone);
    AudioClip::Samples untouched{9};
    EXPECT_FALSE(clip_cache::Read(path, "other", 44100, untouched));
    EXPECT_EQ(untouched, AudioClip::Samples{9}) << "a refused read leaves the output alone";
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) ++files, (void)e;
    EXPECT_EQ(files, 1);
    std::filesystem::remove_all(dir);
}

// The build makes every sound into clips/ of the build folder; a launch reads them there and
// synthesizes nothing, and what it reads is what the recipes make.
TEST(BakedClips, TheBuildShipsEveryClipAsTheRecipesMakeIt) {
    ASSERT_FALSE(Clips::BakedDir().empty());
    const Clips::Tally before = Clips::Counts();
    for (const std::string& name : Clips::Names()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::is_regular_file(clip_cache::FileIn(Clips::BakedDir(), name)));
        ClipRef clip = Clips::Fresh(name);
        EXPECT_EQ(clip->lengthSamples(), int(KnownClip(name).length));
        EXPECT_EQ(Fingerprint(clip->samples()), KnownClip(name).pcm);
    }
    const Clips::Tally after = Clips::Counts();
    EXPECT_EQ(after.baked - before.baked, int(Clips::Names().size()));
    EXPECT_EQ(after.made, before.made) << "nothing synthesized";
    EXPECT_EQ(after.cached, before.cached);
}

namespace {

// A ready-made folder and a data folder of the test's own, the ready-made one starting as a
// copy of the build's "click" (and nothing else).
class BakedClipFixture : public ClipCacheFixture {
protected:
    void SetUp() override {
        good = Bytes(clip_cache::FileIn(Clips::BakedDir(), "click"));
        ClipCacheFixture::SetUp();
        baked = dir / "ready-made";
        std::filesystem::create_directories(baked);
        useBaked = std::make_unique<BakedDirFor>(baked.string());
        Put(BakedOf("click"), good);
    }
    void TearDown() override {
        useBaked.reset();
        ClipCacheFixture::TearDown();
    }
    std::string BakedOf(const std::string& name) const { return clip_cache::FileIn(baked.string(), name); }
    std::string good;  // the build's ready-made click
    std::filesystem::path baked;
    std::unique_ptr<BakedDirFor> useBaked;
};

AudioClip::Samples Ramp(size_t n) {
    AudioClip::Samples r(n);
    for (size_t i = 0; i < n; ++i) r[i] = int16_t(i * 30000 / n);
    return r;
}

}  // namespace

TEST_F(BakedClipFixture, AGoodReadyMadeCopyComesFirstAndIsNotCopiedToTheDataFolder) {
    ASSERT_GT(good.size(), 100u);
    // Other samples under the right keys tell where each clip came from.
    const AudioClip::Samples shipped = Ramp(900), cached = Ramp(700);
    ASSERT_TRUE(clip_cache::Write(BakedOf("coin"), Clips::CacheKey("coin"), 44100, shipped));
    ASSERT_TRUE(clip_cache::Write(CacheOf("coin"), Clips::CacheKey("coin"), 44100, cached));
    const std::string cacheBytes = Bytes(CacheOf("coin"));
    const Clips::Tally before = Clips::Counts();

    EXPECT_EQ(Clips::Fresh("coin")->samples(), shipped) << "the ready-made copy beats the cache";
    EXPECT_EQ(Fingerprint(Clips::Fresh("click")->samples()), KnownClip("click").pcm);
    EXPECT_EQ(Clips::Counts().baked - before.baked, 2);
    EXPECT_EQ(Clips::Counts().made, before.made);
    EXPECT_FALSE(std::filesystem::exists(CacheOf("click"))) << "a ready-made clip is not cached again";
    EXPECT_EQ(Bytes(CacheOf("coin")), cacheBytes);

    // A clip with no ready-made copy goes on through the cache as before.
    EXPECT_EQ(Fingerprint(Clips::Fresh("select")->samples()), KnownClip("select").pcm);
    EXPECT_EQ(Clips::Counts().made - before.made, 1);
    EXPECT_TRUE(std::filesystem::exists(CacheOf("select")));
}

// A ready-made file that is anything but a good copy under the clip's own key is never used:
// the sound comes from the recipe (and the cache after that), and the shipped file is left
// exactly as it is (it belongs to the installation, not to us).
TEST_F(BakedClipFixture, ADamagedOrStaleReadyMadeFileIsNeverUsed) {
    const std::string path = BakedOf("click");
    const AudioClip::Samples other = Ramp(50);
    const std::string version = Application::version();
    std::string oldVersionKey = Clips::CacheKey("click");
    oldVersionKey.replace(oldVersionKey.find(version), version.size(), version + ".old");

    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(path); }},
        {"empty", [&] { Put(path, ""); }},
        {"cut short", [&] { Put(path, good.substr(0, good.size() - 100)); }},
        {"a sample flipped",
         [&] {
             std::string b = good;
             b[b.size() / 2] ^= 0x08;
             Put(path, b);
         }},
        {"an old recipe's key", [&] { clip_cache::Write(path, Clips::CacheKey("click") + " old", 44100, other); }},
        {"another version's key", [&] { clip_cache::Write(path, oldVersionKey, 44100, other); }},
        {"another clip's file", [&] { clip_cache::Write(path, Clips::CacheKey("coin"), 44100, other); }},
        {"another rate", [&] { clip_cache::Write(path, Clips::CacheKey("click"), 22050, other); }},
        {"a folder in its place", [&] { FolderAt(path); }},
        {"a named pipe in its place", [&] { PipeAt(path); }},
    };
    Log::StartCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        std::filesystem::remove(CacheOf("click"));
        c.spoil();
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path));
        const std::string shipped = std::filesystem::is_regular_file(path) ? Bytes(path) : "";
        const Clips::Tally before = Clips::Counts();

        EXPECT_EQ(Fingerprint(Clips::Fresh("click")->samples()), KnownClip("click").pcm);
        EXPECT_EQ(Clips::Counts().baked, before.baked);
        EXPECT_EQ(Clips::Counts().made - before.made, 1);
        // Made once, then read back from the data folder on the next launch.
        EXPECT_EQ(Fingerprint(Clips::Fresh("click")->samples()), KnownClip("click").pcm);
        EXPECT_EQ(Clips::Counts().cached - before.cached, 1);

        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), existed) << "left in place";
        if (std::filesystem::is_regular_file(path)) {
            EXPECT_EQ(Bytes(path), shipped) << "left as it was";
        }
    }
    for (const LogLine& l : Log::Captured()) EXPECT_EQ(l.level, LogLevel::Info) << l.text;
    Log::StopCapture();
}

// Held as 16-bit, every sound reaches the device as SDL made the device's samples from the
// recipe's float ones: to the bit, but for the few samples at either end that SDL converts
// apart from the rest (cut instead of rounded, by where the buffer happens to lie), which may
// differ by one step. Nothing a player hears changes.
TEST(StoredClips, TheDevicePlaysEachClipAsItsFloatSamplesWould) {
    test::AudioScene s;
    const AudioSystem::DeviceFormat fmt = s.audio.deviceFormat();
    ASSERT_EQ(fmt.format, AUDIO_S16SYS);
    for (const std::string& name : Clips::Names()) {
        SCOPED_TRACE(name);
        std::vector<float> floats = Clips::Synthesize(name);
        SDL_AudioCVT cvt;
        ASSERT_GE(SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, 1, 44100, fmt.format, Uint8(fmt.channels), fmt.frequency), 0);
        const int srcBytes = int(floats.size() * sizeof(float));
        std::vector<uint8_t> want(size_t(srcBytes) * size_t(std::max(1, cvt.len_mult)));
        std::memcpy(want.data(), floats.data(), size_t(srcBytes));
        cvt.buf = want.data();
        cvt.len = srcBytes;
        ASSERT_EQ(SDL_ConvertAudio(&cvt), 0);
        want.resize(size_t(cvt.len_cvt));

        const int channel = s.audio.StartChannel(Clips::Get(name), 0, false, 1, MixerGroup::Effects);
        ASSERT_GE(channel, 0);
        const AudioSystem::ChannelInfo out = s.audio.DescribeChannel(channel);
        ASSERT_EQ(size_t(out.bytes), want.size());
        const size_t n = want.size() / sizeof(int16_t);
        size_t differ = 0;
        for (size_t i = 0; i < n; ++i) {
            int16_t got, sdl;
            std::memcpy(&got, out.data + i * sizeof got, sizeof got);
            std::memcpy(&sdl, want.data() + i * sizeof sdl, sizeof sdl);
            if (got == sdl) continue;
            ++differ;
            EXPECT_TRUE((i < 8 || i >= n - 8) && std::abs(got - sdl) <= 1)
                << "sample " << i << " of " << n << ": " << got << " against " << sdl;
        }
        EXPECT_LE(differ, 16u);
        if (fmt.channels == 1) {
            EXPECT_EQ(out.data, reinterpret_cast<const uint8_t*>(Clips::Get(name)->samples().data()))
                << "a mono device plays the clip's own samples, with no copy of them";
        }
        s.audio.StopChannel(channel);
    }
}

// The mixer reads a playing clip's samples on its own thread: new samples for the clip leave
// the ones it plays where they are until it lets go of them.
TEST(StoredClips, NewSamplesForAPlayingClipLeaveThePlayingOnesInPlace) {
    auto clip = std::make_shared<AudioClip>("tone", std::vector<float>(4410, 0.5f));
    test::AudioScene s(clip);
    s.source.Play();
    const AudioSystem::ChannelInfo out = s.Output();
    ASSERT_TRUE(out.data);
    clip->SetSamples(std::vector<float>(4410, -0.25f));
    int16_t first;
    std::memcpy(&first, out.data, sizeof first);
    EXPECT_EQ(first, AudioClip::ToPcm16(0.5f));
    EXPECT_EQ(clip->samples().front(), AudioClip::ToPcm16(-0.25f));
}
