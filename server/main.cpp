// zestorama-scores: the game's own score service.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server/demo.h"
#include "server/pg_store.h"
#include "server/service.h"
#include "server/sqlite_store.h"
#include "server/validate.h"

namespace {

using namespace zest::scores;

const char* kUsage =
    "Usage: zestorama-scores --db FILE [options]\n"
    "       zestorama-scores --db postgresql://... --import-sqlite FILE\n"
    "The Zestorama score service: players' entries, leaderboard pages and avatar pictures.\n"
    "\n"
    "  --listen ADDR:PORT     address to serve on (default 127.0.0.1:47615; port 0 picks one)\n"
    "  --db FILE              the SQLite database file, made when missing; or a\n"
    "                         postgresql:// URI for a PostgreSQL database (give the\n"
    "                         password through PGPASSFILE or PGPASSWORD, not the URI)\n"
    "  --demo-entries N       when the database has no players yet, add N made-up ones\n"
    "                         spread over the four leaderboard bands\n"
    "  --threads N            worker threads (default 8)\n"
    "  --db-connections N     PostgreSQL: connections in the pool at most (default 8)\n"
    "  --db-deadline-ms N     PostgreSQL: the longest a request waits for the database\n"
    "                         before it gets an empty reply (default 3000)\n"
    "  --import-sqlite FILE   copy the entries, pictures and picture key of the SQLite\n"
    "                         store FILE into the empty PostgreSQL store of --db, then exit\n"
    "  --trusted-proxy ADDR   take the client address from X-Forwarded-For on requests\n"
    "                         that come from this proxy address\n"
    "  --rate-identifier N    requests per minute allowed per device identifier (default 60)\n"
    "  --rate-address N       requests per minute allowed per client address (default 1000)\n"
    "  --help                 show this text\n"
    "\n"
    "Once listening it prints \"listening on ADDR:PORT\" on standard output; refused requests\n"
    "and errors are logged on standard error, one line each.\n";

// What the command line asks for. An empty importFrom means serve, and demoEntries at 0 adds
// nobody.
struct Options {
    ServiceConfig config;
    PgOptions pg;
    std::string db;
    std::string importFrom;
    int demoEntries = 0;
};

// Walks the arguments once; an option given twice keeps its last value. On a bad command line it
// prints the reason and returns nullopt, which main turns into exit code 2.
std::optional<Options> Parse(int argc, char** argv, bool& help) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current option and moves the shared index i past it, so the
        // loop does not read the value as an option.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                std::cerr << "zestorama-scores: " << a << " needs a value\n";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // The bounds do more than reject nonsense: the largest in use is 1000000, so the casts to
        // int below lose nothing.
        auto number = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
            auto v = value();
            if (!v) return std::nullopt;
            auto n = ParseInteger(*v, lo, hi);
            if (!n) std::cerr << "zestorama-scores: " << a << " wants a number from " << lo << " to " << hi << "\n";
            return n;
        };
        if (a == "--help" || a == "-h") {
            // Returns before the checks after the loop, so --help works without --db. The options
            // are then unchecked, and the caller must look at help first.
            help = true;
            return o;
        } else if (a == "--listen") {
            auto v = value();
            if (!v) return std::nullopt;
            // The last colon splits address from port, since an IPv6 address has colons of its
            // own: "[::1]:8080" gives the host "[::1]" and port 8080. No colon, a bad port or an
            // empty address is refused.
            auto colon = v->rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : ParseInteger(v->substr(colon + 1), 0, 65535);
            if (!port || colon == 0) {
                std::cerr << "zestorama-scores: --listen wants ADDR:PORT, e.g. 127.0.0.1:47615\n";
                return std::nullopt;
            }
            o.config.host = v->substr(0, colon);
            // The host is kept without its brackets, "[::1]" becoming "::1"; main puts them back
            // when it prints the address.
            if (o.config.host.size() > 2 && o.config.host.front() == '[' && o.config.host.back() == ']') {
                o.config.host = o.config.host.substr(1, o.config.host.size() - 2);
            }
            o.config.port = static_cast<int>(*port);
        } else if (a == "--db") {
            auto v = value();
            if (!v) return std::nullopt;
            o.db = *v;
        } else if (a == "--demo-entries") {
            auto n = number(0, 100000);
            if (!n) return std::nullopt;
            o.demoEntries = static_cast<int>(*n);
        } else if (a == "--threads") {
            auto n = number(1, 256);
            if (!n) return std::nullopt;
            o.config.threads = static_cast<int>(*n);
        } else if (a == "--db-connections") {
            auto n = number(1, 1000);
            if (!n) return std::nullopt;
            o.pg.connections = static_cast<int>(*n);
        } else if (a == "--db-deadline-ms") {
            auto n = number(100, 60000);
            if (!n) return std::nullopt;
            o.pg.deadline = std::chrono::milliseconds(*n);
        } else if (a == "--import-sqlite") {
            auto v = value();
            if (!v) return std::nullopt;
            o.importFrom = *v;
        } else if (a == "--trusted-proxy") {
            auto v = value();
            if (!v) return std::nullopt;
            o.config.trustedProxy = *v;
        } else if (a == "--rate-identifier" || a == "--rate-address") {
            auto n = number(1, 1000000);
            if (!n) return std::nullopt;
            // Both rate options share this branch, so the name picks the rule to replace. The one
            // number fills both of its fields.
            RateRule& r = a == "--rate-identifier" ? o.config.perIdentifier : o.config.perAddress;
            r = RateRule{static_cast<double>(*n), static_cast<double>(*n)};
        } else {
            std::cerr << "zestorama-scores: unknown option " << a << " (see --help)\n";
            return std::nullopt;
        }
    }
    // These checks wait until all arguments are read, so --import-sqlite may stand before or after
    // --db.
    if (o.db.empty()) {
        std::cerr << "zestorama-scores: --db FILE is required (see --help)\n";
        return std::nullopt;
    }
    if (!o.importFrom.empty() && !PgStore::IsConnectionString(o.db)) {
        std::cerr << "zestorama-scores: --import-sqlite wants a postgresql:// URI in --db\n";
        return std::nullopt;
    }
    if (PgStore::IsConnectionString(o.db) && PgStore::HasPassword(o.db)) {
        // Refused before anything is logged or connected: a command line is public.
        std::cerr << "zestorama-scores: --db holds a password; give it through PGPASSFILE or PGPASSWORD\n";
        return std::nullopt;
    }
    return o;
}

