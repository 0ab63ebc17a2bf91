// Writing the data files behind the frames: on a worker, in order, the last text winning, reported
// on the main thread, and finished (on disk) whenever someone waits.
#include "engine/prefs/write_behind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/core/background.h"
#include "tests/support/harness.h"
#include "tests/support/write_watch.h"

using namespace zest;
using datafile::FileWriter;
using datafile::WriteResult;
using test::WriteWatch;

namespace {

// Lets go of the watch's held writes a moment from now, from another thread, so a wait that
// does not wait for them returns before they have landed.
class ReleaseSoon {
public:
    explicit ReleaseSoon(WriteWatch& watch)
        : thread_([&watch] {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              watch.Release();
          }) {}
    ~ReleaseSoon() { thread_.join(); }

private:
    std::thread thread_;
};

// What the writer reported, in order, by label.
struct Reports {
    std::vector<std::string> labels;
    std::vector<std::thread::id> threads;
    FileWriter::Done Of(const std::string& label) {
        return [this, label](const WriteResult& r) {
            labels.push_back(label + (r.ok ? "" : " failed"));
            threads.push_back(std::this_thread::get_id());
        };
    }
};

// One writer behind the frames, on a file of a fresh folder, its reports kept.
class WriteBehind : public ::testing::Test {
protected:
    test::TempDir dir;
    const std::string f = dir.File("saves/games.json");
    WriteWatch watch;
    FileWriter writer;  // after the watch: finished before writing behind is turned off
    Reports reports;
};

}  // namespace

TEST_F(WriteBehind, TheLastTextGivenLandsAndAnOlderOneNeverLandsOverIt) {
    watch.Hold();
    writer.Write(f, "one", reports.Of("one"));
    watch.WaitForWrites(1);  // a worker is writing "one"
    writer.Write(f, "two", reports.Of("two"));
    writer.Write(f, "three", reports.Of("three"));
    EXPECT_FALSE(std::filesystem::exists(f)) << "nothing waited for the disk";
    EXPECT_TRUE(writer.busy());
    watch.Release();
    writer.Finish();
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(test::ReadText(f), "three");
    EXPECT_EQ(reports.labels, (std::vector<std::string>{"one", "three"})) << "\"two\" was replaced before it began";
    EXPECT_EQ(watch.Of(f), 2);
    EXPECT_EQ(watch.OnThisThread(f), 0) << "the worker took the newer text after the one it had";
}

// Behind: the write happens on a worker and is reported only when the owner polls (on its own
// thread). Not behind: written and reported before Write returns, on the caller's thread.
struct ModeCase {
    const char* name;
    bool behind;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WriteBehindMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WriteBehindMode, WritesOnAWorkerOnlyWhenBehindAndReportsOnTheOwnersThread) {
    test::TempDir dir;
    const std::string f = dir.File("consent.json");
    WriteWatch watch(GetParam().behind);
    FileWriter writer;
    Reports reports;
    writer.Write(f, "answer", reports.Of("answer"));
    background::WaitIdle();
    EXPECT_EQ(test::ReadText(f), "answer");
    ASSERT_EQ(watch.Of(f), 1);
    EXPECT_EQ(watch.OnThisThread(f), GetParam().behind ? 0 : 1);
    EXPECT_EQ(reports.labels.size(), GetParam().behind ? 0u : 1u) << "behind, said at the next poll";
    writer.Poll();
    ASSERT_EQ(reports.labels, (std::vector<std::string>{"answer"}));
    EXPECT_EQ(reports.threads[0], std::this_thread::get_id());
    EXPECT_FALSE(writer.busy());
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteBehindMode, ::testing::Values(ModeCase{"Behind", true}, ModeCase{"AtOnce", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteBehind, FinishWaitsForTheWriteOnItsWay) {
    watch.Hold();
    writer.Write(f, "best", reports.Of("best"));
    watch.WaitForWrites(1);
    {
        ReleaseSoon release(watch);
        writer.Finish();
        EXPECT_EQ(test::ReadText(f), "best");
        EXPECT_EQ(reports.labels, (std::vector<std::string>{"best"}));
    }
}

// With every worker busy elsewhere, a wait writes the text itself instead of waiting for one.
TEST_F(WriteBehind, FinishWritesATextNoWorkerHasBegun) {
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    const int workers = background::WorkerCount();
    for (int i = 0; i < workers; ++i)
        background::Post([&] {
            std::unique_lock hold(m);
            cv.wait_for(hold, std::chrono::seconds(5), [&] { return go; });
        });
    writer.Write(f, "kept", reports.Of("kept"));
    writer.Finish();
    {
        std::lock_guard hold(m);
        go = true;
    }
    cv.notify_all();
    background::WaitIdle();
    EXPECT_EQ(test::ReadText(f), "kept");
    EXPECT_EQ(reports.labels, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(watch.OnThisThread(f), 1);
    EXPECT_EQ(watch.Of(f), 1) << "the job the workers reach later finds nothing left to write";
}

TEST_F(WriteBehind, AFailedWriteIsReportedAndTheOldFileStays) {
    writer.Write(f, "old", reports.Of("old"));
    writer.Finish();
    std::filesystem::create_directory(f + ".tmp");  // the temporary file cannot be made
    WriteResult failure;
    writer.Write(f, "new", [&](const WriteResult& r) { failure = r; });
    writer.Finish();
    EXPECT_FALSE(failure.ok);
    EXPECT_STREQ(failure.step, "creating the temporary file");
    EXPECT_EQ(test::ReadText(f), "old");
}

// What quit and a lost focus call: every writer's file is on disk when it returns.
TEST_F(WriteBehind, FinishAllWaitsForEveryWriter) {
    FileWriter games, consent;
    watch.Hold();
    games.Write(dir.File("games.json"), "scores", nullptr);
    consent.Write(dir.File("consent.json"), "answer", nullptr);
    watch.WaitForWrites(1);
    {
        ReleaseSoon release(watch);
        FileWriter::FinishAll();
        EXPECT_EQ(test::ReadText(dir.File("games.json")), "scores");
        EXPECT_EQ(test::ReadText(dir.File("consent.json")), "answer");
        EXPECT_FALSE(games.busy() || consent.busy());
    }
}
