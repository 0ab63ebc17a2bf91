// Clip files are played in place: their samples are read from a read-only mapping of the file,
// which holds no page of this process until the clip is played, and a file that cannot be played
// in place (an older layout, samples out of line) is made again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "audio_fixture.h"
#include "clip_cache_fixture.h"
#include "engine/audio/audio.h"
#include "engine/audio/clip_cache.h"
#include "engine/audio/synth.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "scene/sounds.h"

using namespace zest;

namespace {

const bool kSoundsRegistered = (game::RegisterSounds(), true);

// How many of the pages under [p, p + n) this process has mapped in right now (the present bit
// of /proc/self/pagemap); -1 when that cannot be read.
long PagesPresent(const void* p, size_t n) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(p) / page;
    const auto last = (reinterpret_cast<uintptr_t>(p) + n - 1) / page;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long present = 0;
    for (uintptr_t i = first; i <= last; ++i) {
        uint64_t entry = 0;
        if (::pread(fd, &entry, sizeof entry, off_t(i * sizeof entry)) != sizeof entry) {
            present = -1;
            break;
        }
        present += long(entry >> 63);
    }
    ::close(fd);
    return present;
}
long PagesPresent(const ClipRef& clip) { return PagesPresent(clip->samples().data(), clip->samples().size_bytes()); }

// The file mapped at an address ("" when it lies in no file's mapping), from /proc/self/maps.
std::string FileMappedAt(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const size_t dash = range.find('-');
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= start && at < end) return path.rfind('/', 0) == 0 ? path : "";  // not "[heap]" and the like
    }
    return {};
}

std::string Canonical(const std::string& path) { return std::filesystem::weakly_canonical(path).string(); }

// The recipe's samples as 16-bit, made here on this thread.
AudioClip::Samples Recipe(const std::string& name) { return AudioClip::ToPcm16(Clips::Synthesize(name)); }

AudioClip::Samples Ramp(size_t n, int step) {
    AudioClip::Samples r(n);
    for (size_t i = 0; i < n; ++i) r[i] = int16_t(int(i) * step % 30000);
    return r;
}

using test::ClipCacheFixture;

// A clip file laid out by hand, so each case below differs from a good file in one way only:
// magic, key length, key, rate, count, `pad` bytes of `padByte`, samples, then the file's hash
// (FNV-1a over 8-byte words, then the bytes left).
std::string Laid(const char (&magic)[9], const std::string& key, uint32_t rate, const AudioClip::Samples& samples,
                 size_t pad, char padByte = 0) {
    std::string b(magic, 8);
    auto put = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(uint32_t(key.size()));
    b += key;
    put(rate);
    put(uint32_t(samples.size()));
    b.append(pad, padByte);
    b.append(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, b.data() + i, sizeof w);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < b.size(); ++i) h = (h ^ uint8_t(b[i])) * 0x100000001b3ull;
    b.append(reinterpret_cast<const char*>(&h), sizeof h);
    return b;
}

// The zeros a good file puts between its header and its samples, which start on a multiple of 64.
size_t GoodPad(const std::string& key) { return (64 - (20 + key.size()) % 64) % 64; }

}  // namespace

