// Every file the game keeps in its data folder, damaged in each way a file can be, through the
// real game start: the game starts, says so once (naming the file), goes on with that file's
// defaults, and keeps everything else. To cover a new file, add a row to Files().
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "state/encrypted_prefs.h"
#include "state/settings.h"
#include "tests/durable/game_process.h"
#include "tests/support/harness.h"

using namespace zest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A file of the given size that takes no room (the reader must refuse it by its size alone).
void Sparse(const fs::path& p, off_t size) {
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// What one start of the game left behind.
struct Start {
    std::string dataDir, goodDir;  // the folder started on, and the good one it was copied from
    test::Exit exit;
    std::vector<std::string> warnings;  // warning and error lines of the log
    json state;                         // --dump-state at the end
    bool asked() const {                // the consent form is up: the answer was not kept
        for (auto& o : state["objects"])
            if (o["path"] == "AdsConsentForm") return true;
        return false;
    }
};

enum class Damage { WrongTypes, Repeated, Folder, Pipe, Oversized, Deep };
const char* Name(Damage d) {
    switch (d) {
        case Damage::WrongTypes:
            return "wrong types";
        case Damage::Repeated:
            return "a repeated key";
        case Damage::Folder:
            return "a folder";
        case Damage::Pipe:
            return "a named pipe";
        case Damage::Oversized:
            return "oversized";
        case Damage::Deep:
            return "nested too deep";
    }
    return "?";
}

struct Outcome {
    int warnings;    // lines naming the file
    bool setAside;   // a <file>.corrupt-<time> is left beside it
    bool keptValue;  // the file's own good value still holds (else its default)
};

struct KeptFile {
    const char* name;
    std::string relative;                                // inside the data folder
    std::function<bool(const Start&)> holdsGoodValue;    // the value the good copy gives is in effect
    std::function<void(const fs::path&, Damage)> spoil;  // leaves the damaged file in place
    std::map<Damage, Outcome> expected;                  // damages that apply to this file
    bool readInPlay = false;                             // read only once a level has started
};

// The file's text, or empty when it is gone or no plain file.
std::string TextOf(const std::string& path) { return fs::is_regular_file(path) ? test::ReadText(path) : ""; }

void SpoilCommon(const fs::path& p, Damage d, off_t cap) {
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p.parent_path());
    switch (d) {
        case Damage::Folder:
            fs::create_directories(p / "inside");
            break;
        case Damage::Pipe:
            ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
            break;
        case Damage::Oversized:
            Sparse(p, cap + 1);
            break;
        case Damage::Deep:
            Write(p, std::string(100000, '[') + std::string(100000, ']'));
            break;
        default:
            break;
    }
}

