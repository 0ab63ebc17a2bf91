// Load on the score service over loopback: what one request of each kind costs with a board of
// many players, alone and with several clients at once. A service runs in-process on a free port.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "server/service.h"
#include "server/sqlite_store.h"

using namespace zest::scores;

namespace {

constexpr int kPlayers = 20000;

// Always 32 hex digits, and the same n gives the same id, so the benchmarks can name a stored
// player without keeping a list. The tail is an unsigned product that wraps at 32 bits: n = 1 ends
// in 9e3779b1.
std::string Id(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x0123456789abcdef%08x", n, n * 2654435761u);
    return buf;
}

// One service for the whole run, filled once; benchmarks only read or update existing players.
class Board {
public:
    Board() {
        dir_ = std::filesystem::temp_directory_path() / ("zest-scores-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        store_ = std::make_unique<SqliteStore>((dir_ / "bench.db").string());
        ServiceConfig cfg;
        cfg.port = 0;
        cfg.perIdentifier = {1e12, 0};
        cfg.perAddress = {1e12, 0};
        service_ = std::make_unique<ScoreService>(*store_, cfg, [](const std::string&) {});
        // Binding here fixes the port that port() hands out; requests are served once Run starts
        // below.
        service_->Bind();
        std::mt19937 rng(7);
        for (int i = 0; i < kPlayers; ++i) {
            // Filled through the store directly, before the service runs, so no HTTP is involved.
            // Scores are uniform from 1 to 2500, which puts about 4000 of the 20000 players
            // between 500 and 1000, the band that the page benchmark reads.
            store_->Post({Id(i), "pub" + std::to_string(i), "Player" + std::to_string(i),
                          std::uniform_int_distribution<int>(1, 2500)(rng), i % 10, 1 + i % 8});
        }
        thread_ = std::thread([this] { service_->Run(); });
        while (!service_->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: the service thread must end before the service goes, the service refers
    // to the store, and the directory is removed once the database is closed.
    ~Board() {
        service_->Stop();
        thread_.join();
        service_.reset();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }
    int port() const { return service_->Port(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<SqliteStore> store_;
    std::unique_ptr<ScoreService> service_;
    std::thread thread_;
};

// Built on the first call. Initialization of a local static is thread-safe, so with eight threads
// one builds the board and the others wait. The benchmarks call this ahead of their timed loops,
// which keeps the filling out of the results.
Board& TheBoard() {
    static Board board;
    return board;
}

// Catches a failed connection or an empty body; the status and the content are not examined.
void CheckReply(benchmark::State& state, const httplib::Result& r) {
    if (!r || r->body.empty()) state.SkipWithError("no reply");
}

void BM_PageOfThirty(benchmark::State& state) {
    httplib::Client c("127.0.0.1", TheBoard().port());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto r = c.Post("/tandivo/Zestorama/GetScore.php",
                        httplib::Params{{"limit", "30"}, {"minScore", "500"}, {"maxScore", "1000"}});
        CheckReply(state, r);
    }
    state.SetItemsProcessed(state.iterations());
}
// Runs once with one client and once with eight. Real time is used because the work happens in the
// service's threads, which the client thread's CPU time would miss.
BENCHMARK(BM_PageOfThirty)->Threads(1)->Threads(8)->UseRealTime();

void BM_OwnEntryWithRank(benchmark::State& state) {
    httplib::Client c("127.0.0.1", TheBoard().port());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    // Seeded by thread, so parallel clients ask for different players, in the same sequence on
    // each run.
    std::mt19937 rng(static_cast<unsigned>(state.thread_index()));
    for (auto _ : state) {
        auto r = c.Post("/tandivo/Zestorama/GetMyScore.php", httplib::Params{{"idDevice", Id(rng() % kPlayers)}});
        CheckReply(state, r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnEntryWithRank)->Threads(1)->Threads(8)->UseRealTime();

void BM_PostScore(benchmark::State& state) {
    httplib::Client c("127.0.0.1", TheBoard().port());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    // Ids come from the filled range, so posts update existing players and the board keeps its
    // 20000 rows.
    std::mt19937 rng(100u + static_cast<unsigned>(state.thread_index()));
    for (auto _ : state) {
        auto r = c.Post("/tandivo/Zestorama/PostScore.php", httplib::Params{{"idDevice", Id(rng() % kPlayers)},
                                                                            {"name", "Bench"},
                                                                            {"score", std::to_string(rng() % 2500)},
                                                                            {"weapon", "3"},
                                                                            {"indexAvatar", "2"}});
        CheckReply(state, r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostScore)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
