#pragma once
// The store for many players and several service processes: PostgreSQL through libpq, with a
// bounded pool of connections. Every request has a deadline: a database that is down or slow
// costs the client an empty reply within it, never a hung request. A lost connection is made
// again, with a growing pause between attempts while the server stays away.
//
// The connection string is a libpq postgresql:// URI. A password in it is refused: a command
// line is visible to every user of the machine; use PGPASSFILE or PGPASSWORD.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server/store.h"

namespace zest::scores {

struct PgOptions {
    int connections = 8;                                // the pool's size
    std::chrono::milliseconds deadline{3000};           // one request's time with the database
    std::chrono::milliseconds firstRetryPause{50};      // after a failed connect, doubling ...
    std::chrono::milliseconds longestRetryPause{1000};  // ... up to this
};

class PgStore final : public ScoreStore {
public:
    // Connects, then makes or upgrades the tables; throws std::runtime_error when it cannot.
    explicit PgStore(const std::string& conninfo, PgOptions options = {});
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string PictureKey(const std::string& fresh) override;
    void Post(const EntryUpdate& entry) override;
    std::vector<PageRow> Page(const Band& band, int limit) override;
    std::optional<OwnEntry> Own(const std::string& id) override;
    void PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) override;
    std::optional<std::string> Picture(const std::string& name) override;
    std::int64_t EntryCount() override;
    void Import(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) override;
    std::string Export(BulkSink& sink) override;
    bool CountsMatchEntries() override;

    std::vector<std::string> TableNames();
    std::vector<int> AppliedMigrations();
    // Transactions the server failed to break a deadlock (and that were run again); the row
    // locks are taken in one order, so this stays 0.
    std::int64_t DeadlocksRetried() const { return deadlocks_; }

    // True for a --db value meant for this store (a postgresql:// or postgres:// URI).
    static bool IsConnectionString(const std::string& db);
    // True when the connection string carries a password.
    static bool HasPassword(const std::string& conninfo);

    class Session;

private:
    class Pool;
    // Runs `work` on a pooled connection; a lost connection is retried on a fresh one until the
    // deadline, after which StoreUnavailable is thrown. `work` must be safe to run again.
    void Run(const std::function<void(Session&)>& work, std::chrono::milliseconds deadline);
    void Run(const std::function<void(Session&)>& work) { Run(work, options_.deadline); }
    void Migrate();

    PgOptions options_;
    std::unique_ptr<Pool> pool_;
    std::atomic<std::int64_t> deadlocks_{0};
};

}  // namespace zest::scores
