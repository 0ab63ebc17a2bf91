#include "server/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zest::scores {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// A prepared statement that finalizes itself; binds by position, from 1.
class SqliteStore::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, const std::string& text) {
        Check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int i, const std::string& bytes) {
        Check(sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int i, std::int64_t v) {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    // True while a row is there to read.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(db_, "step");
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::string Blob(int col) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) Fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

SqliteStore::SqliteStore(const std::string& path) {
    // The file holds the picture key and every player's identifier: only its owner may read it.
    // SQLite gives its journal files the main file's permissions, so making that one is enough.
    if (path != ":memory:") {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
        Exec("PRAGMA cache_size=-4096");  // 4 MiB of page cache at most
        Exec(
            "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
            "CREATE TABLE IF NOT EXISTS entries ("
            " id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
            " score INTEGER NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL,"
            " reached INTEGER NOT NULL, updated INTEGER NOT NULL);"
            "CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (score DESC, reached ASC);"
            "CREATE INDEX IF NOT EXISTS entries_by_reached ON entries (reached);"
            "CREATE TABLE IF NOT EXISTS pictures ("
            " id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, jpeg BLOB NOT NULL,"
            " updated INTEGER NOT NULL);");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

void SqliteStore::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("sqlite: " + msg);
    }
}

std::string SqliteStore::PictureKey(const std::string& fresh) {
    std::lock_guard lock(mutex_);
    Statement(db_, "INSERT OR IGNORE INTO meta (key, value) VALUES ('picture_key', ?1)").BindBlob(1, fresh).Step();
    Statement read(db_, "SELECT value FROM meta WHERE key = 'picture_key'");
    if (!read.Step()) throw std::runtime_error("picture key missing");
    return read.Blob(0);
}

void SqliteStore::Post(const EntryUpdate& e) {
    std::lock_guard lock(mutex_);
    // `reached` is a counter rather than a clock so two posts in the same instant still have an
    // order. UPDATE reads the old row on the right-hand side, so the score comparison sees the
    // score before this post.
    Statement(db_,
              "INSERT INTO entries (id, public_name, name, score, weapon, avatar, reached, updated)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT COALESCE(MAX(reached), 0) + 1 FROM entries), ?7)"
              " ON CONFLICT (id) DO UPDATE SET name = excluded.name, score = excluded.score,"
              " weapon = excluded.weapon, avatar = excluded.avatar, updated = excluded.updated,"
              " reached = CASE WHEN entries.score = excluded.score THEN entries.reached"
              "                ELSE excluded.reached END")
        .Bind(1, e.id)
        .Bind(2, e.publicName)
        .Bind(3, e.name)
        .Bind(4, e.score)
        .Bind(5, std::int64_t{e.weapon})
        .Bind(6, std::int64_t{e.avatar})
        .Bind(7, NowSeconds())
        .Step();
}

std::vector<PageRow> SqliteStore::Page(const Band& band, int limit) {
    // One fixed statement per combination of bounds, so each can use the ranking index; only
    // values are bound, never spliced in.
    static const char* const kSql[4] = {
        "SELECT name, score, weapon, avatar, public_name FROM entries"
        " ORDER BY score DESC, reached ASC LIMIT ?3",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score >= ?1"
        " ORDER BY score DESC, reached ASC LIMIT ?3",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score < ?2"
        " ORDER BY score DESC, reached ASC LIMIT ?3",
        "SELECT name, score, weapon, avatar, public_name FROM entries WHERE score >= ?1 AND score < ?2"
        " ORDER BY score DESC, reached ASC LIMIT ?3",
    };
    int which = (band.minScore ? 1 : 0) + (band.maxScore ? 2 : 0);
    std::lock_guard lock(mutex_);
    Statement rows(db_, kSql[which]);
    if (band.minScore) rows.Bind(1, *band.minScore);
    if (band.maxScore) rows.Bind(2, *band.maxScore);
    rows.Bind(3, std::int64_t{limit});
    Statement higher(db_, "SELECT COUNT(*) FROM entries WHERE score > ?1");
    std::vector<PageRow> out;
    while (rows.Step()) {
        PageRow r;
        r.name = rows.Text(0);
        r.score = rows.Int(1);
        r.weapon = static_cast<int>(rows.Int(2));
        r.avatar = static_cast<int>(rows.Int(3));
        r.publicName = rows.Text(4);
        // A band is one stretch of the whole board in rank order, so only the first row needs a
        // count: everyone above a later row is either above the first row or earlier on this page.
        if (out.empty()) {
            higher.Bind(1, r.score);
            higher.Step();
            r.rank = higher.Int(0) + 1;
        } else if (r.score == out.back().score) {
            r.rank = out.back().rank;
        } else {
            r.rank = out.front().rank + static_cast<std::int64_t>(out.size());
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<OwnEntry> SqliteStore::Own(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement q(db_,
                "SELECT name, score, avatar, (SELECT COUNT(*) FROM entries h WHERE h.score > e.score) + 1"
                " FROM entries e WHERE id = ?1");
    q.Bind(1, id);
    if (!q.Step()) return std::nullopt;
    return OwnEntry{q.Text(0), q.Int(1), q.Int(3), static_cast<int>(q.Int(2))};
}

void SqliteStore::PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) {
    std::lock_guard lock(mutex_);
    Statement(db_,
              "INSERT INTO pictures (id, public_name, jpeg, updated) VALUES (?1, ?2, ?3, ?4)"
              " ON CONFLICT (id) DO UPDATE SET jpeg = excluded.jpeg, updated = excluded.updated")
        .Bind(1, id)
        .Bind(2, publicName)
        .BindBlob(3, jpeg)
        .Bind(4, NowSeconds())
        .Step();
}

std::optional<std::string> SqliteStore::Picture(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (const char* sql :
         {"SELECT jpeg FROM pictures WHERE public_name = ?1", "SELECT jpeg FROM pictures WHERE id = ?1"}) {
        Statement q(db_, sql);
        q.Bind(1, name);
        if (q.Step()) return q.Blob(0);
    }
    return std::nullopt;
}

std::int64_t SqliteStore::EntryCount() {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT COUNT(*) FROM entries");
    q.Step();
    return q.Int(0);
}

std::vector<std::string> SqliteStore::TableNames() {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::vector<std::string> names;
    while (q.Step()) names.push_back(q.Text(0));
    return names;
}

}  // namespace zest::scores
