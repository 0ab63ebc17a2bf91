#include "server/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace zest::scores {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// The database's clock, as the PostgreSQL store keeps it: microseconds and seconds since 1970.
// SQLite's clock moves in milliseconds, so a reading is taken one past the latest moment already
// kept: two changes in the same millisecond still come in the order they were made.
#define ZEST_NOW_US                                                        \
    "MAX(CAST((julianday('now') - 2440587.5) * 86400000000.0 AS INTEGER)," \
    " (SELECT COALESCE(MAX(reached), 0) + 1 FROM entries))"
#define ZEST_NOW_S "CAST((julianday('now') - 2440587.5) * 86400.0 AS INTEGER)"

// The schema, one numbered step at a time; each runs once, in the transaction that records it.
// Never edit a step that has shipped: add the next one.
struct Migration {
    int version;
    const char* sql;
};
constexpr Migration kMigrations[] = {
    {1,
     "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
     "CREATE TABLE IF NOT EXISTS entries ("
     " id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
     " score INTEGER NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL,"
     " reached INTEGER NOT NULL, updated INTEGER NOT NULL);"
     "CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (score DESC, reached ASC);"
     "CREATE INDEX IF NOT EXISTS entries_by_reached ON entries (reached);"
     "CREATE TABLE IF NOT EXISTS pictures ("
     " id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, jpeg BLOB NOT NULL,"
     " updated INTEGER NOT NULL);"},
    // Entries get a number in the order they were first made (the last tie-break of the page
    // order) and the per-score counts the ranks are read from. The first version's `reached` was
    // a counter; its values are far below any clock reading, so old entries keep their order
    // and stay ahead of anyone who reaches the same score later.
    {2,
     "CREATE TABLE entries_v2 ("
     " no INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, public_name TEXT NOT NULL UNIQUE,"
     " name TEXT NOT NULL, score INTEGER NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL,"
     " reached INTEGER NOT NULL, updated INTEGER NOT NULL);"
     "INSERT INTO entries_v2 (id, public_name, name, score, weapon, avatar, reached, updated)"
     " SELECT id, public_name, name, score, weapon, avatar, reached, updated FROM entries ORDER BY reached, id;"
     "DROP TABLE entries;"
     "ALTER TABLE entries_v2 RENAME TO entries;"
     "CREATE INDEX entries_in_order ON entries (score DESC, reached, no);"
     "CREATE INDEX entries_by_reached ON entries (reached);"
     "CREATE TABLE score_counts (score INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
     "INSERT INTO score_counts (score, n) SELECT score, COUNT(*) FROM entries GROUP BY score;"},
};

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
    // Ready for the next row of values.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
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

namespace {
// Reads that see one moment of the store, for as long as this lives.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, "begin");
    }
    ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};
}  // namespace

// One write transaction, taken at once (BEGIN IMMEDIATE) so a second process waits at the start
// instead of failing halfway; rolled back unless committed.
class SqliteStore::Transaction {
public:
    explicit Transaction(SqliteStore& s) : s_(s) { s_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        s_.Exec("COMMIT");
        done_ = true;
    }

private:
    SqliteStore& s_;
    bool done_ = false;
};

// A read-only connection of its own; the mutex keeps it to one thread at a time.
struct SqliteStore::Reader {
    std::mutex mutex;
    sqlite3* db = nullptr;
    ~Reader() { sqlite3_close(db); }
};

// A reader lent for one request, or the writer when there are none (a database in memory).
class SqliteStore::ReadLease {
public:
    ReadLease(std::mutex& m, sqlite3* db) : lock_(m), db_(db) {}
    sqlite3* db() const { return db_; }

private:
    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
};

