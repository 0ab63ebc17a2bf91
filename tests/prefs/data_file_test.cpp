/*
 * Checks reading, parsing, setting aside and replacing small data files, using real files in a
 * temporary folder. Results come back as values: a read gives a status and a reason, the parser a
 * document or a reason, and the writer the failed step with its errno. The writer goes through a
 * sibling file ending in .tmp, which is why several tests plant something under that name. The
 * fixture captures the log because SetAside and SaveReporter report through it.
 */
#include "engine/prefs/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/core/log.h"
#include "tests/support/harness.h"

using namespace zest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller goes on.
void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class DataFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    void SetUp() override {
        // The log is shared by the whole process, so TearDown must undo both settings or later
        // tests would run silent and captured.
        Log::SetStderr(false);
        Log::StartCapture();
    }
    void TearDown() override {
        Log::StopCapture();
        Log::SetStderr(true);
    }
    std::vector<LogLine> Lines(LogLevel level) const {
        std::vector<LogLine> out;
        for (auto& l : Log::Captured())
            if (l.level == level) out.push_back(l);
        return out;
    }
};

TEST_F(DataFileTest, ReadsOnlySmallRegularFilesAndNeverBlocks) {
    const std::string f = dir.File("f");
    // Each row makes something at the path f and says what a read with a cap of 64 bytes must
    // answer. An empty reason goes with Ok and Missing.
    struct Case {
        const char* name;
        std::function<void()> make;
        datafile::Status status;
        std::string reason;
    };
    const Case cases[] = {
        {"nothing there", [] {}, datafile::Status::Missing, ""},
        {"regular file", [&] { WriteBytes(f, "hello"); }, datafile::Status::Ok, ""},
        {"empty file", [&] { WriteBytes(f, ""); }, datafile::Status::Ok, ""},
        {"exactly at the cap", [&] { WriteBytes(f, std::string(64, 'x')); }, datafile::Status::Ok, ""},
        {"one byte over the cap", [&] { WriteBytes(f, std::string(65, 'x')); }, datafile::Status::Bad,
         "it is larger than 64 bytes"},
        {"a folder", [&] { fs::create_directory(f); }, datafile::Status::Bad, "it is a folder"},
        // A pipe with no writer: a blocking open would wait for ever.
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, datafile::Status::Bad,
         "it is not a regular file"},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", f); }, datafile::Status::Bad,
         "it is not a regular file"},
        {"a link to a regular file",
         [&] {
             // A link is judged by its target: this one reads as Ok, while the link to a device
             // above is refused.
             WriteBytes(dir.File("target"), "linked");
             fs::create_symlink(dir.File("target"), f);
         },
         datafile::Status::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The rows reuse one path, so what the last one left must go first. Removing a link takes
        // away the link itself and not its target, so the device stays untouched.
        fs::remove_all(f, ec);
        fs::remove(dir.File("target"), ec);
        c.make();
        const datafile::ReadResult r = datafile::ReadSmall(f, 64);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.reason);
        // Left out for the refused cases: an ordinary read of the pipe would wait for a writer,
        // and one of the device would not end.
        if (r.status == datafile::Status::Ok) {
            EXPECT_EQ(r.text, test::ReadText(f));
        }
    }
}

TEST_F(DataFileTest, AFileInsideSomethingThatIsNotAFolderIsMissing) {
    WriteBytes(dir.File("plain"), "x");
    // Here the system says ENOTDIR and not ENOENT, because the parent is a plain file. Both mean
    // that there is no such file.
    EXPECT_EQ(datafile::ReadSmall(dir.File("plain") + "/f", 64).status, datafile::Status::Missing);
}

