#include "server/pg_store.h"

#include <libpq-fe.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zest::scores {

namespace {
std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

// A query's value: text, or raw bytes sent in binary form (for BYTEA).
struct PgStore::Param {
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

class PgStore::Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool Ok() const {
        ExecStatusType s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int Rows() const { return PQntuples(r_); }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }

private:
    PGresult* r_;
};

bool PgStore::IsConnectionString(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

PgStore::PgStore(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names the server, never the password.
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        throw std::runtime_error("cannot connect to PostgreSQL: " + msg);
    }
    try {
        // Several service processes may start at once; one makes the tables at a time.
        Query("SET client_min_messages = warning", {});  // no notes about tables already there
        Query("SELECT pg_advisory_lock(4761501)", {});
        for (const char* sql : {
                 "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BYTEA NOT NULL)",
                 "CREATE TABLE IF NOT EXISTS entries (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE,"
                 " name TEXT NOT NULL, score BIGINT NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL,"
                 " reached BIGINT NOT NULL, updated BIGINT NOT NULL)",
                 "CREATE SEQUENCE IF NOT EXISTS entries_reached",
                 "CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (score DESC, reached ASC)",
                 "CREATE TABLE IF NOT EXISTS pictures (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE,"
                 " jpeg BYTEA NOT NULL, updated BIGINT NOT NULL)",
             }) {
            Query(sql, {});
        }
        Query("SELECT pg_advisory_unlock(4761501)", {});
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
}

PgStore::~PgStore() { PQfinish(conn_); }

PgStore::Result PgStore::Query(const char* sql, std::initializer_list<Param> params, bool binaryResult) {
    // A dropped connection is tried once more after a reset, so a restarted server is picked up.
    for (int attempt = 0;; ++attempt) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        Result r(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), binaryResult ? 1 : 0));
        if (r.Ok()) return r;
        if (attempt == 0 && PQstatus(conn_) == CONNECTION_BAD) {
            PQreset(conn_);
            continue;
        }
        std::string msg = PQerrorMessage(conn_);
        while (!msg.empty() && msg.back() == '\n') msg.pop_back();
        throw std::runtime_error("postgres: " + msg);
    }
}

std::string PgStore::PictureKey(const std::string& fresh) {
    std::lock_guard lock(mutex_);
    Query("INSERT INTO meta (key, value) VALUES ('picture_key', $1) ON CONFLICT (key) DO NOTHING",
          {Param::Bytes(fresh)});
    Result r = Query("SELECT value FROM meta WHERE key = 'picture_key'", {}, true);
    if (r.Rows() != 1) throw std::runtime_error("picture key missing");
    return r.Text(0, 0);
}

void PgStore::Post(const EntryUpdate& e) {
    std::lock_guard lock(mutex_);
    Query(
        "INSERT INTO entries (id, public_name, name, score, weapon, avatar, reached, updated)"
        " VALUES ($1, $2, $3, $4, $5, $6, nextval('entries_reached'), $7)"
        " ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, score = EXCLUDED.score,"
        " weapon = EXCLUDED.weapon, avatar = EXCLUDED.avatar, updated = EXCLUDED.updated,"
        " reached = CASE WHEN entries.score = EXCLUDED.score THEN entries.reached ELSE EXCLUDED.reached END",
        {e.id, e.publicName, e.name, e.score, std::int64_t{e.weapon}, std::int64_t{e.avatar}, NowSeconds()});
}

std::vector<PageRow> PgStore::Page(const Band& band, int limit) {
    static const char* const kSql[4] = {
        "SELECT name, score, weapon, avatar, public_name FROM entries"
        " ORDER BY score DESC, reached ASC LIMIT $1",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score >= $2"
        " ORDER BY score DESC, reached ASC LIMIT $1",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score < $2"
        " ORDER BY score DESC, reached ASC LIMIT $1",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score >= $2 AND score < $3"
        " ORDER BY score DESC, reached ASC LIMIT $1",
    };
    std::lock_guard lock(mutex_);
    const std::int64_t rows = limit;
    Result r = band.minScore && band.maxScore ? Query(kSql[3], {rows, *band.minScore, *band.maxScore})
               : band.minScore                ? Query(kSql[1], {rows, *band.minScore})
               : band.maxScore                ? Query(kSql[2], {rows, *band.maxScore})
                                              : Query(kSql[0], {rows});
    std::vector<PageRow> out;
    for (int i = 0; i < r.Rows(); ++i) {
        PageRow row{
            0, r.Text(i, 0), r.Int(i, 1), static_cast<int>(r.Int(i, 2)), static_cast<int>(r.Int(i, 3)), r.Text(i, 4)};
        // As in the SQLite store: one count for the first row, the rest follow from the page.
        if (out.empty()) {
            row.rank = Query("SELECT COUNT(*) FROM entries WHERE score > $1", {row.score}).Int(0, 0) + 1;
        } else if (row.score == out.back().score) {
            row.rank = out.back().rank;
        } else {
            row.rank = out.front().rank + static_cast<std::int64_t>(out.size());
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::optional<OwnEntry> PgStore::Own(const std::string& id) {
    std::lock_guard lock(mutex_);
    Result r = Query(
        "SELECT name, score, avatar, (SELECT COUNT(*) FROM entries h WHERE h.score > e.score) + 1"
        " FROM entries e WHERE id = $1",
        {id});
    if (r.Rows() == 0) return std::nullopt;
    return OwnEntry{r.Text(0, 0), r.Int(0, 1), r.Int(0, 3), static_cast<int>(r.Int(0, 2))};
}

void PgStore::PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) {
    std::lock_guard lock(mutex_);
    Query(
        "INSERT INTO pictures (id, public_name, jpeg, updated) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (id) DO UPDATE SET jpeg = EXCLUDED.jpeg, updated = EXCLUDED.updated",
        {id, publicName, Param::Bytes(jpeg), NowSeconds()});
}

std::optional<std::string> PgStore::Picture(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (const char* sql :
         {"SELECT jpeg FROM pictures WHERE public_name = $1", "SELECT jpeg FROM pictures WHERE id = $1"}) {
        Result r = Query(sql, {name}, true);
        if (r.Rows() > 0) return r.Text(0, 0);
    }
    return std::nullopt;
}

std::int64_t PgStore::EntryCount() {
    std::lock_guard lock(mutex_);
    return Query("SELECT COUNT(*) FROM entries", {}).Int(0, 0);
}

std::vector<std::string> PgStore::TableNames() {
    std::lock_guard lock(mutex_);
    Result r = Query(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
        " ORDER BY table_name",
        {});
    std::vector<std::string> names;
    for (int i = 0; i < r.Rows(); ++i) names.push_back(r.Text(i, 0));
    return names;
}

}  // namespace zest::scores