std::vector<KeptFile> Files() {
    const Outcome loud{1, true, false};
    return {
        {"preferences",
         "prefs.json",
         [](const Start& s) { return s.state["prefs"]["ints"].value("LevCount", 0) == 7; },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes) {
                 json doc = json::parse(test::ReadText(p.string()));
                 doc["ints"]["Coins"] = "lots";  // one bad value costs that value
                 Write(p, doc.dump(2));
             } else if (d == Damage::Repeated) {
                 std::string text = test::ReadText(p.string());
                 text.replace(text.find("\"ints\": {") + 9, 0, "\n    \"LevCount\": 7,");
                 std::string later = text;
                 const size_t at = later.find("\"LevCount\": 7", later.find("\"LevCount\": 7") + 1);
                 later.replace(at, 13, "\"LevCount\": 1");  // the later copy must not win
                 Write(p, later);
             } else {
                 SpoilCommon(p, d, off_t(16) << 20);
             }
         },
         {{Damage::WrongTypes, {0, false, true}},
          {Damage::Repeated, {1, true, true}},
          {Damage::Folder, loud},
          {Damage::Pipe, loud},
          {Damage::Oversized, loud},
          {Damage::Deep, loud}}},
        {"consent answer",
         "consent.json",
         [](const Start& s) { return !s.asked(); },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes) {
                 Write(p, R"({"answered": "yes", "personalizedAds": true})");
             } else if (d == Damage::Repeated) {
                 Write(p, R"({"answered": true, "personalizedAds": false, "answered": false})");
             } else {
                 SpoilCommon(p, d, 64 * 1024);
             }
         },
         {{Damage::WrongTypes, loud},
          {Damage::Repeated, {1, true, true}},
          {Damage::Folder, loud},
          {Damage::Pipe, loud},
          {Damage::Oversized, loud},
          {Damage::Deep, loud}}},
        // Cached samples are no JSON: bad contents are remade without a word, only something that
        // is not a file at all is worth a warning.
        {"sound cache",
         "cache/audio/music.clip",
         // A good copy is in place after the start (kept, or made again).
         [](const Start& s) {
             const std::string clip = "/cache/audio/music.clip";
             return fs::is_regular_file(s.dataDir + clip) &&
                    test::ReadText(s.dataDir + clip) == test::ReadText(s.goodDir + clip);
         },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes) {
                 Write(p, "RIFF....WAVE not our samples at all");
             } else {
                 SpoilCommon(p, d, off_t(300) << 20);
             }
         },
         {{Damage::WrongTypes, {0, false, true}},
          {Damage::Folder, {1, true, true}},
          {Damage::Pipe, {1, true, true}},
          {Damage::Oversized, {1, true, true}}}},
        // The local leaderboard keeps another player's best, which only this file remembers.
        {"leaderboards and achievements",
         "games.json",
         [](const Start& s) { return TextOf(s.dataDir + "/games.json").find("4321") != std::string::npos; },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes) {
                 Write(p, R"({"leaderboards": {"board": {"local:friend": {"name": "Friend", "value": "4321"}}}})");
             } else if (d == Damage::Repeated) {
                 std::string text = test::ReadText(p.string());
                 text.insert(text.rfind('}'), R"(, "leaderboards": {})");  // the later copy must not win
                 Write(p, text);
             } else {
                 SpoilCommon(p, d, off_t(4) << 20);
             }
         },
         {{Damage::WrongTypes, loud},
          {Damage::Repeated, {1, true, true}},
          {Damage::Folder, loud},
          {Damage::Pipe, loud},
          {Damage::Oversized, loud},
          {Damage::Deep, loud}}},
        // The identity the score service knows the player by: a damaged one is replaced by a new one.
        {"device identifier",
         "device_id.txt",
         [](const Start& s) {
             const std::string id = TextOf(s.dataDir + "/device_id.txt");
             return !id.empty() && id == TextOf(s.goodDir + "/device_id.txt");
         },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes)
                 Write(p, "not an identifier\n");
             else
                 SpoilCommon(p, d, 4096);
         },
         {{Damage::WrongTypes, loud}, {Damage::Folder, loud}, {Damage::Pipe, loud}, {Damage::Oversized, loud}}},
        // Events are appended from the first level started on; the earlier ones stay.
        {"analytics events",
         "analytics.jsonl",
         [](const Start& s) {
             return TextOf(s.dataDir + "/analytics.jsonl")
                        .rfind(R"({"event":"level_start","params":{"level":6,"score":40}})", 0) == 0;
         },
         [](const fs::path& p, Damage d) {
             if (d == Damage::WrongTypes)
                 Write(p, "{\"event\": 12}\n");
             else
                 SpoilCommon(p, d, off_t(1) << 20);
         },
         {{Damage::WrongTypes, loud}, {Damage::Folder, loud}, {Damage::Pipe, loud}, {Damage::Oversized, loud}},
         true},
    };
}

class DataFolder : public ::testing::Test {
protected:
    test::TempDir work;

    // play: a tap starts the level, so what is read only in play is read too.
    Start Launch(const std::string& data, bool play = false) {
        Start s;
        s.dataDir = data;
        s.goodDir = work.File("good");
        const std::string dump = work.File("state.json"), log = work.File("run.log");
        fs::remove(dump);
        fs::remove(log);
        std::vector<std::string> args{
            "--headless",   "--seconds", "1.5",        "--seed", "3",           "--data-dir",       data,
            "--dump-state", dump,        "--log-file", log,      "--score-url", "offline://scores/"};
        if (play) {
            const std::string script = work.File("play.script");
            std::ofstream(script) << "at 0.8 tap\n";
            args.insert(args.end(), {"--script", script});
        }
        // No ready-made sounds, so the sound cache in the data folder is what the game reads.
        const std::string noSounds = work.File("no-ready-made-sounds");
        s.exit = test::RunGame(args, work.path(), nullptr, 30,
                               [noSounds] { ::setenv("ZEST_SOUND_DIR", noSounds.c_str(), 1); });
        std::istringstream in(test::ReadText(log));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[warning]", 0) == 0 || line.rfind("[error]", 0) == 0) s.warnings.push_back(line);
        if (fs::exists(dump)) s.state = json::parse(test::ReadText(dump), nullptr, false);
        return s;
    }