// Every sound the build ships is read in place from its file: none of its pages is ours until it
// is read, and what is read is what the recipe makes.
TEST(ClipsReadInPlace, EveryReadyMadeClipIsTheRecipesSoundFromItsFile) {
    ASSERT_FALSE(Clips::BakedDir().empty());
    for (const std::string& name : Clips::Names()) {
        SCOPED_TRACE(name);
        ClipRef clip = Clips::Fresh(name);
        ASSERT_GT(clip->lengthSamples(), 0);
        ASSERT_TRUE(clip->sharedSamples()->mapped());
        EXPECT_EQ(FileMappedAt(clip->samples().data()), Canonical(clip_cache::FileIn(Clips::BakedDir(), name)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(clip->samples().data()) % 64, 0u) << "the samples start aligned";
        EXPECT_EQ(PagesPresent(clip), 0) << "checked, then let go of";

        EXPECT_EQ(clip->samples(), Recipe(name));
        EXPECT_GT(PagesPresent(clip), 0) << "read, the pages are back (the probe above sees them)";
        clip->sharedSamples()->DropResident();
        EXPECT_EQ(PagesPresent(clip), 0);
        EXPECT_EQ(clip->samples(), Recipe(name)) << "and come back the same";
    }
}

// A sound synthesized now has no file to be read from and stays on the heap; the copy it leaves
// in the data folder is what the next launch reads in place.
TEST_F(ClipCacheFixture, ASynthesizedClipStaysOnTheHeapAndItsCacheIsReadInPlace) {
    ClipRef made = Clips::Fresh("coin");
    ASSERT_EQ(made->samples(), Recipe("coin"));
    EXPECT_FALSE(made->sharedSamples()->mapped());
    EXPECT_EQ(FileMappedAt(made->samples().data()), "");

    ClipRef cached = Clips::Fresh("coin");
    ASSERT_TRUE(cached->sharedSamples()->mapped());
    EXPECT_EQ(FileMappedAt(cached->samples().data()), Canonical(CacheOf("coin")));
    EXPECT_EQ(PagesPresent(cached), 0);
    EXPECT_EQ(cached->samples(), Recipe("coin"));
}

// A clip whose file is replaced while it is mapped (the next build, another copy of the game
// writing the cache) keeps the samples it was checked with: files are replaced by renaming a new
// one over, so the mapped one lives on whole until it is let go of.
TEST_F(ClipCacheFixture, AMappedClipKeepsItsSamplesWhenItsFileIsReplaced) {
    const AudioClip::Samples before = Ramp(30000, 7), after = Ramp(20000, 11);
    ASSERT_TRUE(clip_cache::Write(CacheOf("coin"), Clips::CacheKey("coin"), synth::kRate, before));
    ClipRef clip = Clips::Fresh("coin");
    ASSERT_TRUE(clip->sharedSamples()->mapped());

    ASSERT_TRUE(clip_cache::Write(CacheOf("coin"), Clips::CacheKey("coin"), synth::kRate, after));
    clip->sharedSamples()->DropResident();  // the next read comes from the file's pages, not ours
    EXPECT_EQ(clip->lengthSamples(), int(before.size()));
    EXPECT_EQ(clip->samples(), before);
    EXPECT_EQ(Clips::Fresh("coin")->samples(), after) << "a clip read from now on gets the new file";
}

// A file is used in place only in the layout made for that: samples after zeros, on a multiple of
// 64 bytes. Anything else, even whole and under the right key, is made again and rewritten.
TEST_F(ClipCacheFixture, AFileThatCannotBePlayedInPlaceIsMadeAgain) {
    const std::string key = Clips::CacheKey("click");
    const AudioClip::Samples other = Ramp(500, 40);
    ASSERT_NE(GoodPad(key), 0u) << "the cases below need a key that leaves room for padding";
    struct Case {
        const char* what;
        std::string bytes;
        bool used;
    } cases[] = {
        {"the layout that is played in place", Laid("ZSTCLIP3", key, 44100, other, GoodPad(key)), true},
        {"the older layout: samples straight after the header", Laid("ZSTCLIP2", key, 44100, other, 0), false},
        {"this layout's name, samples out of line", Laid("ZSTCLIP3", key, 44100, other, 0), false},
        {"samples one byte out of line", Laid("ZSTCLIP3", key, 44100, other, GoodPad(key) + 1), false},
        {"padding that is not zeros", Laid("ZSTCLIP3", key, 44100, other, GoodPad(key), 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(CacheOf("click"), c.bytes);
        const Clips::Tally before = Clips::Counts();
        ClipRef clip = Clips::Fresh("click");
        if (c.used) {
            EXPECT_EQ(clip->samples(), other);
            EXPECT_TRUE(clip->sharedSamples()->mapped());
            EXPECT_EQ(Clips::Counts().cached - before.cached, 1);
            continue;
        }
        EXPECT_EQ(clip->samples(), Recipe("click"));
        EXPECT_EQ(Clips::Counts().made - before.made, 1);
        ClipRef again = Clips::Fresh("click");
        EXPECT_EQ(again->samples(), Recipe("click")) << "rewritten as a good copy";
        EXPECT_TRUE(again->sharedSamples()->mapped());
    }
}

// Headless, the sources play without an output device: a clip read in place plays its whole
// length and holds no page of ours. With a device, the mixer plays the file's own pages.
TEST(ClipsReadInPlace, OnlyOutputReadsTheSamples) {
    ClipRef clip = Clips::Fresh("hum_magic");
    ASSERT_TRUE(clip->sharedSamples()->mapped());
    const bool wanted = AudioSystem::outputWanted();
    {
        AudioSystem::SetOutputWanted(false);
        test::AudioScene s(clip);
        s.source.loop = true;
        s.source.Play();
        s.Frames(120, 1 / 60.f);
        EXPECT_TRUE(s.source.isPlaying());
        EXPECT_GT(s.source.timeSamples(), 0);
        EXPECT_EQ(PagesPresent(clip), 0);
    }
    AudioSystem::SetOutputWanted(true);
    {
        test::AudioScene s(clip);
        s.source.Play();
        const AudioSystem::ChannelInfo out = s.Output();
        if (s.audio.deviceFormat().channels == 1 && s.audio.deviceFormat().format == AUDIO_S16SYS) {
            EXPECT_EQ(out.data, reinterpret_cast<const uint8_t*>(clip->samples().data()));
            EXPECT_EQ(FileMappedAt(out.data), Canonical(clip_cache::FileIn(Clips::BakedDir(), "hum_magic")));
        }
        EXPECT_EQ(size_t(out.bytes), clip->samples().size() * size_t(s.audio.deviceFormat().frameBytes));
    }
    AudioSystem::SetOutputWanted(wanted);
}

// The pages a clip was played from go once no channel has played it for a couple of seconds, not
// while one still does, nor the moment it stops (a cue played again and again keeps them).
TEST(ClipsReadInPlace, AClipNoChannelPlaysForAWhileLetsItsPagesGo) {
    ClipRef clip = Clips::Fresh("game_over");
    test::AudioScene s(clip);
    const AudioSystem::DeviceFormat fmt = s.audio.deviceFormat();
    if (fmt.channels != 1 || fmt.format != AUDIO_S16SYS) GTEST_SKIP() << "a device that plays a converted copy";
    AudioSource& second = s.scene.CreateObject("second speaker").AddComponent<AudioSource>();
    second.clip = clip;
    second.loop = true;
    s.source.Play();
    second.Play();
    ASSERT_EQ(clip->samples(), Recipe("game_over"));  // read, as the mixer reads what it plays
    ASSERT_GT(PagesPresent(clip), 0);

    s.source.Stop();
    s.Frames(180, 1 / 60.f);
    EXPECT_GT(PagesPresent(clip), 0) << "the second speaker still plays it";
    second.Stop();
    EXPECT_GT(PagesPresent(clip), 0) << "kept a moment, in case it plays again";
    s.Frames(180, 1 / 60.f);
    EXPECT_EQ(PagesPresent(clip), 0);

    // A cue played again before its wait is over starts waiting afresh from its next stop.
    ClipRef click = Clips::Fresh("click");
    s.source.clip = click;
    s.source.Play();
    ASSERT_EQ(click->samples(), Recipe("click"));
    s.Frames(10, 1 / 60.f);  // played to its end
    ASSERT_FALSE(s.source.isPlaying());
    s.Frames(90, 1 / 60.f);
    s.source.Play();
    ASSERT_EQ(click->samples(), Recipe("click"));
    s.Frames(90, 1 / 60.f);
    EXPECT_GT(PagesPresent(click), 0) << "played 1.5 s ago";
    s.Frames(60, 1 / 60.f);
    EXPECT_EQ(PagesPresent(click), 0);
}
