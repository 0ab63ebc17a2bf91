// The database taken away under load: PostgreSQL stopped with an immediate shutdown (as a crash
// would leave it) and started again while players keep posting. It needs the throwaway cluster's
// control command in ZEST_SCORES_PG_CTL and runs alone, since it stops the server every other
// PostgreSQL test uses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "server/pg_store.h"
#include "server/service.h"
#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;
using Clock = std::chrono::steady_clock;

namespace {

bool Control(const std::string& what) {
    const std::string cmd = std::string(std::getenv("ZEST_SCORES_PG_CTL")) + " " + what;
    return std::system(cmd.c_str()) == 0;
}

enum class Phase { Up, Down, Back };

struct Outcome {
    std::int64_t done = 0, empty = 0, other = 0, noReply = 0;
    std::int64_t doneWhileDown = 0;
};

}  // namespace

TEST(DatabaseFault, AnImmediateShutdownUnderLoadLosesNothingAcknowledged) {
    const char* ctl = std::getenv("ZEST_SCORES_PG_CTL");
    StoreBackend place("postgres");
    if (!place.available() || !ctl || !*ctl) GTEST_SKIP() << "needs ZEST_SCORES_PG_TEST and ZEST_SCORES_PG_CTL";

    PgOptions po;
    po.connections = 6;
    po.deadline = std::chrono::milliseconds(1500);
    PgStore store(place.DbArgument(), po);
    ServiceConfig config = TestConfig();
    config.threads = 12;
    std::mutex logMutex;
    std::int64_t unavailableLines = 0, brokenLines = 0;
    ScoreService service(store, config, [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        if (line.find("database unavailable") != std::string::npos) ++unavailableLines;
        if (line.find('\n') != std::string::npos) ++brokenLines;
    });
    ASSERT_TRUE(service.Bind());
    std::thread run([&] { service.Run(); });
    while (!service.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    std::atomic<Phase> phase{Phase::Up};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> doneAfterRestart{0};
    std::mutex resultMutex;
    std::map<std::string, std::int64_t> acknowledged;  // identifier -> score confirmed with "Done"
    Outcome outcome;
    double slowestSeconds = 0;

    constexpr int kPlayers = 8;
    std::vector<std::thread> players;
    for (int p = 0; p < kPlayers; ++p) {
        players.emplace_back([&, p] {
            httplib::Client c("127.0.0.1", service.Port());
            c.set_read_timeout(9, 0);  // past the game's 10 s nothing would be waited for anyway
            c.set_keep_alive(false);
            for (int i = 0; !stop; ++i) {
                // Mostly new players; every fourth post moves an earlier one, so counts change
                // in both directions.
                const int n = p * 100000 + (i % 4 == 3 ? i / 2 : i);
                const std::string id = DeviceId(n);
                const std::int64_t score = (n * 37 + i) % 3000;
                const Phase at = phase;
                auto start = Clock::now();
                auto r = c.Post("/tandivo/Zestorama/PostScore.php", httplib::Params{{"idDevice", id},
                                                                                    {"name", "F"},
                                                                                    {"score", std::to_string(score)},
                                                                                    {"weapon", "1"},
                                                                                    {"indexAvatar", "1"}});
                double took = std::chrono::duration<double>(Clock::now() - start).count();
                std::lock_guard lock(resultMutex);
                slowestSeconds = std::max(slowestSeconds, took);
                if (!r) {
                    ++outcome.noReply;
                } else if (r->body == "Done") {
                    ++outcome.done;
                    acknowledged[id] = score;
                    if (at == Phase::Down && phase == Phase::Down) ++outcome.doneWhileDown;
                    if (at == Phase::Back) ++doneAfterRestart;
                } else if (r->body.empty()) {
                    ++outcome.empty;
                    // Not acknowledged: the entry may or may not have been written, and a later
                    // acknowledgement of the same player says what must be there.
                    acknowledged.erase(id);
                } else {
                    ++outcome.other;
                }
            }
        });
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(Control("stop"));
    phase = Phase::Down;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::int64_t emptyWhileDown = 0;
    {
        std::lock_guard lock(resultMutex);
        emptyWhileDown = outcome.empty;
    }
    phase = Phase::Back;
    ASSERT_TRUE(Control("start"));
    // Recovery is the service's own: no restart, nothing but waiting for a "Done" again.
    auto until = Clock::now() + std::chrono::seconds(20);
    while (doneAfterRestart < 50 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : players) t.join();
    service.Stop();
    run.join();

    std::int64_t lost = 0;
    for (const auto& [id, score] : acknowledged) {
        auto own = store.Own(id);
        if (!own || own->score != score) ++lost;
    }
    std::printf(
        "posts: %lld done, %lld empty, %lld other, %lld without reply; slowest %.2f s; "
        "%zu acknowledged entries checked, %lld lost\n",
        static_cast<long long>(outcome.done), static_cast<long long>(outcome.empty),
        static_cast<long long>(outcome.other), static_cast<long long>(outcome.noReply), slowestSeconds,
        acknowledged.size(), static_cast<long long>(lost));
    EXPECT_GT(emptyWhileDown, 0) << "the database was down, yet no request got an empty reply";
    EXPECT_EQ(outcome.doneWhileDown, 0);
    EXPECT_EQ(outcome.noReply, 0) << "a request hung or the connection was dropped";
    EXPECT_EQ(outcome.other, 0);
    EXPECT_GE(doneAfterRestart, 50) << "the service did not recover by itself";
    EXPECT_GT(unavailableLines, 0);
    EXPECT_EQ(brokenLines, 0) << "a log line ran over more than one line";
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(store.CountsMatchEntries());
}
