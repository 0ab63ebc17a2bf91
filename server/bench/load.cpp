// zest_load: the score service under many players. A board of generated entries is made in one
// transaction, a service runs in-process on a loopback port with the rate limit off, and N
// simulated players each run the leaderboard refresh (upload, post, own entry, four pages, and
// the pictures of the rows that have uploaded ones) a bounded number of times, with a pause
// between refreshes. Reports refreshes per second, latency percentiles, errors, the settings used,
// and the own-rank latency of a player at the bottom of the board.
#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/keys.h"
#include "server/pg_store.h"
#include "server/service.h"
#include "server/sqlite_store.h"
#include "server/tests/support.h"
#include "server/validate.h"

using namespace zest::scores;
using Clock = std::chrono::steady_clock;

namespace {

// With the defaults, 200 players make up to 5 refreshes each, so at most 1000 refreshes unless the
// time limit ends the loops first. All fields but keepAlive can be set from the command line.
struct Settings {
    std::string db = "sqlite";  // "sqlite" (a temporary file) or a postgresql:// URI
    std::int64_t entries = 1'000'000;
    int players = 200;
    // Per player. A player stops at this count or at the seconds limit, whichever comes first.
    int refreshes = 5;
    int thinkMs = 1000;
    int seconds = 120;
    int threads = 32;
    int connections = 16;
    int keepAlive = 2;
    int rankSamples = 300;
    // Leaves out the simulated players; the rank measurement at the bottom of the board runs
    // either way.
    bool rankOnly = false;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value because it sorts them, so the caller's order stays as it was. The
// rank is rounded to the nearest sample, without interpolation: 5 samples at p 0.5 give 0.5 * 4 +
// 0.5 = 2.5, so index 2, the median; 300 samples at p 0.99 give 296.51, so index 296. No samples
// give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A schema of its own on the given server, dropped at the end.
class PgPlace {
public:
    explicit PgPlace(const std::string& uri) : uri_(uri) {
        schema_ = "load" + std::to_string(std::random_device{}() % 1000000);
        Admin("CREATE SCHEMA " + schema_);
    }
    // CASCADE takes the tables in the schema with it. A store using Uri() has to be gone by then,
    // which main ensures by declaring the place before the store.
    ~PgPlace() { Admin("DROP SCHEMA " + schema_ + " CASCADE"); }
    std::string Uri() const {
        // Connections opened with this URI resolve unqualified table names in the private schema.
        // The setting is joined with "&" if the URI already has a query and with "?" if not; %3D
        // is the escaped "=" inside the option's value.
        return uri_ + (uri_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
    }

    void Checkpoint() { Admin("CHECKPOINT"); }

private:
    // Opens a connection for the one statement and closes it again. It uses the plain uri_, not
    // Uri(), since the schema does not exist yet when it is created.
    void Admin(const std::string& sql) {
        PGconn* c = PQconnectdb(uri_.c_str());
        // libpq prints notices to stderr by default, and DROP ... CASCADE raises them for the
        // objects it takes along; the empty processor keeps them out of the report.
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);
        PQclear(PQexec(c, sql.c_str()));
        PQfinish(c);
    }
    std::string uri_, schema_;
};

// The same n gives the same id, 32 characters long: "b" and 31 zero-padded digits, so 42 becomes
// "b", 29 zeros and "42". The buffer has room for that and the terminator.
std::string GeneratedId(std::int64_t n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "b%031lld", static_cast<long long>(n));
    return buf;
}

// Levels spread like a real board: many low, few high, the four pages all filled.
std::int64_t GeneratedScore(std::mt19937_64& rng) {
    // The product of two uniform draws leans towards zero: the mean is a quarter of 2500, about
    // 625, while scores near 2500 are rare. Draws of 0.5 and 0.4 give 1 + 500 = 501. The added 1
    // keeps each generated score above the 0 that MeasureRank posts.
    std::uniform_real_distribution<double> u(0, 1);
    return 1 + static_cast<std::int64_t>(2500 * u(rng) * u(rng));
}

// The fixed seed gives the same scores on each run with the same count, while the random key makes
// the public picture names differ from run to run.
void Generate(ScoreStore& store, std::int64_t count, const std::string& jpeg) {
    const std::string key = RandomBytes(32);
    std::mt19937_64 rng(11);
    store.Import(key, [&](BulkSink& sink) {
        std::vector<StoredPicture> pictures;
        const std::int64_t base = 1'700'000'000'000'000;  // a clock reading in microseconds
        for (std::int64_t i = 0; i < count; ++i) {
            StoredEntry e;
            e.entry.id = GeneratedId(i);
            e.entry.publicName = PublicPictureName(key, e.entry.id);
            e.entry.name = "Gen" + std::to_string(i % 100000);
            e.entry.score = GeneratedScore(rng);
            e.entry.weapon = static_cast<int>(i % 10);
            // One player in twenty uses an uploaded picture.
            e.entry.avatar = i % 20 == 0 ? 0 : 1 + static_cast<int>(i % 8);
            // One microsecond apart, so no two generated entries share a reached time. The updated
            // time is in whole seconds, hence the division by a million.
            e.reached = base + i;
            e.updated = base / 1'000'000;
            sink.Entry(e);
            // Avatar 0 means an uploaded picture; the other entries get 1 to 8. A million entries
            // therefore leave 50,000 pictures waiting here, and they go to the sink after the last
            // entry.
            if (e.entry.avatar == 0) pictures.push_back({e.entry.id, e.entry.publicName, jpeg, e.updated});
        }
        for (const auto& p : pictures) sink.Picture(p);
    });
}

// The kinds of request in a refresh, for the breakdown.
enum Kind { kUpload, kPost, kOwn, kPage, kPicture, kKinds };
// Indexed by Kind, so the order must follow the enum. kKinds is the count and has to stay last
// there.
constexpr const char* kKindNames[kKinds] = {"upload", "post", "own entry", "page", "picture"};

// Each player thread writes to its own element, and main merges them after joining the threads, so
// no lock is needed.
struct PlayerResult {
    std::vector<double> refreshMs;
    // Holds the time of each request sent, including one whose reply was then refused; refreshMs
    // holds completed refreshes only.
    std::vector<double> kindMs[kKinds];
    std::int64_t requests = 0, errors = 0;
    std::string firstError;
};

// One refresh as the game makes it; false and a reason on any reply the game would not accept.
bool Refresh(int port, const std::string& id, std::int64_t score, const std::string& jpeg, bool ownPicture,
             PlayerResult& out) {
    // A client for each refresh: its requests can share one connection, which closes on return, so
    // a player holds none during the pause.
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    // Ten seconds without data ends the request with no reply, which is counted as an error
    // instead of blocking the player thread for good.
    c.set_read_timeout(10, 0);
    // Records the time before the caller looks at the reply, then hands the reply back.
    auto timed = [&](Kind k, auto&& request) {
        auto t = Clock::now();
        auto r = request();
        out.kindMs[k].push_back(Ms(Clock::now() - t));
        return r;
    };
    // Returns false so that a check can leave Refresh in one statement. As the first failure ends
    // the refresh, errors rises by at most one per refresh.
    auto fail = [&](const std::string& why) {
        ++out.errors;
        if (out.firstError.empty()) out.firstError = why;
        return false;
    };
    ++out.requests;
    auto up = timed(kUpload, [&] {
        return c.Post("/tandivo/Zestorama/UpAvatar.php",
                      httplib::MultipartFormDataItems{{"fileUpload", jpeg, id + ".jpg", "application/octet-stream"}});
    });
    // The exact body "Done" is what counts as success; the HTTP status is not looked at. A missing
    // reply is told apart from a refusal in the error text.
    if (!up || up->body != "Done") return fail("upload: " + (up ? up->body : "no reply"));
    ++out.requests;
    auto post = timed(kPost, [&] {
        return c.Post("/tandivo/Zestorama/PostScore.php", httplib::Params{{"idDevice", id},
                                                                          {"name", "Loader"},
                                                                          {"score", std::to_string(score)},
                                                                          {"weapon", "3"},
                                                                          {"indexAvatar", ownPicture ? "0" : "2"}});
    });
    if (!post || post->body != "Done") return fail("post: " + (post ? post->body : "no reply"));
    ++out.requests;
    auto own = timed(kOwn, [&] {
        return c.Post("/tandivo/Zestorama/GetMyScore.php", httplib::Params{{"idDevice", id}});
    });
    if (!own || own->body.empty() || own->body == "null") return fail("own entry");
    // Four score bands that meet at 1000, 500 and 100, the top one without an upper limit. The
    // list is built once and then only read, so the player threads can share it.
    static const std::vector<httplib::Params> kPages = {
        {{"limit", "30"}, {"minScore", "1000"}},
        {{"limit", "30"}, {"minScore", "500"}, {"maxScore", "1000"}},
        {{"limit", "30"}, {"minScore", "100"}, {"maxScore", "500"}},
        {{"limit", "30"}, {"minScore", "0"}, {"maxScore", "100"}},
    };
    std::vector<std::string> pictures;
    for (const auto& form : kPages) {
        ++out.requests;
        auto page = timed(kPage, [&] { return c.Post("/tandivo/Zestorama/GetScore.php", form); });
        // An empty or "null" page is an error, so the board needs rows in all four bands; a very
        // small --entries value may not provide them.
        if (!page || page->body.empty() || page->body == "null") return fail("page");
        for (const auto& line : zest::scores::testing::Lines(page->body)) {
            auto f = zest::scores::testing::Fields(line);
            if (f.size() != 6) return fail("page line");
            // A fifth field of 0 or less marks a row with an uploaded picture, and the sixth is
            // the name its path is built from. The pictures are fetched after the last page, in
            // row order.
            if (std::stoi(f[4]) <= 0) pictures.push_back(f[5]);
        }
    }
    for (const auto& name : pictures) {
        ++out.requests;
        auto pic = timed(kPicture, [&] { return c.Get("/tandivo/Zestorama/avatars/" + name + ".jpg"); });
        if (!pic || pic->status != 200 || pic->body.empty()) return fail("picture");
    }
    return true;
}

// The own entry of the last player on the board, read through the store and through the service.
void MeasureRank(ScoreStore& store, int port, int samples, std::int64_t entries) {
    const std::string id = "bottom0000000000000000000000000000";
    // A score of 0 puts this player below all the generated entries, which start at 1.
    store.Post({id, "bottompicture", "Bottom", 0, 0, 1});
    std::vector<double> direct, http;
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    std::int64_t rank = 0;
    // Each round reads the same entry directly and then over HTTP, so both series see the same
    // board, and the gap between them is the cost of the request path. The printed rank comes from
    // the last round, with -1 if either way found no entry.
    for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        auto own = store.Own(id);
        direct.push_back(Ms(Clock::now() - t0));
        rank = own ? own->rank : -1;
        t0 = Clock::now();
        auto r = c.Post("/tandivo/Zestorama/GetMyScore.php", httplib::Params{{"idDevice", id}});
        http.push_back(Ms(Clock::now() - t0));
        if (!r || r->body == "null") rank = -1;
    }
    std::printf(
        "own rank at the bottom of %lld entries: rank %lld; store p50 %.3f ms p99 %.3f ms;"
        " request p50 %.3f ms p99 %.3f ms (%d samples)\n",
        static_cast<long long>(entries), static_cast<long long>(rank), Percentile(direct, 0.5),
        Percentile(direct, 0.99), Percentile(http, 0.5), Percentile(http, 0.99), samples);
}

