#pragma once
// The store for many players and several service processes: PostgreSQL through libpq. Like the
// SQLite store it keeps one connection behind a mutex; run more service processes to scale out.
// The connection string is a libpq postgresql:// URI; keep the password out of it
// (PGPASSFILE or PGPASSWORD), since a command line is visible to every user of the machine.
#include <mutex>
#include <string>

#include "server/store.h"

struct pg_conn;

namespace zest::scores {

class PgStore final : public ScoreStore {
public:
    // Connects and makes the tables when missing; throws std::runtime_error when it cannot.
    explicit PgStore(const std::string& conninfo);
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

    std::vector<std::string> TableNames();

    // True for a --db value meant for this store (a postgresql:// or postgres:// URI).
    static bool IsConnectionString(const std::string& db);

private:
    class Result;
    struct Param;
    Result Query(const char* sql, std::initializer_list<Param> params, bool binaryResult = false);

    std::mutex mutex_;
    pg_conn* conn_ = nullptr;
};

}  // namespace zest::scores