SqliteStore::ReadLease SqliteStore::Read() {
    if (readers_.empty()) return ReadLease(mutex_, db_);
    Reader& r = *readers_[nextReader_++ % readers_.size()];
    return ReadLease(r.mutex, r.db);
}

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
        // "Done" means on disk: every commit waits for the write-ahead log to be synced.
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Exec("PRAGMA cache_size=-16384");  // 16 MiB of page cache at most
        Migrate();
        constexpr int kReaders = 4;
        for (int i = 0; path != ":memory:" && i < kReaders; ++i) {
            auto r = std::make_unique<Reader>();
            if (sqlite3_open_v2(path.c_str(), &r->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
                SQLITE_OK) {
                Fail(r->db, "cannot open a reader of " + path);
            }
            sqlite3_busy_timeout(r->db, 5000);
            sqlite3_exec(r->db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
            readers_.push_back(std::move(r));
        }
    } catch (...) {
        readers_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteStore::~SqliteStore() {
    readers_.clear();
    sqlite3_close(db_);
}

void SqliteStore::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("sqlite: " + msg);
    }
}

void SqliteStore::Migrate() {
    // The write lock of BEGIN IMMEDIATE is the lock: a second process opening the same file
    // waits, then finds the step recorded and skips it.
    for (const Migration& m : kMigrations) {
        Transaction tx(*this);
        Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied INTEGER NOT NULL)");
        Statement done(db_, "SELECT 1 FROM schema_migrations WHERE version = ?1");
        done.Bind(1, std::int64_t{m.version});
        if (done.Step()) continue;
        Exec(m.sql);
        Statement(db_, "INSERT INTO schema_migrations (version, applied) VALUES (?1, " ZEST_NOW_S ")")
            .Bind(1, std::int64_t{m.version})
            .Step();
        tx.Commit();
    }
}

std::string SqliteStore::PictureKey(const std::string& fresh) {
    std::lock_guard lock(mutex_);
    Statement(db_, "INSERT OR IGNORE INTO meta (key, value) VALUES ('picture_key', ?1)").BindBlob(1, fresh).Step();
    Statement read(db_, "SELECT value FROM meta WHERE key = 'picture_key'");
    if (!read.Step()) throw std::runtime_error("picture key missing");
    return read.Blob(0);
}

namespace {
// The count rows of a score change, lower score first: the PostgreSQL store takes its row locks
// in that order, and this store keeps to the same steps so the two read alike.
void CountChange(sqlite3* db, std::optional<std::int64_t> from, std::int64_t to) {
    auto add = [db](std::int64_t score, std::int64_t delta) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO score_counts (score, n) VALUES (?1, ?2)"
                           " ON CONFLICT (score) DO UPDATE SET n = n + excluded.n",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, score);
        sqlite3_bind_int64(st, 2, delta);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) Fail(db, "count");
    };
    if (from && *from < to) add(*from, -1);
    add(to, 1);
    if (from && *from > to) add(*from, -1);
}
}  // namespace

void SqliteStore::Post(const EntryUpdate& e) {
    std::lock_guard lock(mutex_);
    // The game posts its entry on every refresh, mostly unchanged: that needs no write.
    Statement same(db_,
                   "SELECT 1 FROM entries WHERE id = ?1 AND name = ?2 AND score = ?3 AND weapon = ?4 AND avatar = ?5");
    same.Bind(1, e.id).Bind(2, e.name).Bind(3, e.score).Bind(4, std::int64_t{e.weapon}).Bind(5, std::int64_t{e.avatar});
    if (same.Step()) return;
    Transaction tx(*this);
    Statement old(db_, "SELECT score FROM entries WHERE id = ?1");
    old.Bind(1, e.id);
    std::optional<std::int64_t> before;
    if (old.Step()) before = old.Int(0);
    // Both statements take the same numbered values; the moment of reaching changes with the
    // score only.
    Statement(db_, before ? "UPDATE entries SET name = ?3, score = ?4, weapon = ?5, avatar = ?6, updated = " ZEST_NOW_S
                            ", reached = CASE WHEN score = ?4 THEN reached ELSE " ZEST_NOW_US " END WHERE id = ?1"
                          : "INSERT INTO entries (id, public_name, name, score, weapon, avatar, reached, updated)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, " ZEST_NOW_US ", " ZEST_NOW_S ")")
        .Bind(1, e.id)
        .Bind(2, e.publicName)
        .Bind(3, e.name)
        .Bind(4, e.score)
        .Bind(5, std::int64_t{e.weapon})
        .Bind(6, std::int64_t{e.avatar})
        .Step();
    if (before != e.score) CountChange(db_, before, e.score);
    tx.Commit();
}