// An unknown flag prints the usage and returns nothing; a bad number throws with the allowed range
// in the message. main turns both into exit code 2. If a flag is repeated, the last value wins.
std::optional<Settings> Parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value so that the loop does not read it as a flag; at the end of the
        // arguments it yields an empty string.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto num = [&](std::int64_t lo, std::int64_t hi) {
            auto v = ParseInteger(next(), lo, hi);
            if (!v)
                throw std::invalid_argument(a + " wants a number from " + std::to_string(lo) + " to " +
                                            std::to_string(hi));
            return *v;
        };
        if (a == "--db")
            s.db = next();
        else if (a == "--entries")
            s.entries = num(1, 10'000'000);
        else if (a == "--players")
            s.players = static_cast<int>(num(1, 2000));
        else if (a == "--refreshes")
            s.refreshes = static_cast<int>(num(1, 1000));
        else if (a == "--think-ms")
            s.thinkMs = static_cast<int>(num(0, 60000));
        else if (a == "--seconds")
            s.seconds = static_cast<int>(num(1, 3600));
        else if (a == "--threads")
            s.threads = static_cast<int>(num(1, 1024));
        else if (a == "--db-connections")
            s.connections = static_cast<int>(num(1, 1000));
        else if (a == "--rank-samples")
            s.rankSamples = static_cast<int>(num(1, 100000));
        else if (a == "--rank-only")
            s.rankOnly = true;
        else {
            std::cerr << "usage: zest_load [--db sqlite|postgresql://...] [--entries N] [--players N] [--refreshes N]\n"
                         "                 [--think-ms N] [--seconds N] [--threads N] [--db-connections N]\n"
                         "                 [--rank-samples N] [--rank-only]\n";
            return std::nullopt;
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Settings> parsed;
    try {
        parsed = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "zest_load: " << e.what() << "\n";
        return 2;
    }
    if (!parsed) return 2;
    const Settings s = *parsed;
    const std::string jpeg = zest::scores::testing::MakeJpeg(64, 64);

    zest::scores::testing::TempDir dir;
    // Locals are destroyed in reverse order, so the store goes first and the schema is dropped
    // after it. Keep place declared before store.
    std::unique_ptr<PgPlace> place;
    std::unique_ptr<ScoreStore> store;
    std::string storeName;
    if (s.db == "sqlite") {
        store = std::make_unique<SqliteStore>((dir.path() / "load.db").string());
        storeName = "sqlite";
    } else {
        place = std::make_unique<PgPlace>(s.db);
        PgOptions po;
        po.connections = s.connections;
        store = std::make_unique<PgStore>(place->Uri(), po);
        storeName = "postgresql";
    }
    // The reported load time includes the checkpoint as well as the import.
    auto t0 = Clock::now();
    Generate(*store, s.entries, jpeg);
    // The bulk load is written out before the players come, as the SQLite store folds its log
    // into the file; otherwise the first checkpoint would land in the middle of the measurement.
    if (place) place->Checkpoint();
    std::printf("%s: generated %lld entries in %.1f s\n", storeName.c_str(), static_cast<long long>(s.entries),
                Ms(Clock::now() - t0) / 1000);

    ServiceConfig config;
    // Port 0 lets the system choose a free port; service.Port() tells the clients which one after
    // Bind.
    config.port = 0;
    config.threads = s.threads;
    // Above the 2000 that --players allows, and each player has one connection open at a time.
    config.maxPending = 4096;
    config.keepAliveSeconds = s.keepAlive;
    config.perIdentifier = {1e12, 0};  // the rate limit is off: this measures the service, not the budget
    config.perAddress = {1e12, 0};
    std::atomic<std::int64_t> logged{0};
    std::mutex logMutex;
    std::string firstLog;
    // Keeps a count and the first line instead of printing each one. The callback can be reached
    // from several service threads, so the mutex guards firstLog.
    ScoreService service(*store, config, [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        if (logged++ == 0) firstLog = line;
    });
    if (!service.Bind()) return 1;
    // Run blocks until Stop, so it gets a thread of its own, and the loop below holds back the
    // first request until the service is up.
    std::thread run([&] { service.Run(); });
    while (!service.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Comes before the players start, so the rank latency is that of an otherwise idle service.
    MeasureRank(*store, service.Port(), s.rankSamples, s.entries);
    if (!s.rankOnly) {
        // Sized in full before any thread starts, because the threads keep references to their
        // elements and a reallocation would break them.
        std::vector<PlayerResult> results(static_cast<std::size_t>(s.players));
        std::vector<std::thread> players;
        // Checked between refreshes only: one that has begun runs to its end, so the wall time can
        // exceed the limit.
        const auto end = Clock::now() + std::chrono::seconds(s.seconds);
        auto start = Clock::now();
        for (int p = 0; p < s.players; ++p) {
            // p is captured by value because the loop goes on changing it; the other captures
            // outlive the threads, which are joined below.
            players.emplace_back([&, p] {
                std::mt19937 rng(static_cast<unsigned>(p) * 7919u + 1);
                // Half to one and a half times the pause: 1000 ms gives 500 to 1500 ms.
                std::uniform_int_distribution<int> think(s.thinkMs / 2, s.thinkMs * 3 / 2);
                // Players arrive spread over one pause rather than all in the same microsecond.
                std::this_thread::sleep_for(std::chrono::milliseconds(s.thinkMs ? rng() % s.thinkMs : 0));
                PlayerResult& out = results[static_cast<std::size_t>(p)];
                // A new id per player and run, so a player's first post is for someone not on the
                // generated board, and later refreshes update that entry.
                const std::string id = RandomHex(16);
                for (int r = 0; r < s.refreshes && Clock::now() < end; ++r) {
                    auto t = Clock::now();
                    std::int64_t score = 1 + static_cast<std::int64_t>(rng() % 2500);
                    // Failed refreshes leave no latency sample and do not count towards refreshes
                    // per second. One player in ten posts with the uploaded picture, though all of
                    // them upload one.
                    if (Refresh(service.Port(), id, score, jpeg, p % 10 == 0, out))
                        out.refreshMs.push_back(Ms(Clock::now() - t));
                    // Also sleeps after the last refresh. The wall time therefore contains the
                    // pauses, and the reported rate shows the chosen load as much as the service's
                    // speed: 200 players pausing about 1 s stay near or below 200 refreshes/s.
                    if (s.thinkMs) std::this_thread::sleep_for(std::chrono::milliseconds(think(rng)));
                }
            });
        }
        for (auto& t : players) t.join();
        double wall = Ms(Clock::now() - start) / 1000;
        std::vector<double> all;
        std::int64_t requests = 0, errors = 0;
        std::string firstError;
        for (auto& r : results) {
            all.insert(all.end(), r.refreshMs.begin(), r.refreshMs.end());
            requests += r.requests;
            errors += r.errors;
            // Taken from the lowest-numbered player that had an error, which need not be the
            // earliest in time.
            if (firstError.empty()) firstError = r.firstError;
        }
        std::printf(
            "%s: %d players x %d refreshes (pause %d ms +-50%%), %lld entries; service threads %d, "
            "keep-alive %d s within a refresh, %d database connections\n",
            storeName.c_str(), s.players, s.refreshes, s.thinkMs, static_cast<long long>(s.entries), s.threads,
            s.keepAlive, s.db == "sqlite" ? 1 : s.connections);
        std::printf(
            "%s: %zu refreshes in %.1f s = %.1f refreshes/s (%lld requests); refresh p50 %.2f ms, p99 %.2f ms,"
            " worst %.2f ms; errors %lld%s%s\n",
            storeName.c_str(), all.size(), wall, static_cast<double>(all.size()) / wall,
            static_cast<long long>(requests), Percentile(all, 0.5), Percentile(all, 0.99),
            all.empty() ? 0 : *std::max_element(all.begin(), all.end()), static_cast<long long>(errors),
            firstError.empty() ? "" : ", first: ", firstError.c_str());
        // These samples include requests from refreshes that failed later, so the counts can be
        // higher than the completed refreshes suggest.
        for (int k = 0; k < kKinds; ++k) {
            std::vector<double> v;
            for (auto& r : results) v.insert(v.end(), r.kindMs[k].begin(), r.kindMs[k].end());
            std::printf("%s:   %-9s %6zu requests, p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n", storeName.c_str(),
                        kKindNames[k], v.size(), Percentile(v, 0.5), Percentile(v, 0.99),
                        v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
        }
        if (logged > 0)
            std::printf("%s: %lld service log lines, first: %s\n", storeName.c_str(),
                        static_cast<long long>(logged.load()), firstLog.c_str());
    }
    // Stop makes Run return, and the join must come before the service and the thread object are
    // destroyed. Errors among the players show in the report, not in the exit code.
    service.Stop();
    run.join();
    return 0;
}