TEST_F(DataFileTest, ParseRefusesDepthPastTheCapWithoutBuildingIt) {
    struct Case {
        std::string text;
        int maxDepth;
        bool ok;
    };
    // Depth counts the brackets and braces open at once: 7 has depth 0, {} has 1 and [[[]]] has 3.
    // A document exactly at the limit passes.
    const Case cases[] = {
        {R"({"a": 1})", 1, true},
        {R"({"a": {"b": 1}})", 1, false},
        {R"({"a": {"b": 1}})", 2, true},
        {R"([[[]]])", 3, true},
        {R"([[[[]]]])", 3, false},
        {"7", 0, true},
        {"{}", 0, false},
        // Far deeper than any stack could recurse, and unterminated.
        {std::string(2000000, '['), 64, false},
    };
    for (const Case& c : cases) {
        // Shortened because one case is two million characters long.
        SCOPED_TRACE(c.text.substr(0, 40));
        const datafile::ParseResult r = datafile::ParseJson(c.text, c.maxDepth);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            // The unterminated text gets this reason too, so the parser stops at the bracket past
            // the limit and does not read on to the missing end.
            EXPECT_EQ(r.reason, "nested deeper than " + std::to_string(c.maxDepth) + " levels");
        }
    }
}

TEST_F(DataFileTest, ParseGivesTheReasonForMalformedTextAndNeverThrows) {
    // Covers empty text, an open object, a missing value, bytes that are not UTF-8, a trailing
    // comma, a second document and a cut-off literal.
    const std::string cases[] = {"", "{", R"({"a": })", "{\"a\": \"\xff\"}", "[1,]", "{} {}", "nul"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        datafile::ParseResult r;
        EXPECT_NO_THROW(r = datafile::ParseJson(text, 8));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(std::regex_match(r.reason, std::regex("malformed JSON at byte \\d+"))) << r.reason;
    }
}

TEST_F(DataFileTest, RepeatedKeysKeepTheFirstCopyAndAreNamed) {
    const datafile::ParseResult r = datafile::ParseJson(
        R"({"ints": {"Coins": 40, "Level": 3, "Coins": 0}, "ints": {"Coins": 1}, "list": [{"x": 1, "x": {"y": [2]}}],)"
        R"( "nested": {"deep": {"k": 1, "k": 2}}})",
        8);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.doc, json::parse(R"({"ints": {"Coins": 40, "Level": 3}, "list": [{"x": 1}],)"
                                 R"( "nested": {"deep": {"k": 1}}})"));
    // Names come in the order the repeats were met. The inner Coins is noted first; then the
    // second "ints" is dropped whole, so its own Coins is not listed. List positions are left out
    // of the path, hence "list.x".
    EXPECT_EQ(r.duplicates, (std::vector<std::string>{"ints.Coins", "ints", "list.x", "nested.deep.k"}));
    // The same name at two different levels is no repeat.
    EXPECT_TRUE(datafile::ParseJson(R"({"a": {"b": 1}, "b": 2})", 8).duplicates.empty());
}

TEST_F(DataFileTest, SetAsideRenamesWithOneWarningNamingFileAndReason) {
    const std::string f = dir.File("thing.json");
    WriteBytes(f, "{broken");
    const std::string aside = datafile::SetAside(f, "malformed JSON at byte 7", "Thing");
    EXPECT_FALSE(fs::exists(f));
    // The return value is the new path, and callers use it to find the old contents.
    ASSERT_FALSE(aside.empty());
    EXPECT_TRUE(std::regex_match(fs::path(aside).filename().string(),
                                 std::regex(R"(thing\.json\.corrupt-\d{8}T\d{6}(-\d+)?)")));
    EXPECT_EQ(test::ReadText(aside), "{broken");
    const auto warnings = Lines(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Thing file " + f + " is unreadable (malformed JSON at byte 7); moved it aside to " +
                                    aside + " and starting with defaults");

    // A second bad file in the same second gets its own name.
    WriteBytes(f, "again");
    // If the clock moves on to the next second between the calls, the names differ by their stamp
    // instead, so the check holds either way.
    const std::string second = datafile::SetAside(f, "x", "Thing");
    EXPECT_NE(second, aside);
    EXPECT_EQ(test::ReadText(aside), "{broken");
    EXPECT_EQ(test::ReadText(second), "again");
}

