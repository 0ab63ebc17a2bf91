/*
 * Checks the preferences store against real files: typed keys, the JSON on disk, and what happens
 * when the file is damaged or can't be written. Prefs is one static store, so a test binds it to
 * its own temporary folder and TearDown unbinds it. Setters change memory and mark the store
 * dirty. The values reach the disk through Flush at once, through Tick after half a second, or
 * through SaveSoon; in background mode a worker writes and a later Tick reports it. Opening the
 * same folder again stands for a restart.
 */
#include "engine/prefs/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "engine/core/background.h"
#include "engine/core/log.h"
#include "tests/support/harness.h"
#include "tests/support/write_watch.h"

using namespace zest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Truncates and closes the file before returning, so a following Open or ReadText sees exactly
// these bytes.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A fresh folder per test, the log captured (and kept off stderr), the store unbound afterwards.
class PrefsTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path dir;  // the data folder handed to Open

    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so it needs this
        // modifiable string.
        std::string tmpl = (fs::temp_directory_path() / "zest-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // The folder is only named here and not created, so that the tests also cover Open making
        // it on a first start.
        dir = root / "data";
        Log::SetStderr(false);
        Log::StartCapture();
    }
    void TearDown() override {
        Log::StopCapture();
        Log::SetStderr(true);
        // Background writing ends and the store is unbound before the folder is deleted, so no
        // later save can go to a folder that is gone. The error code keeps a failed clean-up from
        // throwing.
        Prefs::WriteInBackground(false);
        Prefs::OpenInMemory();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path File() const { return dir / "prefs.json"; }

    std::vector<LogLine> Lines(LogLevel level) const {
        std::vector<LogLine> out;
        for (auto& l : Log::Captured())
            if (l.level == level) out.push_back(l);
        return out;
    }

    // Lists the files that were set aside. The data folder must exist, since the iterator throws
    // otherwise.
    std::vector<fs::path> Aside() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("prefs.json.corrupt-", 0) == 0) out.push_back(e.path());
        return out;
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // The file system gives entries in no fixed order, so they are sorted for direct
        // comparison.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Warnings and errors; the store logs each save that reached the disk as information.
    std::vector<LogLine> Problems() const {
        std::vector<LogLine> out;
        for (auto& l : Log::Captured())
            if (l.level != LogLevel::Info) out.push_back(l);
        return out;
    }

    // Re-reads the file as a later launch would.
    void Reopen() { Prefs::Open(dir.string()); }
};

// ---- Round trip through the file -------------------------------------------------------------

TEST_F(PrefsTest, EveryTypeSurvivesARestartExactly) {
    Prefs::Open(dir.string());
    // The empty string is a key like the others, and the two int32 bounds must survive as well.
    const std::vector<std::pair<std::string, int32_t>> ints{{"zero", 0},        {"one", 1},         {"minus", -1},
                                                            {"min", INT32_MIN}, {"max", INT32_MAX}, {"", 42}};
    // These are values that a careless trip through decimal text would change: the sign of zero,
    // the smallest denormal, the largest float and fractions with no exact decimal form.
    const std::vector<std::pair<std::string, float>> floats{
        {"f0", 0.0f},           {"fneg0", -0.0f},
        {"tenth", 0.1f},        {"third", 1.0f / 3.0f},
        {"big", FLT_MAX},       {"nbig", -FLT_MAX},
        {"tiny", FLT_MIN},      {"denorm", std::numeric_limits<float>::denorm_min()},
        {"whole", 16777216.0f}, {"neg", -1234.5678f},
        {"pi", 3.14159265f},    {"ten^30", 1e30f}};
    // The string with a NUL is built with its length, since a plain literal would end at the zero
    // byte. The accented key shows that names get the same treatment as values.
    const std::vector<std::pair<std::string, std::string>> strings{
        {"empty", ""},
        {"plain", "NoName"},
        {"unicode", "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8D\x89"},
        {"escapes", "quote \" backslash \\ newline \n tab \t"},
        {"nul", std::string("a\0b", 3)},
        {"long", std::string(5000, 'x')},
        {"\xC3\xA9t\xC3\xA9", "key in unicode"}};
    for (auto& [k, v] : ints) Prefs::SetInt(k, v);
    for (auto& [k, v] : floats) Prefs::SetFloat(k, v);
    for (auto& [k, v] : strings) Prefs::SetString(k, v);
    // Many arbitrary finite floats, by bit pattern, so float exactness is not judged on a few friendly values.
    std::mt19937 rng(1234);
    // The fixed seed makes a failing value come back on the next run. Patterns for NaN and
    // infinity are skipped, because the store refuses them.
    std::vector<float> random;
    while (random.size() < 2000) {
        const float f = std::bit_cast<float>(uint32_t(rng()));
        if (std::isfinite(f)) random.push_back(f);
    }
    for (size_t i = 0; i < random.size(); ++i) Prefs::SetFloat("r" + std::to_string(i), random[i]);
    // Reopening reads the file, so the values have to be on the disk first.
    ASSERT_TRUE(Prefs::Flush());

    Reopen();
    EXPECT_TRUE(Problems().empty());
    EXPECT_FALSE(Prefs::dirty());
    // The default 7 is not among the stored numbers, so a lost key can't pass for a kept one.
    for (auto& [k, v] : ints) EXPECT_EQ(Prefs::GetInt(k, 7), v) << k;
    for (auto& [k, v] : floats) EXPECT_EQ(Bits(Prefs::GetFloat(k, 7)), Bits(v)) << k;
    for (auto& [k, v] : strings) EXPECT_EQ(Prefs::GetString(k, "?"), v) << k;
    for (size_t i = 0; i < random.size(); ++i)
        ASSERT_EQ(Bits(Prefs::GetFloat("r" + std::to_string(i))), Bits(random[i])) << random[i];
}

TEST_F(PrefsTest, FileIsIndentedJsonWithTheThreeSections) {
    Prefs::Open(dir.string());
    Prefs::SetInt("Music", 1);
    Prefs::SetFloat("volume", 0.5f);
    Prefs::SetString("yourName", "Ana");
    ASSERT_TRUE(Prefs::Flush());
    const std::string text = test::ReadText(File());
    // Matches the text itself, because parsing would hide the layout: two spaces per level and one
    // entry per line.
    EXPECT_NE(text.find("\n  \"ints\": {\n    \"Music\": 1\n  }"), std::string::npos) << text;
    const json doc = json::parse(text);
    EXPECT_EQ(doc, json::parse(R"({"ints": {"Music": 1}, "floats": {"volume": 0.5}, "strings": {"yourName": "Ana"}})"));
    EXPECT_EQ(Prefs::ToJson(), doc);
    EXPECT_EQ(Prefs::FilePath(), File().string());
}

