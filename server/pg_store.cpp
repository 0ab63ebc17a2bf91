#include "server/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zest::scores {

namespace {

using Clock = std::chrono::steady_clock;

// The database's clock, the same readings the SQLite store keeps: microseconds and seconds.
#define ZEST_NOW_US "(extract(epoch from clock_timestamp()) * 1000000)::bigint"
#define ZEST_NOW_S "extract(epoch from clock_timestamp())::bigint"

// Held while the schema changes, so two processes starting together take turns.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4761501)";

struct Migration {
    int version;
    const char* sql;
};
// The schema, one numbered step at a time; each runs once, in the transaction that records it.
// Never edit a step that has shipped: add the next one.
constexpr Migration kMigrations[] = {
    {1,
     "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BYTEA NOT NULL);"
     "CREATE TABLE IF NOT EXISTS entries (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE,"
     " name TEXT NOT NULL, score BIGINT NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL,"
     " reached BIGINT NOT NULL, updated BIGINT NOT NULL);"
     "CREATE SEQUENCE IF NOT EXISTS entries_reached;"
     "CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (score DESC, reached ASC);"
     "CREATE TABLE IF NOT EXISTS pictures (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE,"
     " jpeg BYTEA NOT NULL, updated BIGINT NOT NULL);"},
    // Entries get a number in the order they were first made (the last tie-break of the page
    // order) and the per-score counts the ranks are read from. The first version's `reached` came
    // from a sequence; its values are far below any clock reading, so old entries keep their
    // order and stay ahead of anyone who reaches the same score later.
    {2,
     "ALTER TABLE entries ADD COLUMN no BIGINT;"
     "WITH o AS (SELECT id, row_number() OVER (ORDER BY reached, id) AS r FROM entries)"
     " UPDATE entries e SET no = o.r FROM o WHERE e.id = o.id;"
     "CREATE SEQUENCE entries_no OWNED BY entries.no;"
     "SELECT setval('entries_no', COALESCE((SELECT MAX(no) FROM entries), 0) + 1, false);"
     "ALTER TABLE entries ALTER COLUMN no SET DEFAULT nextval('entries_no'), ALTER COLUMN no SET NOT NULL;"
     "CREATE UNIQUE INDEX entries_no_key ON entries (no);"
     "DROP INDEX entries_by_rank;"
     "CREATE INDEX entries_in_order ON entries (score DESC, reached, no);"
     "DROP SEQUENCE entries_reached;"
     "CREATE TABLE score_counts (score BIGINT PRIMARY KEY, n BIGINT NOT NULL);"
     "INSERT INTO score_counts (score, n) SELECT score, COUNT(*) FROM entries GROUP BY score;"},
};

// The connection went away (server stopped, network cut): the work may be tried again.
class ConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libpq's messages run over several lines (a hint after a tab); a log takes one line each.
std::string Trimmed(std::string msg) {
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    std::string out;
    for (char c : msg) {
        if (c == '\n' || c == '\t' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The server broke a deadlock by failing this transaction; running it again is right.
class Deadlock : public ConnectionLost {
public:
    using ConnectionLost::ConnectionLost;
};

// A query's value: text, or raw bytes sent in binary form (for BYTEA).
struct Param {
    Param(const std::string& s) : value(s) {}
    Param(std::int64_t v) : value(std::to_string(v)) {}
    static Param Bytes(const std::string& b) {
        Param p(b);
        p.binary = true;
        return p;
    }
    std::string value;
    bool binary = false;
};

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    PGresult* raw() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Touched() const {
        const char* n = PQcmdTuples(r_);
        return n && *n ? std::stoll(n) : 0;
    }

private:
    PGresult* r_;
};

}  // namespace

// One pooled connection lent to one piece of work.
class PgStore::Session {
public:
    explicit Session(PGconn* c) : c_(c) {}

    Result Query(const char* sql, std::initializer_list<Param> params = {}, bool binaryResult = false) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        Result r(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), binaryResult ? 1 : 0));
        Check(r);
        return r;
    }
    // Statements without parameters, several at once allowed.
    void Exec(const char* sql) {
        Result r(PQexec(c_, sql));
        Check(r);
    }

    void Put(const std::string& line) {
        if (PQputCopyData(c_, line.data(), static_cast<int>(line.size())) != 1) Lost();
    }

    PGconn* raw() { return c_; }