TEST_F(DataFileTest, CopyAsideLeavesTheOriginalInPlace) {
    const std::string f = dir.File("thing.json");
    WriteBytes(f, "original");
    const std::string copy = datafile::CopyAside(f);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(test::ReadText(f), "original");
    EXPECT_EQ(test::ReadText(copy), "original");
    // Unlike SetAside this logs nothing, so telling the user is left to the caller.
    EXPECT_TRUE(Log::Captured().empty());
}

TEST_F(DataFileTest, WriteReplacesTheFileAndLeavesNoTemporary) {
    // The test does not create the folder "sub", so the first write has to succeed without it
    // being prepared.
    const std::string f = dir.File("sub/thing.json");
    ASSERT_TRUE(datafile::WriteAtomically(f, "one").ok);
    ASSERT_TRUE(datafile::WriteAtomically(f, "two").ok);
    EXPECT_EQ(test::ReadText(f), "two");
    EXPECT_FALSE(fs::exists(f + ".tmp"));
}

TEST_F(DataFileTest, WriteNeverFollowsALeftoverTemporaryLink) {
    const std::string f = dir.File("thing.json");
    WriteBytes(dir.File("victim"), "keep me");
    // Opening this name for writing would empty the victim through the link. The writer has to get
    // rid of the link and create its own file.
    fs::create_symlink(dir.File("victim"), f + ".tmp");
    ASSERT_TRUE(datafile::WriteAtomically(f, "new").ok);
    EXPECT_EQ(test::ReadText(dir.File("victim")), "keep me");
    EXPECT_EQ(test::ReadText(f), "new");
}

TEST_F(DataFileTest, FailedWriteReportsTheStepAndKeepsTheOldFile) {
    const std::string f = dir.File("thing.json");
    WriteBytes(f, "old");
    fs::create_directory(f + ".tmp");  // the temporary cannot be created
    const datafile::WriteResult w = datafile::WriteAtomically(f, "new");
    EXPECT_FALSE(w.ok);
    // EEXIST shows that the temporary is created only if its name is free. A folder there can't be
    // cleared away like a leftover file, so the write ends before the real file is touched.
    EXPECT_EQ(w.Describe(), std::string("creating the temporary file failed (") + std::strerror(EEXIST) + ")");
    EXPECT_EQ(test::ReadText(f), "old");
}

// Under a file-size limit the write fails with EFBIG instead of the signal ending the process.
TEST_F(DataFileTest, FileSizeLimitIsAWriteErrorNotTheEndOfTheProcess) {
    const std::string f = dir.File("thing.json");
    WriteBytes(f, "old");
    // The signal's handling and the limit belong to the whole process. Both are saved first and
    // put back before the first check on the result, so a failed check can't leave them changed.
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    datafile::IgnoreFileSizeSignal();
    rlimit small = saved;
    // Only the soft limit goes down, so the process may raise it again. 4096 bytes don't fit into
    // 1024, so the write breaks off partway.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const datafile::WriteResult w = datafile::WriteAtomically(f, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, EFBIG);
    EXPECT_STREQ(w.step, "writing the temporary file");
    EXPECT_EQ(test::ReadText(f), "old");
    // A write that fails halfway removes its own temporary as well.
    EXPECT_FALSE(fs::exists(f + ".tmp"));
}

TEST_F(DataFileTest, SaveReporterSaysAFailureOnceAndWhenItWorksAgain) {
    // Fifty failures in a row give one error, the first success gives one line and the second
    // none. The later failure begins a new run and is reported again, which makes three lines.
    datafile::SaveReporter r("Preferences");
    for (int i = 0; i < 50; ++i)
        r.Failed("/d/prefs.json", "writing the temporary file failed (No space left on device)");
    r.Succeeded("/d/prefs.json");
    r.Succeeded("/d/prefs.json");
    r.Failed("/d/prefs.json", "again");
    const auto& lines = Log::Captured();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].text,
              "Preferences could not be saved to /d/prefs.json: writing the temporary file failed (No space left on "
              "device); the previous file is intact");
    EXPECT_EQ(lines[1].level, LogLevel::Info);
    EXPECT_EQ(lines[1].text, "Preferences saving to /d/prefs.json works again");
    EXPECT_EQ(lines[2].level, LogLevel::Error);
}

}  // namespace