// ---- In-memory behaviour ---------------------------------------------------------------------

TEST_F(PrefsTest, SettingAKeyUnderAnotherTypeMovesIt) {
    enum T { Int, Float, String };
    // Writes 5, 2.5 or "s". The defaults used in the checks are different, so a wrong type shows
    // up at once.
    auto set = [](T t, const std::string& k) {
        if (t == Int) Prefs::SetInt(k, 5);
        if (t == Float) Prefs::SetFloat(k, 2.5f);
        if (t == String) Prefs::SetString(k, "s");
    };
    const char* section[] = {"ints", "floats", "strings"};
    Prefs::Open(dir.string());
    // Goes through the nine pairs of types, including a key written twice under the same one.
    for (T from : {Int, Float, String}) {
        for (T to : {Int, Float, String}) {
            const std::string key = std::string(section[from]) + "->" + section[to];
            set(from, key);
            set(to, key);
            EXPECT_EQ(Prefs::GetInt(key, -9), to == Int ? 5 : -9) << key;
            EXPECT_EQ(Prefs::GetFloat(key, -9.f), to == Float ? 2.5f : -9.f) << key;
            EXPECT_EQ(Prefs::GetString(key, "d"), to == String ? "s" : "d") << key;
        }
    }
    ASSERT_TRUE(Prefs::Flush());
    Reopen();
    EXPECT_TRUE(Problems().empty()) << "a moved key must not leave a copy in its old section";
    const json doc = Prefs::ToJson();
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) {
            const std::string key = std::string(section[from]) + "->" + section[to];
            // The key must be in exactly the section it was last written to, so its old entry was
            // erased and not just hidden.
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ(doc[section[s]].contains(key), s == to) << key << " in " << section[s];
        }
    }
}

TEST_F(PrefsTest, GetReturnsTheDefaultWhenAbsent) {
    Prefs::OpenInMemory();
    EXPECT_EQ(Prefs::GetInt("nope"), 0);
    EXPECT_EQ(Prefs::GetInt("nope", -3), -3);
    EXPECT_EQ(Prefs::GetFloat("nope"), 0.0f);
    EXPECT_EQ(Prefs::GetFloat("nope", 1.5f), 1.5f);
    EXPECT_EQ(Prefs::GetString("nope"), "");
    EXPECT_EQ(Prefs::GetString("nope", "NoName"), "NoName");
    // Asking for a missing key with a default does not create it.
    EXPECT_FALSE(Prefs::HasKey("nope"));
}

TEST_F(PrefsTest, DeleteKeyRemovesOnlyThatKeyAndStaysDeletedAfterARestart) {
    Prefs::Open(dir.string());
    Prefs::SetInt("i", 1);
    Prefs::SetFloat("f", 1);
    Prefs::SetString("s", "1");
    Prefs::SetInt("keep", 9);
    EXPECT_TRUE(Prefs::HasKey("i"));
    EXPECT_TRUE(Prefs::HasKey("f"));
    EXPECT_TRUE(Prefs::HasKey("s"));
    ASSERT_TRUE(Prefs::Flush());
    // DeleteKey takes no type, so it has to find the key in whichever section holds it.
    for (const char* k : {"i", "f", "s"}) {
        Prefs::DeleteKey(k);
        EXPECT_FALSE(Prefs::HasKey(k)) << k;
    }
    EXPECT_TRUE(Prefs::dirty());
    ASSERT_TRUE(Prefs::Flush());
    Reopen();
    EXPECT_FALSE(Prefs::HasKey("i"));
    EXPECT_FALSE(Prefs::HasKey("f"));
    EXPECT_FALSE(Prefs::HasKey("s"));
    EXPECT_EQ(Prefs::GetInt("keep"), 9);

    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("keep"));
    ASSERT_TRUE(Prefs::Flush());
    Reopen();
    // An emptied store still has its three sections in the file.
    EXPECT_EQ(Prefs::ToJson(), json::parse(R"({"ints": {}, "floats": {}, "strings": {}})"));
}

TEST_F(PrefsTest, DirtyOnlyWhenSomethingChanged) {
    Prefs::Open(dir.string());
    EXPECT_FALSE(Prefs::dirty());
    Prefs::SetInt("a", 1);
    Prefs::SetFloat("b", 0.0f);
    Prefs::SetString("c", "x");
    EXPECT_TRUE(Prefs::dirty());
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_FALSE(Prefs::dirty());

    // No change: same values again, deleting what is absent, reads.
    Prefs::SetInt("a", 1);
    Prefs::SetFloat("b", 0.0f);
    Prefs::SetString("c", "x");
    Prefs::DeleteKey("absent");
    // Reads must not mark the store dirty, or merely looking at a setting would cause a disk
    // write.
    Prefs::GetInt("a");
    Prefs::HasKey("zzz");
    EXPECT_FALSE(Prefs::dirty());

    struct Change {
        const char* what;
        void (*apply)();
    };
    // The rows run in order on the same store, and each needs what the earlier ones left. The type
    // move turns the int "a" into a string, "c" is still there for its deletion, and "a" and "b"
    // remain for the last row. Writing -0.0 over 0.0 counts as a change.
    const Change changes[] = {
        {"new value", [] { Prefs::SetInt("a", 2); }},   {"float sign of zero", [] { Prefs::SetFloat("b", -0.0f); }},
        {"string", [] { Prefs::SetString("c", "y"); }}, {"type move", [] { Prefs::SetString("a", "2"); }},
        {"delete", [] { Prefs::DeleteKey("c"); }},      {"delete all", [] { Prefs::DeleteAll(); }},
    };
    for (auto& c : changes) {
        c.apply();
        EXPECT_TRUE(Prefs::dirty()) << c.what;
        ASSERT_TRUE(Prefs::Flush());
        EXPECT_FALSE(Prefs::dirty());
    }
    // Clearing a store that is already empty changes nothing, so there is nothing to save.
    Prefs::DeleteAll();  // already empty
    EXPECT_FALSE(Prefs::dirty());
}

