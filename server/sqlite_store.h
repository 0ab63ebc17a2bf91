#pragma once
// The embedded store: one SQLite file in WAL mode. One connection serves every thread behind a
// mutex; the service's requests are a few small indexed statements each, so waiting on one
// another costs less than juggling a connection per thread.
#include <memory>
#include <mutex>
#include <string>

#include "server/store.h"

struct sqlite3;

namespace zest::scores {

class SqliteStore final : public ScoreStore {
public:
    // Opens or creates the file and its tables; throws std::runtime_error when it cannot.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::string PictureKey(const std::string& fresh) override;
    void Post(const EntryUpdate& entry) override;
    std::vector<PageRow> Page(const Band& band, int limit) override;
    std::optional<OwnEntry> Own(const std::string& id) override;
    void PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) override;
    std::optional<std::string> Picture(const std::string& name) override;
    std::int64_t EntryCount() override;

    // For tests: the names of the tables, to show hostile input left the schema alone.
    std::vector<std::string> TableNames();

private:
    class Statement;
    void Exec(const char* sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace zest::scores