    // A returning player's folder: level 7, an answered consent form, the music cached.
    std::string Good() {
        const std::string good = work.File("good");
        if (fs::exists(good)) return good;
        game::Settings settings;
        settings.ApplyEnvironment();
        game::Settings::Current() = settings;
        Log::SetStderr(false);
        Prefs::Open(good);
        Prefs::SetInt("first", 1);
        game::EncryptedPlayerPrefs::SetInt("LevCount", 7);
        game::EncryptedPlayerPrefs::SetInt("Coins", 321);
        EXPECT_TRUE(Prefs::Flush());
        Prefs::OpenInMemory();
        Log::SetStderr(true);
        Write(fs::path(good) / "consent.json", R"({"answered": true, "personalizedAds": false})");
        Write(fs::path(good) / "games.json",
              R"({"version": 1, "leaderboards": {"board": {"local:friend": {"name": "Friend", "value": 4321}}},)"
              R"( "achievements": {"feat": 100.0}})"
              "\n");
        Write(fs::path(good) / "analytics.jsonl", R"({"event":"level_start","params":{"level":6,"score":40}})"
                                                  "\n"
                                                  R"({"event":"level_end","params":{"level":6,"success":1}})"
                                                  "\n");
        const Start first = Launch(good);  // makes the cache
        EXPECT_TRUE(first.exit.exited && first.exit.code == 0);
        EXPECT_TRUE(first.warnings.empty()) << first.warnings.front();
        EXPECT_TRUE(fs::is_regular_file(fs::path(good) / "cache/audio/music.clip"));
        return good;
    }
};

TEST_F(DataFolder, AGoodFolderStartsQuietlyWithEverythingKept) {
    const std::string good = Good();
    const Start s = Launch(good);
    ASSERT_TRUE(s.exit.exited && s.exit.code == 0);
    EXPECT_TRUE(s.warnings.empty());
    for (const KeptFile& f : Files()) EXPECT_TRUE(f.holdsGoodValue(s)) << f.name;
}

TEST_F(DataFolder, EachDamagedFileCostsItsOwnValuesAndWarnsOnce) {
    const std::string good = Good();
    const std::vector<KeptFile> files = Files();
    for (const KeptFile& f : files) {
        for (const auto& [damage, expect] : f.expected) {
            SCOPED_TRACE(std::string(f.name) + ", " + Name(damage));
            const std::string data = work.File("case");
            std::error_code ec;
            fs::remove_all(data, ec);
            fs::copy(good, data, fs::copy_options::recursive);
            const fs::path target = fs::path(data) / f.relative;
            f.spoil(target, damage);

            const Start s = Launch(data, f.readInPlay);
            ASSERT_FALSE(s.exit.timedOut) << "the start hung";
            ASSERT_TRUE(s.exit.exited && s.exit.code == 0) << "exit " << s.exit.code << ", signal " << s.exit.signal;
            ASSERT_TRUE(s.state.is_object()) << "no state dump";

            int naming = 0;
            for (auto& w : s.warnings) naming += w.find(target.string()) != std::string::npos;
            EXPECT_EQ(naming, expect.warnings);
            EXPECT_EQ(s.warnings.size(), size_t(expect.warnings)) << (s.warnings.empty() ? "" : s.warnings.back());
            bool aside = false;
            for (auto& e : fs::directory_iterator(target.parent_path()))
                aside |= e.path().filename().string().rfind(target.filename().string() + ".corrupt-", 0) == 0;
            EXPECT_EQ(aside, expect.setAside);
            EXPECT_EQ(f.holdsGoodValue(s), expect.keptValue);
            // Everything else holds as it was.
            for (const KeptFile& other : files) {
                if (&other != &f) {
                    EXPECT_TRUE(other.holdsGoodValue(s)) << other.name << " was lost";
                }
            }
        }
    }
}

}  // namespace