TEST_F(PrefsTest, NonFiniteFloatsAreRefusedSoTheFileStaysReadable) {
    Prefs::Open(dir.string());
    Prefs::SetFloat("f", 1.5f);
    ASSERT_TRUE(Prefs::Flush());
    // JSON has no way to write NaN or infinity, so such a value must not get in. The old value of
    // "f" stays, and "g" is not created.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        // Starting the capture again drops the earlier lines, so the two warnings counted below
        // belong to this value alone.
        Log::StartCapture();
        Prefs::SetFloat("f", bad);
        Prefs::SetFloat("g", bad);
        EXPECT_EQ(Lines(LogLevel::Warning).size(), 2u);
        EXPECT_EQ(Prefs::GetFloat("f"), 1.5f);
        EXPECT_FALSE(Prefs::HasKey("g"));
        EXPECT_FALSE(Prefs::dirty());
    }
    // Needed to make the store dirty, since the refused values did not. The flush then rewrites
    // the file, and the reopen shows that it is still readable.
    Prefs::SetInt("x", 1);
    ASSERT_TRUE(Prefs::Flush());
    Log::StartCapture();
    Reopen();
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(Prefs::GetFloat("f"), 1.5f);
}

TEST_F(PrefsTest, InvalidUtf8FromCodeIsReplacedAndReadsTheSameAfterARestart) {
    Prefs::Open(dir.string());
    // 0xFF occurs nowhere in valid UTF-8, and 0xC3 starts a two-byte character that is cut off
    // here. The key ends in the first two bytes of a three-byte one.
    const std::string badValue = "ok\xFF\xC3";
    const std::string badKey = "name\xE2\x82";
    Prefs::SetString("s", badValue);
    Prefs::SetInt(badKey, 3);
    // Two keys that differ only in broken bytes are the same key once repaired.
    Prefs::SetInt("k\xFF", 1);
    // Both broken keys become "k" followed by U+FFFD. The second write therefore moves that one
    // key from int to string, and asking for the int gives the default.
    Prefs::SetString("k\xFE", "x");
    // Read before the flush, which shows that the repair happens when the value is set. The
    // running game and the next start then see the same text.
    const std::string before = Prefs::GetString("s");
    EXPECT_NE(before.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    EXPECT_EQ(before.rfind("ok", 0), 0u);
    EXPECT_EQ(Prefs::GetInt(badKey), 3);
    ASSERT_TRUE(Prefs::Flush());

    // The file has to be valid JSON, because one bad byte in a string would make the next start
    // refuse the whole file.
    EXPECT_TRUE(json::accept(test::ReadText(File())));
    Reopen();
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(Prefs::GetString("s"), before);
    EXPECT_EQ(Prefs::GetInt(badKey), 3);
    EXPECT_EQ(Prefs::GetString("k\xFF"), "x");
    EXPECT_EQ(Prefs::GetInt("k\xFF", -1), -1);
}

TEST_F(PrefsTest, InMemoryStoreWritesNothing) {
    Prefs::Open(dir.string());
    // Switching to memory unbinds the folder opened just before. Its path is gone, and a flush
    // succeeds without writing.
    Prefs::OpenInMemory();
    EXPECT_EQ(Prefs::FilePath(), "");
    Prefs::SetInt("a", 1);
    EXPECT_TRUE(Prefs::dirty());
    EXPECT_TRUE(Prefs::Flush());
    EXPECT_EQ(Prefs::GetInt("a"), 1);
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_TRUE(Entries().empty());
}

// ---- Flushing --------------------------------------------------------------------------------

TEST_F(PrefsTest, FlushWritesOnlyWhenDirty) {
    Prefs::Open(dir.string());
    // A flush with nothing to write counts as a success.
    EXPECT_TRUE(Prefs::Flush());
    EXPECT_FALSE(fs::exists(File())) << "a clean first start has nothing to write";

    Prefs::SetInt("a", 1);
    ASSERT_TRUE(Prefs::Flush());
    // Someone else's bytes in the file show whether a clean flush touched it.
    WriteBytes(File(), "sentinel");
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    EXPECT_TRUE(Prefs::Flush());
    // Setting the same value leaves the store clean, even though the file no longer holds it. The
    // store compares with its memory and not with the disk.
    Prefs::SetInt("a", 1);
    EXPECT_TRUE(Prefs::Flush());
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(test::ReadText(File()), "sentinel");
    // Replacing the file by a rename would change its inode, and writing into it would change its
    // time. Together the checks rule out both.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    Prefs::SetInt("a", 2);
    ASSERT_TRUE(Prefs::Flush());
    // A real change writes the whole file anew, without reading what was put there in the
    // meantime.
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["a"], 2);
}

TEST_F(PrefsTest, FlushReplacesTheFileAndLeavesNoTemporaryBehind) {
    Prefs::Open(dir.string());
    // A temporary left by a crash, and one that is a link to some other file.
    WriteBytes(dir / "prefs.json.tmp", "half a file");
    Prefs::SetInt("a", 1);
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_EQ(Entries(), std::vector<std::string>{"prefs.json"});

    // The link points outside the data folder. Writing through it would destroy a file that the
    // store does not own.
    WriteBytes(root / "elsewhere.txt", "not yours");
    fs::create_symlink(root / "elsewhere.txt", dir / "prefs.json.tmp");
    Prefs::SetInt("a", 2);
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_EQ(test::ReadText(root / "elsewhere.txt"), "not yours");
    EXPECT_EQ(Entries(), std::vector<std::string>{"prefs.json"});
    // Looks at the name itself without following it. Had the old link been renamed into place, the
    // preferences would now live in the other file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File())));
    Reopen();
    EXPECT_EQ(Prefs::GetInt("a"), 2);
    EXPECT_TRUE(Lines(LogLevel::Error).empty());
}

// Obstacles root can't write past: each makes one step of the replacement fail.
struct Obstacle {
    const char* name;
    // Plain function pointers, so the lambdas can't capture anything and get both folders as
    // arguments.
    void (*make)(const fs::path& dataDir, const fs::path& root);
    void (*clear)(const fs::path& dataDir, const fs::path& root);
    // Where the previous file is to be found while the obstacle stands.
    fs::path (*oldFile)(const fs::path& dataDir, const fs::path& root);
};