private:
    [[noreturn]] void Lost() { throw ConnectionLost("postgres: " + Trimmed(PQerrorMessage(c_))); }
    void Check(const Result& r) {
        PGresult* raw = r.raw();
        ExecStatusType s = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return;
        if (PQstatus(c_) == CONNECTION_BAD) Lost();
        const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        if (code == "40P01") throw Deadlock("postgres: " + Trimmed(PQerrorMessage(c_)));
        // A serialization failure is retried too; 57P01..57P03: the server is shutting down or
        // starting up, and the connection is done for.
        if (code == "40001" || code.rfind("57P0", 0) == 0) {
            throw ConnectionLost("postgres: " + Trimmed(PQerrorMessage(c_)));
        }
        throw std::runtime_error("postgres: " + Trimmed(PQerrorMessage(c_)));
    }
    PGconn* c_;
};

// A bounded set of connections, made when first needed. When making one fails, the next
// attempt waits a pause that doubles up to a bound; requests meanwhile fail at once, so while
// the server is down every request gets its empty reply quickly and the server is not hammered.
class PgStore::Pool {
public:
    Pool(std::string conninfo, const PgOptions& o) : conninfo_(std::move(conninfo)), o_(o) {}
    ~Pool() {
        for (PGconn* c : idle_) PQfinish(c);
    }

    PGconn* Acquire(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                PGconn* c = idle_.back();
                idle_.pop_back();
                return c;
            }
            if (open_ < o_.connections) {
                if (Clock::now() < nextConnect_) throw StoreUnavailable("database unavailable: " + lastError_);
                ++open_;
                lock.unlock();
                std::string error;
                PGconn* c = Connect(deadline, error);
                lock.lock();
                if (c) {
                    pause_ = std::chrono::milliseconds(0);
                    return c;
                }
                --open_;
                pause_ = std::clamp(pause_ * 2, o_.firstRetryPause, o_.longestRetryPause);
                nextConnect_ = Clock::now() + pause_;
                lastError_ = error;
                cond_.notify_all();
                throw StoreUnavailable("database unavailable: " + error);
            }
            if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) {
                throw StoreUnavailable("database busy: no free connection in time");
            }
        }
    }

    void Release(PGconn* c, bool reusable) {
        std::lock_guard lock(mutex_);
        if (reusable && PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
            idle_.push_back(c);
        } else {
            PQfinish(c);
            --open_;
        }
        cond_.notify_one();
    }

    // After one lost connection the idle ones are most likely gone as well (a restarted server).
    void DropIdle() {
        std::lock_guard lock(mutex_);
        for (PGconn* c : idle_) PQfinish(c);
        open_ -= static_cast<int>(idle_.size());
        idle_.clear();
        cond_.notify_all();
    }

private:
    // Connects without blocking past the deadline, then sets the session up.
    PGconn* Connect(Clock::time_point deadline, std::string& error) {
        const char* keys[] = {"dbname", nullptr};
        const char* values[] = {conninfo_.c_str(), nullptr};
        PGconn* c = PQconnectStartParams(keys, values, 1);
        if (!c) {
            error = "out of memory";
            return nullptr;
        }
        PostgresPollingStatusType st = PGRES_POLLING_WRITING;
        while (PQstatus(c) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{PQsocket(c), static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
                error = "connecting took too long";
                PQfinish(c);
                return nullptr;
            }
            st = PQconnectPoll(c);
        }
        if (PQstatus(c) != CONNECTION_OK) {
            // libpq's message names the server, never the password.
            error = Trimmed(PQerrorMessage(c));
            PQfinish(c);
            return nullptr;
        }
        // Server notices (such as the warning sent to every session at a shutdown) would go to
        // standard error unformatted; the failures that matter reach the log as errors.
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);
        // "Done" only once the commit is on disk, whatever the server's default; and no
        // statement may outlive the request that waits for it.
        std::string setup = "SET synchronous_commit = on; SET client_min_messages = warning; SET statement_timeout = " +
                            std::to_string(o_.deadline.count());
        PGresult* r = PQexec(c, setup.c_str());
        bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) error = Trimmed(PQerrorMessage(c));
        PQclear(r);
        if (!ok) {
            PQfinish(c);
            return nullptr;
        }
        return c;
    }

    std::string conninfo_;
    PgOptions o_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<PGconn*> idle_;
    int open_ = 0;
    Clock::time_point nextConnect_{};
    std::chrono::milliseconds pause_{0};
    std::string lastError_;
};

