// Work shared between the frame thread and the workers: every piece runs once, the caller gets
// back only when all have, and busy workers hold nothing up.
#include "engine/core/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace zest;

TEST(Share, EveryPieceRunsOnceAndIsDoneOnReturn) {
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(1000)}) {
        SCOPED_TRACE(count);
        std::vector<int> runs(count, 0);  // each piece writes only its own
        background::Share(
            count, [&](size_t i) { ++runs[i]; }, 3);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << "piece " << i;
    }
}

// Holds every loading worker in a job until released.
class HeldWorkers {
public:
    HeldWorkers() {
        for (int i = 0; i < background::WorkerCount(); ++i)
            background::Post([this] {
                std::unique_lock lock(m_);
                ++holding_;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
            });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return holding_ == background::WorkerCount(); });
    }
    ~HeldWorkers() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
        background::WaitIdle();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int holding_ = 0;
    bool released_ = false;
};

TEST(Share, HelpersTakePiecesWhileTheWorkersAreBusyLoading) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    HeldWorkers held;
    std::mutex m;
    std::condition_variable seen;
    std::set<std::thread::id> threads;
    background::Share(
        64,
        [&](size_t i) {
            std::unique_lock lock(m);
            threads.insert(std::this_thread::get_id());
            seen.notify_all();
            // The first piece waits a moment for a second thread to join in.
            if (i == 0) seen.wait_for(lock, std::chrono::seconds(2), [&] { return threads.size() > 1; });
        },
        background::HelperCount());
    EXPECT_GT(threads.size(), 1u);
}

TEST(Share, EveryHelperAskedForJoinsIn) {
    // Each piece waits for all the others to be under way: only as many threads as pieces can
    // finish it in time, so a helper left asleep shows as a short count.
    for (int helpers = 1; helpers <= background::HelperCount(); ++helpers) {
        SCOPED_TRACE(helpers);
        std::mutex m;
        std::condition_variable cv;
        std::set<std::thread::id> threads;
        int inside = 0;
        background::Share(
            size_t(helpers + 1),
            [&](size_t) {
                std::unique_lock lock(m);
                threads.insert(std::this_thread::get_id());
                ++inside;
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(5), [&] { return inside == helpers + 1; });
            },
            helpers);
        EXPECT_EQ(threads.size(), size_t(helpers + 1));
    }
}

// Holds every helper, and the thread of its own that shares the work, in a Share until released.
class HeldHelpers {
public:
    HeldHelpers() : helpers_(background::HelperCount()) {
        other_ = std::thread([this] {
            background::Share(
                size_t(helpers_ + 1),
                [this](size_t) {
                    std::unique_lock lock(m_);
                    ++holding_;
                    cv_.notify_all();
                    cv_.wait(lock, [this] { return release_; });
                },
                helpers_);
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return holding_ == helpers_ + 1; });
    }
    ~HeldHelpers() { Release(); }
    void Release() {
        if (!other_.joinable()) return;
        {
            std::lock_guard lock(m_);
            release_ = true;
        }
        cv_.notify_all();
        other_.join();
    }

private:
    const int helpers_;
    std::mutex m_;
    std::condition_variable cv_;
    bool release_ = false;
    int holding_ = 0;
    std::thread other_;
};

// Shares `count` pieces among this thread and every helper; each piece is checked to run once.
// Returns the threads that ran pieces.
std::set<std::thread::id> ShareCountingThreads(size_t count) {
    std::mutex seenLock;
    std::set<std::thread::id> threads;
    std::vector<int> runs(count, 0);
    background::Share(
        runs.size(),
        [&](size_t i) {
            ++runs[i];
            std::lock_guard lock(seenLock);
            threads.insert(std::this_thread::get_id());
        },
        background::HelperCount());
    for (int r : runs) EXPECT_EQ(r, 1);
    return threads;
}

TEST(Share, BusyHelpersHoldNothingUp) {
    HeldHelpers held;
    EXPECT_EQ(ShareCountingThreads(50), std::set<std::thread::id>{std::this_thread::get_id()});
}

// Runs a Share whose every piece waits for all of them to be under way, so it finishes in time
// only when every helper asked for joins in; returns the threads that ran pieces.
std::set<std::thread::id> ShareNeedingAllHelpers(int helpers, std::vector<int>& runs) {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> threads;
    int inside = 0;
    runs.assign(size_t(helpers + 1), 0);
    background::Share(
        runs.size(),
        [&](size_t i) {
            std::unique_lock lock(m);
            ++runs[i];
            threads.insert(std::this_thread::get_id());
            ++inside;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return inside == helpers + 1; });
        },
        helpers);
    return threads;
}

TEST(Standby, EveryShareAfterAStandbyGetsEveryPieceRunOnceByAllItsHelpers) {
    // However a standby ends (taken by a Share, sent back, run out, asked for twice), the Share
    // after it and the one after that find every helper: none is counted as standing by when it
    // has left, and none is left waiting.
    const int helpers = background::HelperCount();
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"taken by the Share", [&] { background::Expect(helpers, std::chrono::seconds(2)); }},
        {"sent back first",
         [&] {
             background::Expect(helpers, std::chrono::seconds(2));
             background::StandDown();
         }},
        {"run out first",
         [&] {
             background::Expect(helpers, std::chrono::microseconds(1));
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }},
        {"asked for twice",
         [&] {
             background::Expect(helpers, std::chrono::seconds(2));
             background::Expect(helpers, std::chrono::seconds(2));
         }},
        {"for fewer helpers than the Share asks for", [&] { background::Expect(1, std::chrono::seconds(2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "the Share after it" : "the next Share");
            std::vector<int> runs;
            const auto threads = ShareNeedingAllHelpers(helpers, runs);
            for (int r : runs) EXPECT_EQ(r, 1);
            EXPECT_EQ(threads.size(), size_t(helpers + 1));
        }
    }
    background::StandDown();
}

TEST(Standby, HelpersBusyElsewhereWhenAskedToStandByHoldNothingUp) {
    // Every helper is held by another thread's Share when this thread asks them to stand by:
    // its own Share runs every piece itself, and once they are free, the asks they find late
    // leave them ready for the next Share.
    const int helpers = background::HelperCount();
    HeldHelpers held;
    background::Expect(helpers, std::chrono::seconds(2));
    EXPECT_EQ(ShareCountingThreads(40), std::set<std::thread::id>{std::this_thread::get_id()});
    held.Release();
    std::vector<int> after;
    EXPECT_EQ(ShareNeedingAllHelpers(helpers, after).size(), size_t(helpers + 1));
    for (int r : after) EXPECT_EQ(r, 1);
}