const Obstacle kObstacles[] = {
    {"folder named like the temporary file",
     [](const fs::path& d, const fs::path&) {
         // The folder is not empty, so it can't be removed as if it were a leftover temporary, and
         // creating the file fails.
         fs::create_directory(d / "prefs.json.tmp");
         WriteBytes(d / "prefs.json.tmp" / "inside", "x");
     },
     [](const fs::path& d, const fs::path&) { fs::remove_all(d / "prefs.json.tmp"); },
     [](const fs::path& d, const fs::path&) { return d / "prefs.json"; }},
    {"data folder replaced by a regular file",
     [](const fs::path& d, const fs::path& r) {
         // The whole folder moves away, and the old file goes with it. A plain file then stands
         // where the folder was, so no path below it can be opened.
         fs::rename(d, r / "moved");
         WriteBytes(d, "a file, not a folder");
     },
     [](const fs::path& d, const fs::path& r) {
         fs::remove(d);
         fs::rename(r / "moved", d);
     },
     [](const fs::path&, const fs::path& r) { return r / "moved" / "prefs.json"; }},
    {"file replaced by a non-empty folder",
     [](const fs::path& d, const fs::path& r) {
         // Here the temporary can be written, but a file can't be renamed over a folder. The last
         // step is the one that fails.
         fs::rename(d / "prefs.json", r / "old.json");
         fs::create_directory(d / "prefs.json");
         WriteBytes(d / "prefs.json" / "inside", "x");
     },
     [](const fs::path& d, const fs::path& r) {
         fs::remove_all(d / "prefs.json");
         fs::rename(r / "old.json", d / "prefs.json");
     },
     [](const fs::path&, const fs::path& r) { return r / "old.json"; }},
};

TEST_F(PrefsTest, FailedFlushKeepsTheOldFileAndTheValues) {
    for (const Obstacle& o : kObstacles) {
        SCOPED_TRACE(o.name);
        std::error_code ec;
        // Each obstacle starts from a new folder with one good save, so there is an old file to
        // protect.
        fs::remove_all(dir, ec);
        Prefs::Open(dir.string());
        Prefs::SetInt("a", 1);
        Prefs::SetString("s", "old");
        ASSERT_TRUE(Prefs::Flush());
        const std::string oldBytes = test::ReadText(File());

        o.make(dir, root);
        Prefs::SetInt("a", 2);
        Prefs::SetString("s", "new");
        // Started after the good save, so exactly one error has to come from the failed flush.
        Log::StartCapture();
        EXPECT_FALSE(Prefs::Flush());
        EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
        EXPECT_EQ(test::ReadText(o.oldFile(dir, root)), oldBytes);
        // The store must stay dirty. If a failed flush marked it clean, the later one would write
        // nothing and the new values would be lost at exit.
        EXPECT_TRUE(Prefs::dirty());
        EXPECT_EQ(Prefs::GetInt("a"), 2);
        EXPECT_EQ(Prefs::GetString("s"), "new");
        // Under one obstacle the data folder is a plain file, and iterating over that would throw.
        if (fs::is_directory(dir)) {
            // No temporary file of ours stays behind (the obstacle itself may be named like one).
            for (auto& e : fs::directory_iterator(dir))
                if (e.path().filename() == "prefs.json.tmp") {
                    EXPECT_TRUE(fs::is_directory(e.path()));
                }
        }

        o.clear(dir, root);
        EXPECT_TRUE(Prefs::Flush()) << "the next flush after the obstacle is gone writes the values";
        EXPECT_EQ(Entries(), std::vector<std::string>{"prefs.json"});
        Reopen();
        EXPECT_EQ(Prefs::GetInt("a"), 2);
        EXPECT_EQ(Prefs::GetString("s"), "new");
    }
}

// ---- Opening -----------------------------------------------------------------------------------

TEST_F(PrefsTest, MissingFileIsAFirstStartWithoutAWarning) {
    // None of the three levels exists yet, so Open has to create the whole chain.
    dir = root / "several" / "levels" / "deep";
    Prefs::Open(dir.string());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(Problems().empty());
    EXPECT_FALSE(Prefs::dirty());
    EXPECT_EQ(Prefs::ToJson(), json::parse(R"({"ints": {}, "floats": {}, "strings": {}})"));
    Prefs::SetInt("first", 1);
    EXPECT_TRUE(Prefs::Flush());
    EXPECT_TRUE(fs::is_regular_file(File()));
}

TEST_F(PrefsTest, DataFolderThatIsAFileIsAnErrorNotACrash) {
    WriteBytes(dir, "I am a file");
    Prefs::Open(dir.string());
    // One error and no warning: nothing was moved aside, as no preferences file was reached.
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(Lines(LogLevel::Warning).empty());
    Prefs::SetInt("a", 1);
    // Saving can't work here, but the value set before stays readable for the rest of the run.
    EXPECT_FALSE(Prefs::Flush());
    EXPECT_EQ(Prefs::GetInt("a"), 1);
    EXPECT_EQ(test::ReadText(dir), "I am a file");
}

