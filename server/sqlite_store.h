#pragma once
// The embedded store: one SQLite file in WAL mode with full synchronous writes, so a post is on
// disk before "Done" goes out. One connection writes, behind a mutex; a few more read, so pages
// and pictures never wait for a write's sync to disk (WAL lets readers go on beside the
// writer). Pictures live in the same file: nothing sits beside it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store.h"

struct sqlite3;

namespace zest::scores {

class SqliteStore final : public ScoreStore {
public:
    // Opens or creates the file and brings its tables up to date; throws std::runtime_error
    // when it cannot.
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
    void Import(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) override;
    std::string Export(BulkSink& sink) override;
    bool CountsMatchEntries() override;

    // For tests: the names of the tables, to show hostile input left the schema alone, and the
    // migrations applied, in order.
    std::vector<std::string> TableNames();
    // The picture key when one was made, else empty; makes none.
    std::string StoredPictureKey();
    std::vector<int> AppliedMigrations();

private:
    class Statement;
    class Transaction;
    void Exec(const char* sql);
    void Migrate();
    void Load(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed);

    struct Reader;
    class ReadLease;
    ReadLease Read();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::atomic<unsigned> nextReader_{0};
};

}  // namespace zest::scores