std::vector<PageRow> SqliteStore::Page(const Band& band, int limit) {
    // One fixed statement per combination of bounds, each read through the index that matches
    // the order; only values are bound, never spliced in.
#define ZEST_PAGE(where) \
    "SELECT name, score, weapon, avatar, public_name FROM entries " where " ORDER BY score DESC, reached, no LIMIT ?3"
    static const char* const kSql[4] = {
        ZEST_PAGE(""),
        ZEST_PAGE("WHERE score >= ?1"),
        ZEST_PAGE("WHERE score < ?2"),
        ZEST_PAGE("WHERE score >= ?1 AND score < ?2"),
    };
#undef ZEST_PAGE
    int which = (band.minScore ? 1 : 0) + (band.maxScore ? 2 : 0);
    ReadLease lease = Read();
    sqlite3* db = lease.db();
    // One read transaction, so the counts and the rows are the same moment of the board.
    ReadTransaction snapshot(db);
    Statement rows(db, kSql[which]);
    if (band.minScore) rows.Bind(1, *band.minScore);
    if (band.maxScore) rows.Bind(2, *band.maxScore);
    rows.Bind(3, std::int64_t{limit});
    std::vector<PageRow> out;
    while (rows.Step()) {
        PageRow r;
        r.name = rows.Text(0);
        r.score = rows.Int(1);
        r.weapon = static_cast<int>(rows.Int(2));
        r.avatar = static_cast<int>(rows.Int(3));
        r.publicName = rows.Text(4);
        out.push_back(std::move(r));
    }
    if (!out.empty()) {
        Statement higher(db, "SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE score > ?1");
        higher.Bind(1, out.front().score);
        higher.Step();
        RankPage(out, higher.Int(0) + 1);
    }
    return out;
}

std::optional<OwnEntry> SqliteStore::Own(const std::string& id) {
    ReadLease lease = Read();
    sqlite3* db = lease.db();
    Statement q(db,
                "SELECT name, score, avatar,"
                " (SELECT COALESCE(SUM(n), 0) FROM score_counts c WHERE c.score > e.score) + 1"
                " FROM entries e WHERE id = ?1");
    q.Bind(1, id);
    if (!q.Step()) return std::nullopt;
    return OwnEntry{q.Text(0), q.Int(1), q.Int(3), static_cast<int>(q.Int(2))};
}

void SqliteStore::PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) {
    std::lock_guard lock(mutex_);
    // The same picture again (the game uploads on every refresh) is left as it is: no write, no
    // wait for the disk.
    Statement same(db_, "SELECT 1 FROM pictures WHERE id = ?1 AND jpeg = ?2");
    same.Bind(1, id).BindBlob(2, jpeg);
    if (same.Step()) return;
    Statement(db_, "INSERT INTO pictures (id, public_name, jpeg, updated) VALUES (?1, ?2, ?3, " ZEST_NOW_S
                   ")"
                   " ON CONFLICT (id) DO UPDATE SET jpeg = excluded.jpeg, updated = excluded.updated")
        .Bind(1, id)
        .Bind(2, publicName)
        .BindBlob(3, jpeg)
        .Step();
}

std::optional<std::string> SqliteStore::Picture(const std::string& name) {
    ReadLease lease = Read();
    sqlite3* db = lease.db();
    for (const char* sql :
         {"SELECT jpeg FROM pictures WHERE public_name = ?1", "SELECT jpeg FROM pictures WHERE id = ?1"}) {
        Statement q(db, sql);
        q.Bind(1, name);
        if (q.Step()) return q.Blob(0);
    }
    return std::nullopt;
}

std::int64_t SqliteStore::EntryCount() {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT COALESCE(SUM(n), 0) FROM score_counts");
    q.Step();
    return q.Int(0);
}