// Files that hold nothing a reader could misread: they load without a word.
TEST_F(PrefsTest, TolerantWhereNothingCanBeMisread) {
    // The expected document names the three sections even when the file lacks them, since ToJson
    // fills them in.
    struct Case {
        const char* name;
        std::string bytes;
        json want;
    };
    // The short spelling 3.4028235e38 is slightly larger than FLT_MAX when held as a double. The
    // range check must therefore look at the value rounded to float, or the largest float would be
    // refused. The int32 limits themselves are allowed too.
    const Case cases[] = {
        {"empty object", "{}", json::parse(R"({"ints": {}, "floats": {}, "strings": {}})")},
        {"sections missing", R"({"ints": {"a": -7}})",
         json::parse(R"({"ints": {"a": -7}, "floats": {}, "strings": {}})")},
        {"whole number in floats", R"({"floats": {"a": 2, "b": -3}})",
         json::parse(R"({"ints": {}, "floats": {"a": 2.0, "b": -3.0}, "strings": {}})")},
        {"float max written short", R"({"floats": {"a": 3.4028235e38, "b": -3.4028235e38}})",
         json{{"ints", json::object()},
              {"floats", {{"a", double(FLT_MAX)}, {"b", -double(FLT_MAX)}}},
              {"strings", json::object()}}},
        {"int32 bounds", R"({"ints": {"lo": -2147483648, "hi": 2147483647}})",
         json::parse(R"({"ints": {"lo": -2147483648, "hi": 2147483647}, "floats": {}, "strings": {}})")},
        {"byte order mark", "\xEF\xBB\xBF{\"strings\": {\"a\": \"b\"}}",
         json::parse(R"({"ints": {}, "floats": {}, "strings": {"a": "b"}})")},
        {"unknown section kept", R"({"later": {"x": [1, {"y": null}]}, "ints": {"a": 1}})",
         json::parse(R"({"later": {"x": [1, {"y": null}]}, "ints": {"a": 1}, "floats": {}, "strings": {}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        WriteBytes(File(), c.bytes);
        Log::StartCapture();
        Prefs::Open(dir.string());
        EXPECT_TRUE(Problems().empty());
        EXPECT_TRUE(Aside().empty());
        EXPECT_EQ(Prefs::ToJson(), c.want);
    }
}

TEST_F(PrefsTest, UnknownSectionsAreWrittenBack) {
    fs::create_directories(dir);
    WriteBytes(File(), R"({"ints": {"a": 1}, "later": {"x": [1.25, "y"]}})");
    Prefs::Open(dir.string());
    // A change is needed, because a clean store would not write and the untouched file would prove
    // nothing.
    Prefs::SetInt("b", 2);
    ASSERT_TRUE(Prefs::Flush());
    const json doc = json::parse(test::ReadText(File()));
    EXPECT_EQ(doc["later"], json::parse(R"({"x": [1.25, "y"]})"));
    EXPECT_EQ(doc["ints"], json::parse(R"({"a": 1, "b": 2})"));
    Prefs::DeleteAll();
    ASSERT_TRUE(Prefs::Flush());
    // DeleteAll also drops the sections the store does not know.
    EXPECT_FALSE(json::parse(test::ReadText(File())).contains("later"));
}

// What is put at the file's path. Only Bytes uses the text of the case; a folder and a pipe have
// to be moved aside without being read.
enum class Kind { Bytes, Folder, Pipe };
struct Corrupt {
    const char* name;
    std::string bytes;
    Kind kind = Kind::Bytes;
};

std::vector<Corrupt> CorruptCases() {
    std::string garbage;
    // The fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int i = 0; i < 4096; ++i) garbage += char(rng() & 0xFF);
    // Opened and closed equally often, so this is well-formed JSON that can only be refused for
    // its depth. A reader that recursed per level could run out of stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    return {
        {"empty file", ""},
        {"only whitespace", " \n\t "},
        {"garbage bytes", garbage},
        {"NUL bytes", std::string(64, '\0')},
        {"truncated", R"({"ints": {"a": 1)"},
        {"trailing text", R"({"ints": {}} and more)"},
        {"comment", "{\"ints\": {} // note\n}"},
        {"top level array", "[1, 2, 3]"},
        {"top level number", "42"},
        {"top level string", "\"prefs\""},
        {"top level null", "null"},
        {"ints is an array", R"({"ints": [1, 2]})"},
        {"floats is a number", R"({"floats": 1.5})"},
        {"strings is null", R"({"strings": null})"},
        // The JSON reader stops at a number no double can hold, so this one costs the file.
        {"float beyond double range", R"({"floats": {"a": 1e400}})"},
        {"NaN literal", R"({"floats": {"a": NaN}})"},
        {"Infinity literal", R"({"floats": {"a": -Infinity}})"},
        {"invalid UTF-8 in a value", "{\"strings\": {\"a\": \"\xFF\xFE\"}}"},
        {"invalid UTF-8 in a key", "{\"strings\": {\"\xC3\x28\": \"x\"}}"},
        {"overlong UTF-8", "{\"strings\": {\"a\": \"\xC0\xAF\"}}"},
        {"lone surrogate escape", R"({"strings": {"a": "\ud800"}})"},
        {"deep nesting in a section", R"({"ints": {"a": )" + deep + "}}"},
        {"deep nesting in an unknown section", R"({"later": )" + deep + "}"},
        {"deep nesting unterminated", std::string(500000, '{')},
        {"a folder in place of the file", "", Kind::Folder},
        {"a named pipe in place of the file", "", Kind::Pipe},
    };
}

TEST_F(PrefsTest, BadFileIsMovedAsideWithOneWarningAndTheStoreStartsEmpty) {
    // The name carries a date and time, plus a counter when that name is already taken.
    const std::regex asideName(R"(prefs\.json\.corrupt-\d{8}T\d{6}(-\d+)?)");
    for (const Corrupt& c : CorruptCases()) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        if (c.kind == Kind::Bytes) WriteBytes(File(), c.bytes);
        if (c.kind == Kind::Folder) {
            fs::create_directory(File());
            // With something inside, a later check can tell that the folder moved whole and was
            // not emptied or made anew.
            WriteBytes(File() / "inside", "x");
        }
        if (c.kind == Kind::Pipe) {
            ASSERT_EQ(::mkfifo(File().c_str(), 0644), 0);
        }

        Log::StartCapture();
        Prefs::Open(dir.string());
        const auto warnings = Lines(LogLevel::Warning);
        // The warning must be the only problem logged, with no error beside it.
        ASSERT_EQ(Problems().size(), 1u);
        ASSERT_EQ(warnings.size(), 1u);
        const auto aside = Aside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(std::regex_match(aside[0].filename().string(), asideName)) << aside[0];
        EXPECT_NE(warnings[0].text.find(File().string()), std::string::npos) << warnings[0].text;
        EXPECT_NE(warnings[0].text.find(aside[0].string()), std::string::npos) << warnings[0].text;
        // The message has to stay on one line, whatever bytes the damaged file contains.
        EXPECT_EQ(warnings[0].text.find('\n'), std::string::npos);
        if (c.kind == Kind::Bytes) {
            EXPECT_EQ(test::ReadText(aside[0]), c.bytes);
        }
        if (c.kind == Kind::Folder) {
            EXPECT_EQ(test::ReadText(aside[0] / "inside"), "x");
        }
        if (c.kind == Kind::Pipe) {
            // Still a pipe, so it was moved by its name. Opening it to copy it would have waited
            // for a writer.
            EXPECT_TRUE(fs::is_fifo(aside[0]));
        }
        // Checks the name without following links, so the path must be truly free for the new
        // file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
        // The cut-off case holds a complete "a": 1 before the damage. Nothing from a broken file
        // is kept, not even the part that could be read.
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(Prefs::ToJson(), json::parse(R"({"ints": {}, "floats": {}, "strings": {}})"));

        // A fresh, valid file takes its place, and the next start reads it without a word.
        EXPECT_TRUE(Prefs::Flush());
        // After a bad file the flush writes an empty store although nothing was set. On a plain
        // first start it would have left no file.
        EXPECT_EQ(json::parse(test::ReadText(File())), json::parse(R"({"ints": {}, "floats": {}, "strings": {}})"));
        Prefs::SetInt("a", 5);
        EXPECT_TRUE(Prefs::Flush());
        Log::StartCapture();
        Reopen();
        EXPECT_TRUE(Problems().empty());
        EXPECT_EQ(Prefs::GetInt("a"), 5);
        // The second start found the fresh file good and set nothing more aside.
        EXPECT_EQ(Aside().size(), 1u);
    }
}