// Moves a whole SQLite store into an empty PostgreSQL one, in one transaction.
int Import(const Options& o) {
    // Checked first because a SQLite database is made when missing, and a mistyped path should not
    // end as an import of nothing.
    if (!std::filesystem::exists(o.importFrom)) {
        std::cerr << "zestorama-scores: no such file " << o.importFrom << "\n";
        return 1;
    }
    SqliteStore from(o.importFrom);
    PgOptions pg = o.pg;
    // Connects and brings the schema up to date right here. A failure throws, and main reports it
    // and exits with 1.
    PgStore to(o.db, pg);
    std::string key;
    std::int64_t entries = 0, pictures = 0;
    // Passes each row on to the real sink and counts it on the way. The totals sit outside, behind
    // pointers, because they are printed after this object is gone.
    struct Counter final : BulkSink {
        BulkSink* next = nullptr;
        std::int64_t* entries = nullptr;
        std::int64_t* pictures = nullptr;
        void Entry(const StoredEntry& e) override {
            ++*entries;
            next->Entry(e);
        }
        void Picture(const StoredPicture& p) override {
            ++*pictures;
            next->Picture(p);
        }
    };
    // The key comes with the entries so the public picture names stay the same.
    key = from.StoredPictureKey();
    to.Import(key, [&](BulkSink& sink) {
        // PgStore runs this callback again after a lost connection, so the totals start over.
        // Without that, a loss after 500 of 1000 entries would report 1500.
        entries = pictures = 0;
        Counter c;
        c.next = &sink;
        c.entries = &entries;
        c.pictures = &pictures;
        // The receiving sink throws on an entry that follows a picture, so the export has to hand
        // over the entries first.
        from.Export(c);
    });
    // Reached only after the transaction has committed, so the totals describe rows that are
    // stored.
    std::cout << "imported " << entries << " entries and " << pictures << " pictures" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    auto options = Parse(argc, argv, help);
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (!options) return 2;

    // Stop on SIGINT/SIGTERM: the signals are taken by a thread of ours, never by a handler
    // that would have to stop the server from signal context.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it is set before any are started. Otherwise SIGTERM could
    // reach a thread that does not block it and end the process on the spot.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        if (!options->importFrom.empty()) return Import(*options);
        std::unique_ptr<ScoreStore> stored;
        if (PgStore::IsConnectionString(options->db)) {
            stored = std::make_unique<PgStore>(options->db, options->pg);
        } else {
            stored = std::make_unique<SqliteStore>(options->db);
        }
        ScoreStore& store = *stored;
        // Runs before the service binds, so the first reader already finds the demo players. With
        // the default of 0 it does nothing.
        int added = AddDemoEntries(store, options->demoEntries);
        if (added > 0) std::cerr << "zestorama-scores: added " << added << " demo entries\n";
        ScoreService service(store, options->config);
        // Binding comes before the waiter thread exists, so this early return leaves no thread
        // unjoined.
        if (!service.Bind()) return 1;
        std::string host = options->config.host;
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        // Port() is asked rather than the options because port 0 lets the system choose. std::endl
        // flushes, so a program reading this through a pipe sees the line at once.
        std::cout << "listening on " << host << ':' << service.Port() << std::endl;

        // Shared by the two threads: main sets finished once Run() has returned, the waiter sets
        // signalled once it has taken a signal.
        std::atomic<bool> finished{false}, signalled{false};
        std::thread waiter([&] {
            int sig = 0;
            // Works only because both signals are blocked. One that came earlier, while the store
            // was opening, is still pending and is taken here at once.
            sigwait(&stopSignals, &sig);
            signalled = true;
            // A signal right after binding may come before Run() accepts; Stop() needs that.
            while (!finished && !service.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Skipped when Run() has already ended by itself and the waiter was only woken to be
            // joined.
            if (!finished) service.Stop();
        });
        service.Run();
        // Set before the waiter is woken, so it leaves its loop and does not call Stop(). It also
        // frees a waiter still polling for a Run() that never got going.
        finished = true;
        // Run() also ends when accepting fails; wake the waiter so it can be joined.
        if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
        // The waiter uses service and the flags by reference, so it must end before they go out of
        // scope.
        waiter.join();
    } catch (const std::exception& e) {
        // Failures to open, import or fill the store end up here as one line on standard error and
        // exit code 1.
        std::cerr << "zestorama-scores: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