bool PgStore::IsConnectionString(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

bool PgStore::HasPassword(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    PQfreemem(err);
    if (!opts) return false;
    bool has = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (std::string(o->keyword) == "password" && o->val && *o->val) has = true;
    }
    PQconninfoFree(opts);
    return has;
}

PgStore::PgStore(const std::string& conninfo, PgOptions options) : options_(options) {
    if (HasPassword(conninfo)) {
        throw std::runtime_error(
            "the database address holds a password; give it through PGPASSFILE or PGPASSWORD instead");
    }
    options_.connections = std::max(1, options_.connections);
    pool_ = std::make_unique<Pool>(conninfo, options_);
    try {
        Migrate();
    } catch (const StoreUnavailable& e) {
        throw std::runtime_error(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
}

PgStore::~PgStore() = default;

void PgStore::Run(const std::function<void(Session&)>& work, std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        PGconn* c = pool_->Acquire(end);
        Session s(c);
        try {
            work(s);
            pool_->Release(c, true);
            return;
        } catch (const ConnectionLost& e) {
            if (dynamic_cast<const Deadlock*>(&e)) ++deadlocks_;
            if (PQtransactionStatus(c) == PQTRANS_INERROR || PQtransactionStatus(c) == PQTRANS_INTRANS) {
                PQclear(PQexec(c, "ROLLBACK"));
            }
            bool gone = PQstatus(c) == CONNECTION_BAD;
            pool_->Release(c, !gone);
            if (gone) pool_->DropIdle();
            if (Clock::now() >= end) throw StoreUnavailable(std::string("database unavailable: ") + e.what());
        } catch (...) {
            if (PQtransactionStatus(c) != PQTRANS_IDLE) PQclear(PQexec(c, "ROLLBACK"));
            pool_->Release(c, true);
            throw;
        }
    }
}

void PgStore::Migrate() {
    Run(
        [](Session& s) {
            for (const Migration& m : kMigrations) {
                s.Exec("BEGIN");
                s.Exec(kSchemaLock);
                s.Exec(
                    "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
                    " applied TIMESTAMPTZ NOT NULL DEFAULT now())");
                if (s.Query("SELECT 1 FROM schema_migrations WHERE version = $1", {std::int64_t{m.version}}).Rows() ==
                    0) {
                    s.Exec("SET LOCAL statement_timeout = 0");  // a large table takes its time
                    s.Exec(m.sql);
                    s.Query("INSERT INTO schema_migrations (version) VALUES ($1)", {std::int64_t{m.version}});
                }
                s.Exec("COMMIT");
            }
        },
        std::chrono::milliseconds(std::max<std::int64_t>(options_.deadline.count(), 30000)));
}

std::string PgStore::PictureKey(const std::string& fresh) {
    std::string key;
    Run([&](Session& s) {
        s.Query("INSERT INTO meta (key, value) VALUES ('picture_key', $1) ON CONFLICT (key) DO NOTHING",
                {Param::Bytes(fresh)});
        Result r = s.Query("SELECT value FROM meta WHERE key = 'picture_key'", {}, true);
        if (r.Rows() != 1) throw std::runtime_error("picture key missing");
        key = r.Text(0, 0);
    });
    return key;
}

namespace {
void AddCount(PgStore::Session& s, std::int64_t score, std::int64_t delta) {
    s.Query(
        "INSERT INTO score_counts (score, n) VALUES ($1, $2)"
        " ON CONFLICT (score) DO UPDATE SET n = score_counts.n + EXCLUDED.n",
        {score, delta});
}
}  // namespace

void PgStore::Post(const EntryUpdate& e) {
    // Safe to run again after a lost connection, even one lost during COMMIT: the same post a
    // second time changes nothing more.
    Run([&](Session& s) {
        // The game posts its entry on every refresh, mostly unchanged: that needs no write and
        // no wait for the disk. What is read is committed, so "Done" still holds.
        if (s.Query("SELECT 1 FROM entries WHERE id = $1 AND name = $2 AND score = $3 AND weapon = $4 AND avatar = $5",
                    {e.id, e.name, e.score, std::int64_t{e.weapon}, std::int64_t{e.avatar}})
                .Rows() == 1) {
            return;
        }
        s.Exec("BEGIN");
        // The entry's row lock first, then the count rows: two posts of one player queue here.
        Result old = s.Query("SELECT score FROM entries WHERE id = $1 FOR UPDATE", {e.id});
        std::optional<std::int64_t> before;
        if (old.Rows() == 1) before = old.Int(0, 0);
        if (!before) {
            Result made = s.Query(
                "INSERT INTO entries (id, public_name, name, score, weapon, avatar, reached, updated)"
                " VALUES ($1, $2, $3, $4, $5, $6, " ZEST_NOW_US ", " ZEST_NOW_S ") ON CONFLICT (id) DO NOTHING",
                {e.id, e.publicName, e.name, e.score, std::int64_t{e.weapon}, std::int64_t{e.avatar}});
            // Another process made the same player a moment ago: start over and update it.
            if (made.Touched() == 0) throw ConnectionLost("entry made concurrently");
        } else {
            s.Query("UPDATE entries SET name = $2, score = $3, weapon = $4, avatar = $5, updated = " ZEST_NOW_S
                    ", reached = CASE WHEN score = $3 THEN reached ELSE " ZEST_NOW_US " END WHERE id = $1",
                    {e.id, e.name, e.score, std::int64_t{e.weapon}, std::int64_t{e.avatar}});
        }
        if (before != e.score) {
            // Lower score first in every transaction, so two opposite moves cannot deadlock.
            if (before && *before < e.score) AddCount(s, *before, -1);
            AddCount(s, e.score, 1);
            if (before && *before > e.score) AddCount(s, *before, -1);
        }
        s.Exec("COMMIT");
    });
}

std::vector<PageRow> PgStore::Page(const Band& band, int limit) {
    // One statement, so the rows and the count above them are the same moment of the board; the
    // count is taken once, for the page's top score.
#define ZEST_PAGE(where)                                                                          \
    "WITH p AS (SELECT name, score, weapon, avatar, public_name, reached, no FROM entries " where \
    " ORDER BY score DESC, reached, no LIMIT $1)"                                                 \
    " SELECT name, score, weapon, avatar, public_name,"                                           \
    " (SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE score > (SELECT MAX(score) FROM p))"    \
    " FROM p ORDER BY score DESC, reached, no"
    static const char* const kSql[4] = {
        ZEST_PAGE(""),
        ZEST_PAGE("WHERE score >= $2"),
        ZEST_PAGE("WHERE score < $2"),
        ZEST_PAGE("WHERE score >= $2 AND score < $3"),
    };
#undef ZEST_PAGE
    std::vector<PageRow> out;
    Run([&](Session& s) {
        const std::int64_t rows = limit;
        Result r = band.minScore && band.maxScore ? s.Query(kSql[3], {rows, *band.minScore, *band.maxScore})
                   : band.minScore                ? s.Query(kSql[1], {rows, *band.minScore})
                   : band.maxScore                ? s.Query(kSql[2], {rows, *band.maxScore})
                                                  : s.Query(kSql[0], {rows});
        out.clear();
        for (int i = 0; i < r.Rows(); ++i) {
            out.push_back({0, r.Text(i, 0), r.Int(i, 1), static_cast<int>(r.Int(i, 2)), static_cast<int>(r.Int(i, 3)),
                           r.Text(i, 4)});
        }
        if (!out.empty()) RankPage(out, r.Int(0, 5) + 1);
    });
    return out;
}

std::optional<OwnEntry> PgStore::Own(const std::string& id) {
    std::optional<OwnEntry> own;
    Run([&](Session& s) {
        Result r = s.Query(
            "SELECT name, score, avatar,"
            " (SELECT COALESCE(SUM(n), 0) FROM score_counts c WHERE c.score > e.score) + 1"
            " FROM entries e WHERE id = $1",
            {id});
        own.reset();
        if (r.Rows() == 1) own = OwnEntry{r.Text(0, 0), r.Int(0, 1), r.Int(0, 3), static_cast<int>(r.Int(0, 2))};
    });
    return own;
}

void PgStore::PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) {
    Run([&](Session& s) {
        // The same picture again (the game uploads on every refresh) is left as it is.
        if (s.Query("SELECT 1 FROM pictures WHERE id = $1 AND jpeg = $2", {id, Param::Bytes(jpeg)}).Rows() == 1) return;
        s.Query("INSERT INTO pictures (id, public_name, jpeg, updated) VALUES ($1, $2, $3, " ZEST_NOW_S
                ")"
                " ON CONFLICT (id) DO UPDATE SET jpeg = EXCLUDED.jpeg, updated = EXCLUDED.updated",
                {id, publicName, Param::Bytes(jpeg)});
    });
}