// One entry that does not read as its section's type costs that entry alone: it reads as missing
// under every type, everything else loads, nothing is reported, and the entry stays in the file as
// it was until its key is written again.
TEST_F(PrefsTest, OneBadEntryCostsThatEntryAlone) {
    struct Case {
        const char* name;
        const char* section;
        std::string raw;  // the entry "a" as it stands in the file
    };
    // The type as written decides: 1.0 is refused as an int although it is whole. Ints have to fit
    // 32 bits, and the first values outside are 2147483648 and -2147483649. 1e39 and -3.5e38 fit a
    // double but lie beyond the largest float, about 3.4e38.
    const Case cases[] = {
        {"string in ints", "ints", R"("1")"},
        {"float in ints", "ints", "1.5"},
        {"1.0 in ints", "ints", "1.0"},
        {"bool in ints", "ints", "true"},
        {"null in ints", "ints", "null"},
        {"array in ints", "ints", "[1]"},
        {"int above int32", "ints", "2147483648"},
        {"coins far out of range", "ints", "99999999999"},
        {"int below int32", "ints", "-2147483649"},
        {"int beyond 64 bits", "ints", "123456789012345678901234567890"},
        {"string in floats", "floats", R"("1.5")"},
        {"null in floats", "floats", "null"},
        {"float beyond float range", "floats", "1e39"},
        {"negative float beyond range", "floats", "-3.5e38"},
        {"number in strings", "strings", "5"},
        {"object in strings", "strings", R"({"x": 1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        // Gives a section one good entry and adds the bad "a" only in the section under test. For
        // the first case this makes "ints": {"LevCount": 7, "a": "1"}.
        auto section = [&](const char* name, const std::string& good) {
            return "\"" + std::string(name) + "\": {" + good +
                   (std::string(name) == c.section ? ", \"a\": " + c.raw : std::string()) + "}";
        };
        const std::string text = "{" + section("ints", R"("LevCount": 7)") + ", " +
                                 section("floats", R"("speed": 1.5)") + ", " +
                                 section("strings", R"("yourName": "Ann")") + "}";
        WriteBytes(File(), text);
        const json original = json::parse(text);

        Log::StartCapture();
        Prefs::Open(dir.string());
        EXPECT_TRUE(Problems().empty());
        EXPECT_TRUE(Aside().empty());
        EXPECT_FALSE(Prefs::dirty()) << "a read repairs nothing";
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(Prefs::GetInt("a", -3), -3);
        EXPECT_EQ(Prefs::GetFloat("a", -3.f), -3.f);
        EXPECT_EQ(Prefs::GetString("a", "d"), "d");
        EXPECT_EQ(Prefs::GetInt("LevCount"), 7);
        EXPECT_EQ(Prefs::GetFloat("speed"), 1.5f);
        EXPECT_EQ(Prefs::GetString("yourName"), "Ann");

        // Another key's save leaves the entry as it stands.
        Prefs::SetInt("Coins", 12);
        ASSERT_TRUE(Prefs::Flush());
        const json saved = json::parse(test::ReadText(File()));
        // Compared as parsed JSON, so the value must be the same, while its spelling may differ.
        EXPECT_EQ(saved[c.section]["a"], original[c.section]["a"]);
        Reopen();
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(Prefs::GetInt("Coins"), 12);

        // Writing the key replaces it, whatever type it is written as.
        Prefs::SetInt("a", 4);
        ASSERT_TRUE(Prefs::Flush());
        const json rewritten = json::parse(test::ReadText(File()));
        EXPECT_EQ(rewritten["ints"]["a"], 4);
        // The old entry must be gone from the other sections. If it stayed, "a" would have two
        // types and read as missing again.
        EXPECT_FALSE(rewritten["floats"].contains("a"));
        EXPECT_FALSE(rewritten["strings"].contains("a"));
        Reopen();
        EXPECT_EQ(Prefs::GetInt("a"), 4);
    }
}

// A key given two types reads as missing under both; both copies stay until it is written or deleted.
TEST_F(PrefsTest, AKeyInTwoSectionsReadsAsMissingUntilWritten) {
    fs::create_directories(dir);
    // With an int, a string and a float for "a", there is no rule for which one is right, so none
    // is used.
    WriteBytes(File(), R"({"ints": {"a": 1, "b": 2}, "strings": {"a": "1"}, "floats": {"a": 2.5}})");
    Prefs::Open(dir.string());
    EXPECT_TRUE(Problems().empty());
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_EQ(Prefs::GetInt("a", 9), 9);
    EXPECT_EQ(Prefs::GetString("a", "d"), "d");
    EXPECT_EQ(Prefs::GetFloat("a", 9.f), 9.f);
    EXPECT_EQ(Prefs::GetInt("b"), 2);
    Prefs::SetInt("b", 3);
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_EQ(json::parse(test::ReadText(File())),
              json::parse(R"({"ints": {"a": 1, "b": 3}, "strings": {"a": "1"}, "floats": {"a": 2.5}})"));
    // Deleting works although HasKey said false just before, and it removes the copies from all
    // three sections.
    Prefs::DeleteKey("a");
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_EQ(json::parse(test::ReadText(File())), json::parse(R"({"ints": {"b": 3}, "strings": {}, "floats": {}})"));
}

// A repeated key or section keeps the first copy (the later one used to replace it and lose
// progress), warns once naming what repeated, and keeps the original bytes aside.
TEST_F(PrefsTest, RepeatedKeysKeepTheFirstCopyWarnOnceAndKeepTheOriginal) {
    fs::create_directories(dir);
    // Repeats on two levels: Coins twice within the first "ints", and then "ints" itself a second
    // time. Keeping the last copy would turn 4000 coins into 1 and level 9 into 1.
    const std::string text = R"({"ints": {"Coins": 4000, "LevCount": 9, "Coins": 0},)"
                             R"( "strings": {"yourName": "Ann"}, "ints": {"Coins": 1, "LevCount": 1}})";
    WriteBytes(File(), text);
    Log::StartCapture();
    Prefs::Open(dir.string());
    EXPECT_EQ(Prefs::GetInt("Coins"), 4000);
    EXPECT_EQ(Prefs::GetInt("LevCount"), 9);
    EXPECT_EQ(Prefs::GetString("yourName"), "Ann");
    const auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    // The copy is compared with the original text, since a parsed and rewritten one would already
    // have lost the repeats.
    EXPECT_EQ(test::ReadText(aside[0]), text);
    EXPECT_EQ(test::ReadText(File()), text) << "the file itself stays until the next save";
    const auto problems = Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].level, LogLevel::Warning);
    // Names the repeated section once and does not list the keys inside the dropped copy.
    EXPECT_EQ(problems[0].text, "Preferences file " + File().string() +
                                    R"( repeats "ints.Coins", "ints"; kept the first copy of each and saved the )"
                                    "original as " +
                                    aside[0].string());

    // Once saved, the file holds one copy and the next start is quiet.
    Prefs::SetInt("Coins", 4001);
    ASSERT_TRUE(Prefs::Flush());
    Log::StartCapture();
    Reopen();
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(Prefs::GetInt("Coins"), 4001);
    EXPECT_EQ(Aside().size(), 1u);
}