void SqliteStore::Import(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) {
    std::lock_guard lock(mutex_);
    Load(pictureKey, feed);
    // A bulk load leaves the whole board in the write-ahead log; folded into the file now, the
    // readers do not have to look each page up in a log of that size.
    Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void SqliteStore::Load(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) {
    Transaction tx(*this);
    Statement used(db_, "SELECT (SELECT COUNT(*) FROM entries) + (SELECT COUNT(*) FROM pictures)");
    used.Step();
    if (used.Int(0) != 0) throw std::runtime_error("the target store already holds entries or pictures");
    if (!pictureKey.empty()) {
        Statement(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('picture_key', ?1)")
            .BindBlob(1, pictureKey)
            .Step();
    }
    class Sink final : public BulkSink {
    public:
        explicit Sink(sqlite3* db)
            : entry_(db,
                     "INSERT INTO entries (id, public_name, name, score, weapon, avatar, reached, updated)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
              picture_(db, "INSERT INTO pictures (id, public_name, jpeg, updated) VALUES (?1, ?2, ?3, ?4)"),
              db_(db) {}
        void Entry(const StoredEntry& s) override {
            const EntryUpdate& e = s.entry;
            entry_.Bind(1, e.id)
                .Bind(2, e.publicName)
                .Bind(3, e.name)
                .Bind(4, e.score)
                .Bind(5, std::int64_t{e.weapon})
                .Bind(6, std::int64_t{e.avatar})
                .Bind(7, s.reached)
                .Bind(8, s.updated)
                .Step();
            entry_.Reset();
        }
        void Picture(const StoredPicture& p) override {
            picture_.Bind(1, p.id).Bind(2, p.publicName).BindBlob(3, p.jpeg).Bind(4, p.updated).Step();
            picture_.Reset();
        }

    private:
        Statement entry_, picture_;
        sqlite3* db_;
    } sink(db_);
    feed(sink);
    Exec(
        "DELETE FROM score_counts;"
        "INSERT INTO score_counts (score, n) SELECT score, COUNT(*) FROM entries GROUP BY score;");
    tx.Commit();
}

std::string SqliteStore::Export(BulkSink& sink) {
    std::lock_guard lock(mutex_);
    ReadTransaction snapshot(db_);
    Statement entries(db_,
                      "SELECT id, public_name, name, score, weapon, avatar, reached, updated FROM entries ORDER BY no");
    while (entries.Step()) {
        StoredEntry s;
        s.entry = {entries.Text(0),
                   entries.Text(1),
                   entries.Text(2),
                   entries.Int(3),
                   static_cast<int>(entries.Int(4)),
                   static_cast<int>(entries.Int(5))};
        s.reached = entries.Int(6);
        s.updated = entries.Int(7);
        sink.Entry(s);
    }
    Statement pictures(db_, "SELECT id, public_name, jpeg, updated FROM pictures ORDER BY id");
    while (pictures.Step()) {
        sink.Picture({pictures.Text(0), pictures.Text(1), pictures.Blob(2), pictures.Int(3)});
    }
    Statement key(db_, "SELECT value FROM meta WHERE key = 'picture_key'");
    return key.Step() ? key.Blob(0) : std::string();
}

bool SqliteStore::CountsMatchEntries() {
    std::lock_guard lock(mutex_);
    Statement q(db_,
                "SELECT COUNT(*) FROM ("
                " SELECT e.score FROM (SELECT score, COUNT(*) AS n FROM entries GROUP BY score) e"
                " LEFT JOIN score_counts c ON c.score = e.score WHERE c.n IS NOT e.n"
                " UNION ALL"
                " SELECT c.score FROM score_counts c WHERE c.n <> 0 AND NOT EXISTS"
                " (SELECT 1 FROM entries e WHERE e.score = c.score))");
    q.Step();
    return q.Int(0) == 0;
}

std::vector<std::string> SqliteStore::TableNames() {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::vector<std::string> names;
    while (q.Step()) names.push_back(q.Text(0));
    return names;
}

std::string SqliteStore::StoredPictureKey() {
    std::lock_guard lock(mutex_);
    Statement key(db_, "SELECT value FROM meta WHERE key = 'picture_key'");
    return key.Step() ? key.Blob(0) : std::string();
}

std::vector<int> SqliteStore::AppliedMigrations() {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT version FROM schema_migrations ORDER BY version");
    std::vector<int> out;
    while (q.Step()) out.push_back(static_cast<int>(q.Int(0)));
    return out;
}

}  // namespace zest::scores