std::optional<std::string> PgStore::Picture(const std::string& name) {
    std::optional<std::string> jpeg;
    Run([&](Session& s) {
        jpeg.reset();
        for (const char* sql :
             {"SELECT jpeg FROM pictures WHERE public_name = $1", "SELECT jpeg FROM pictures WHERE id = $1"}) {
            Result r = s.Query(sql, {name}, true);
            if (r.Rows() > 0) {
                jpeg = r.Text(0, 0);
                return;
            }
        }
    });
    return jpeg;
}

std::int64_t PgStore::EntryCount() {
    std::int64_t n = 0;
    Run([&](Session& s) { n = s.Query("SELECT COALESCE(SUM(n), 0) FROM score_counts").Int(0, 0); });
    return n;
}

namespace {
// A field of COPY's text format.
std::string CopyText(const std::string& v) {
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}
std::string CopyBytes(const std::string& v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "\\\\x";
    out.reserve(3 + v.size() * 2);
    for (unsigned char c : v) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}
}  // namespace

void PgStore::Import(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) {
    // Bulk rows go in through COPY, entries first; the pictures' COPY starts with the first
    // picture. The counts are made from the entries at the end, in the same transaction.
    Run(
        [&](Session& s) {
            s.Exec("BEGIN");
            s.Exec("SET LOCAL statement_timeout = 0");
            s.Exec("LOCK TABLE entries, pictures, score_counts IN EXCLUSIVE MODE");
            if (s.Query("SELECT (SELECT COUNT(*) FROM entries) + (SELECT COUNT(*) FROM pictures)").Int(0, 0) != 0) {
                throw std::runtime_error("the target store already holds entries or pictures");
            }
            if (!pictureKey.empty()) {
                s.Query(
                    "INSERT INTO meta (key, value) VALUES ('picture_key', $1)"
                    " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                    {Param::Bytes(pictureKey)});
            }
            class Sink final : public BulkSink {
            public:
                explicit Sink(Session& s) : s_(s) {}
                void Entry(const StoredEntry& se) override {
                    if (stage_ == 0)
                        Begin(
                            1,
                            "COPY entries (id, public_name, name, score, weapon, avatar, reached, updated) FROM STDIN");
                    if (stage_ != 1) throw std::runtime_error("entries must come before pictures");
                    const EntryUpdate& e = se.entry;
                    s_.Put(CopyText(e.id) + '\t' + CopyText(e.publicName) + '\t' + CopyText(e.name) + '\t' +
                           std::to_string(e.score) + '\t' + std::to_string(e.weapon) + '\t' + std::to_string(e.avatar) +
                           '\t' + std::to_string(se.reached) + '\t' + std::to_string(se.updated) + '\n');
                }
                void Picture(const StoredPicture& p) override {
                    if (stage_ != 2) Begin(2, "COPY pictures (id, public_name, jpeg, updated) FROM STDIN");
                    s_.Put(CopyText(p.id) + '\t' + CopyText(p.publicName) + '\t' + CopyBytes(p.jpeg) + '\t' +
                           std::to_string(p.updated) + '\n');
                }
                void Finish() { End(); }

            private:
                // COPY runs as one statement whose rows come afterwards; it is ended before the next.
                void Begin(int stage, const char* sql) {
                    End();
                    stage_ = stage;
                    PGconn* c = s_.raw();
                    PGresult* r = PQexec(c, sql);
                    bool ok = r && PQresultStatus(r) == PGRES_COPY_IN;
                    PQclear(r);
                    if (!ok) {
                        if (PQstatus(c) == CONNECTION_BAD) throw ConnectionLost("postgres: connection lost");
                        throw std::runtime_error("postgres: " + Trimmed(PQerrorMessage(c)));
                    }
                    open_ = true;
                }
                void End() {
                    if (!open_) return;
                    open_ = false;
                    PGconn* c = s_.raw();
                    if (PQputCopyEnd(c, nullptr) != 1) throw ConnectionLost("postgres: connection lost");
                    std::string error;
                    while (PGresult* r = PQgetResult(c)) {
                        if (PQresultStatus(r) != PGRES_COMMAND_OK) error = Trimmed(PQerrorMessage(c));
                        PQclear(r);
                    }
                    if (!error.empty()) {
                        if (PQstatus(c) == CONNECTION_BAD) throw ConnectionLost("postgres: " + error);
                        throw std::runtime_error("postgres: " + error);
                    }
                }
                Session& s_;
                int stage_ = 0;
                bool open_ = false;
            } sink(s);
            feed(sink);
            sink.Finish();
            s.Exec(
                "DELETE FROM score_counts;"
                "INSERT INTO score_counts (score, n) SELECT score, COUNT(*) FROM entries GROUP BY score;"
                "ANALYZE entries; ANALYZE score_counts;");
            s.Exec("COMMIT");
        },
        std::chrono::hours(24));
}

std::string PgStore::Export(BulkSink& sink) {
    std::string key;
    Run(
        [&](Session& s) {
            s.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            s.Exec("SET LOCAL statement_timeout = 0");
            Result e = s.Query(
                "SELECT id, public_name, name, score, weapon, avatar, reached, updated FROM entries ORDER BY no");
            for (int i = 0; i < e.Rows(); ++i) {
                StoredEntry se;
                se.entry = {e.Text(i, 0),
                            e.Text(i, 1),
                            e.Text(i, 2),
                            e.Int(i, 3),
                            static_cast<int>(e.Int(i, 4)),
                            static_cast<int>(e.Int(i, 5))};
                se.reached = e.Int(i, 6);
                se.updated = e.Int(i, 7);
                sink.Entry(se);
            }
            Result ids = s.Query("SELECT id, public_name, updated FROM pictures ORDER BY id");
            for (int i = 0; i < ids.Rows(); ++i) {
                Result j = s.Query("SELECT jpeg FROM pictures WHERE id = $1", {ids.Text(i, 0)}, true);
                sink.Picture({ids.Text(i, 0), ids.Text(i, 1), j.Text(0, 0), ids.Int(i, 2)});
            }
            Result k = s.Query("SELECT value FROM meta WHERE key = 'picture_key'", {}, true);
            key = k.Rows() == 1 ? k.Text(0, 0) : std::string();
            s.Exec("COMMIT");
        },
        std::chrono::hours(24));
    return key;
}

bool PgStore::CountsMatchEntries() {
    bool match = false;
    Run(
        [&](Session& s) {
            s.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            s.Exec("SET LOCAL statement_timeout = 0");
            match = s.Query(
                         "SELECT COUNT(*) FROM (SELECT score, COUNT(*) AS n FROM entries GROUP BY score) e"
                         " FULL JOIN (SELECT score, n FROM score_counts WHERE n <> 0) c USING (score)"
                         " WHERE e.n IS DISTINCT FROM c.n")
                        .Int(0, 0) == 0;
            s.Exec("COMMIT");
        },
        std::chrono::minutes(10));
    return match;
}

std::vector<std::string> PgStore::TableNames() {
    std::vector<std::string> names;
    Run([&](Session& s) {
        Result r = s.Query(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
            " ORDER BY table_name");
        names.clear();
        for (int i = 0; i < r.Rows(); ++i) names.push_back(r.Text(i, 0));
    });
    return names;
}

std::vector<int> PgStore::AppliedMigrations() {
    std::vector<int> out;
    Run([&](Session& s) {
        Result r = s.Query("SELECT version FROM schema_migrations ORDER BY version");
        out.clear();
        for (int i = 0; i < r.Rows(); ++i) out.push_back(static_cast<int>(r.Int(i, 0)));
    });
    return out;
}

}  // namespace zest::scores