// ---- Saving while playing ------------------------------------------------------------------------

TEST_F(PrefsTest, ChangesReachTheDiskWithinHalfASecondAsOneWrite) {
    Prefs::Open(dir.string());
    Log::StartCapture();
    // Counts completed saves by the start of their log line; a match adds 1.
    auto saves = [] {
        int n = 0;
        for (auto& l : Log::Captured()) n += l.text.rfind("Preferences saved to ", 0) == 0;
        return n;
    };
    // A burst of changes over a few frames...
    for (int i = 0; i < 10; ++i) {
        // Ten frames of 0.02 s are 0.2 s, less than the half-second wait, so no file may exist
        // yet.
        Prefs::SetInt("Coins", i + 1);
        Prefs::Tick(0.02);
    }
    EXPECT_FALSE(fs::exists(File()));
    // These 15 frames bring the time since the first change to 0.5 s. If each change restarted the
    // wait, the last one would have waited only 0.32 s and nothing would be saved yet. Steady
    // changes therefore can't put a save off for ever.
    for (int i = 0; i < 15; ++i) Prefs::Tick(0.02);
    // ...is one write, once the first change has waited half a second.
    EXPECT_EQ(saves(), 1);
    EXPECT_FALSE(Prefs::dirty());
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Coins"], 10);
    for (int i = 0; i < 100; ++i) Prefs::Tick(0.02);
    EXPECT_EQ(saves(), 1) << "nothing changed, nothing written";

    // The log lines name the file and carry the checksum of what is on disk, before and after.
    const auto& lines = Log::Captured();
    ASSERT_EQ(lines.size(), 2u);
    // Room for sixteen hex digits and the closing zero.
    char sum[17];
    const std::string bytes = test::ReadText(File());
    // Computed from the bytes read back from the disk, so the logged checksum must describe the
    // real file and not just what was meant to be written.
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Prefs::Checksum(bytes)));
    const std::string what = File().string() + " (" + std::to_string(bytes.size()) + " bytes, checksum " + sum + ")";
    EXPECT_EQ(lines[0].text, "Preferences writing " + what);
    EXPECT_EQ(lines[1].text, "Preferences saved to " + what);

    // An explicit flush does not wait.
    Prefs::SetInt("Music", 0);
    ASSERT_TRUE(Prefs::Flush());
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Music"], 0);
}

// A full disk on every try: one error, then silence, the old file intact, and one line once it works.
TEST_F(PrefsTest, FailingSaveIsSaidOnceAndSoIsItsRecovery) {
    Prefs::Open(dir.string());
    Prefs::SetInt("Coins", 1);
    ASSERT_TRUE(Prefs::Flush());
    const std::string oldBytes = test::ReadText(File());
    fs::create_directory(File().string() + ".tmp");  // every save fails to make its temporary file
    Log::StartCapture();
    // Ten seconds of changes at 0.05 s a frame make the save fall due again and again while the
    // obstacle stands.
    for (int i = 0; i < 200; ++i) {
        Prefs::SetInt("Coins", i + 2);
        Prefs::Tick(0.05);
    }
    // An explicit flush also fails, but it belongs to the same run of failures and adds no line.
    EXPECT_FALSE(Prefs::Flush());
    EXPECT_FALSE(Prefs::Flush());
    auto errors = Lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Later tries leave out the "writing" line as well, so a full disk does not fill the log.
    EXPECT_EQ(Log::Captured().size(), 2u) << "the first try announced, then one error, then silence";
    EXPECT_NE(errors[0].text.find("the previous file is intact"), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(File().string()), std::string::npos) << errors[0].text;
    EXPECT_EQ(test::ReadText(File()), oldBytes);

    fs::remove(File().string() + ".tmp");
    // One second is enough for the next try. No new change is made, so the store retries by
    // itself.
    for (int i = 0; i < 20; ++i) Prefs::Tick(0.05);
    EXPECT_FALSE(Prefs::dirty());
    // The last round had i = 199 and wrote 201, so the retry saves the newest value and not the
    // one that first failed.
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Coins"], 201);
    EXPECT_TRUE(Log::Contains("Preferences saving to " + File().string() + " works again", LogLevel::Info));
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
}

// Saves handed to a worker reach the disk as Tick's own do: announced, then said to be saved
// with the checksum of what is there; a change made while one is on its way is the next save;
// Flush waits for the one on its way; a failed one is tried again after the delay.
TEST_F(PrefsTest, SavesWrittenInTheBackgroundReachTheDiskAndAreReportedInOrder) {
    Prefs::Open(dir.string());
    Prefs::WriteInBackground(true);
    Log::StartCapture();
    // Collects the texts of the completed saves in order, so that their number and the last one
    // can be checked.
    auto saved = [&] {
        std::vector<std::string> v;
        for (auto& l : Log::Captured())
            if (l.text.rfind("Preferences saved to ", 0) == 0) v.push_back(l.text);
        return v;
    };
    // Builds the line expected for the file as it is now. A save reported with the checksum of
    // other contents would not match.
    auto onDisk = [&] {
        char sum[17];
        const std::string bytes = test::ReadText(File());
        std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Prefs::Checksum(bytes)));
        return "Preferences saved to " + File().string() + " (" + std::to_string(bytes.size()) + " bytes, checksum " +
               sum + ")";
    };

    Prefs::SetInt("Coins", 10);
    for (int i = 0; i < 30; ++i) Prefs::Tick(0.02);  // due after half a second: handed over
    // Once the worker is idle the file is written, but the store does not know it yet. It learns
    // the result in Tick, which is why it still counts as dirty here.
    background::WaitIdle();
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Coins"], 10);
    EXPECT_TRUE(saved().empty()) << "said on the main thread, at the next frame";
    EXPECT_TRUE(Prefs::dirty()) << "not known to be on the disk yet";
    Prefs::Tick(0.02);
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0], onDisk());
    EXPECT_FALSE(Prefs::dirty());
    for (int i = 0; i < 100; ++i) Prefs::Tick(0.02);
    EXPECT_EQ(saved().size(), 1u) << "nothing changed, nothing written";

    // A change while a save is on its way, then a flush (a quit) at once: both are written.
    Prefs::SetInt("Coins", 11);
    // One long frame makes the save of 11 due and hands it over. The 12 is set after that, so it
    // can't be part of that save.
    Prefs::Tick(0.6);
    Prefs::SetInt("Coins", 12);
    // Flush has to wait for the save of 11 before writing 12. Otherwise the older one could land
    // last and replace the newer file.
    EXPECT_TRUE(Prefs::Flush());
    EXPECT_FALSE(Prefs::dirty());
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Coins"], 12);
    // The saves of 10, 11 and 12: the one overtaken by the flush is reported too.
    ASSERT_EQ(saved().size(), 3u);
    EXPECT_EQ(saved()[2], onDisk());

    // A failing write is reported once, keeps the old file, and is tried again until it works.
    const std::string oldBytes = test::ReadText(File());
    fs::create_directory(File().string() + ".tmp");
    for (int i = 0; i < 100; ++i) {
        Prefs::SetInt("Coins", 13 + i);
        Prefs::Tick(0.05);
        // Waiting in each round lets a write that was handed over finish before the next Tick asks
        // for its result, so the run does not depend on thread timing.
        background::WaitIdle();
    }
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
    EXPECT_EQ(test::ReadText(File()), oldBytes);
    EXPECT_TRUE(Prefs::dirty());
    fs::remove(File().string() + ".tmp");
    for (int i = 0; i < 30; ++i) {
        Prefs::Tick(0.05);
        background::WaitIdle();
    }
    EXPECT_FALSE(Prefs::dirty());
    // The last round set 13 + 99 = 112, and that is the value the retry writes.
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Coins"], 112);
    EXPECT_TRUE(Log::Contains("Preferences saving to " + File().string() + " works again", LogLevel::Info));
    EXPECT_EQ(saved().back(), onDisk());
}

// A prompt save hands the change to the worker at once, without the half-second wait and without
// writing on the caller's thread; one asked for while a save is on its way follows it at the next
// frame. Without writing behind it is a flush.
TEST_F(PrefsTest, APromptSaveGoesBehindTheFramesAtOnceAndFollowsTheOneOnItsWay) {
    Prefs::Open(dir.string());
    {
        // With behind set to false the save runs on the caller's thread. The block ends this watch
        // before the next one begins.
        test::WriteWatch atOnce(/*behind=*/false);
        Prefs::SetInt("Music", 0);
        Prefs::SaveSoon();
        EXPECT_FALSE(Prefs::dirty());
        EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Music"], 0);
        EXPECT_EQ(atOnce.OnThisThread(File().string()), 1);
    }
    test::WriteWatch watch;
    // Holds the write back, so the first save stays on its way for as long as the test needs.
    watch.Hold();
    Prefs::SetInt("Music", 1);
    Prefs::SaveSoon();
    // Returns once the worker has reached the held write. Only then is it certain that the next
    // SaveSoon meets a save in progress.
    watch.WaitForWrites(1);
    Prefs::SetInt("Sound", 0);
    Prefs::SaveSoon();  // the first is still on its way
    // The 0 comes from the flush in the block above. SaveSoon returned while the new write was
    // still held.
    EXPECT_EQ(json::parse(test::ReadText(File()))["ints"]["Music"], 0) << "the caller did not wait";
    EXPECT_TRUE(Prefs::dirty());
    watch.Release();
    background::WaitIdle();
    // A millisecond is far below the usual half second, so the second save can only come from the
    // SaveSoon that was remembered. The later Tick then hears that it is done.
    Prefs::Tick(0.001);  // hears of the first; the second is due at once
    background::WaitIdle();
    Prefs::Tick(0.001);
    EXPECT_FALSE(Prefs::dirty());
    const json onDisk = json::parse(test::ReadText(File()));
    EXPECT_EQ(onDisk["ints"]["Music"], 1);
    EXPECT_EQ(onDisk["ints"]["Sound"], 0);
    // In this mode the calling thread wrote nothing itself, so a slow disk can't hold up a frame.
    EXPECT_EQ(watch.OnThisThread(File().string()), 0);
}

// The stamp is UTC whatever the local zone, and a taken name gets a counter rather than being overwritten.
TEST_F(PrefsTest, AsideNameIsUtcAndNeverOverwritesAnEarlierOne) {
    const char* oldTz = std::getenv("TZ");
    // The value is copied, because changing the variable may invalidate the pointer from getenv.
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "ZST-09", 1);  // nine hours east of UTC
    ::tzset();

    fs::create_directories(dir);
    // Builds the expected stamp with gmtime_r, which ignores the time zone set above.
    auto stampAt = [](std::time_t t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &utc);
        return std::string(buf);
    };
    const std::time_t now = std::time(nullptr);
    // Take the names for this second and the next two, so the counter must come into play.
    std::vector<fs::path> taken;
    // Three seconds are covered because the clock may move on before Open runs. Each file has its
    // own text, so an overwrite would be noticed.
    for (int i = 0; i < 3; ++i) {
        taken.push_back(dir / ("prefs.json.corrupt-" + stampAt(now + i)));
        WriteBytes(taken.back(), "earlier " + std::to_string(i));
    }
    WriteBytes(File(), "not json");
    Prefs::Open(dir.string());

    // The zone is put back before the checks, so a failing one can't leave the process in the
    // wrong zone.
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::ReadText(taken[size_t(i)]), "earlier " + std::to_string(i));
    const auto aside = Aside();
    // The three planted files and the one just moved aside.
    ASSERT_EQ(aside.size(), 4u);
    fs::path moved;
    // The file that is not among the planted ones is the one Open made.
    for (auto& p : aside)
        if (std::find(taken.begin(), taken.end(), p) == taken.end()) moved = p;
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(test::ReadText(moved), "not json");
    const std::string name = moved.filename().string();
    // The counter is required here, unlike in the other name checks, since the plain names are
    // taken.
    const std::regex counted(R"(prefs\.json\.corrupt-(\d{8}T\d{6})-\d+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, counted)) << name;
    // A stamp in local time would be nine hours ahead and match none of the three seconds.
    EXPECT_TRUE(m[1] == stampAt(now) || m[1] == stampAt(now + 1) || m[1] == stampAt(now + 2)) << name;
}

}  // namespace
