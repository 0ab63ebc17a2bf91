#pragma once
// A real score service on a free loopback port, run inside the test process, with its log lines
// captured and a client that speaks the game's forms.
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/service.h"
#include "server/sqlite_store.h"
#include "server/store.h"

namespace zest::scores::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Limits for tests: generous unless a test sets its own, short time-outs.
ServiceConfig TestConfig();

class RunningService {
public:
    explicit RunningService(ServiceConfig config = TestConfig(), std::filesystem::path db = {});
    ~RunningService();

    int port() const { return port_; }
    SqliteStore& store() { return *store_; }
    const std::filesystem::path& dbPath() const { return db_; }

    // The reply body of a form post to an endpoint under "tandivo/Zestorama/", or "<no reply>".
    std::string Post(const std::string& endpoint, const httplib::Params& form);
    httplib::Result PostRaw(const std::string& endpoint, const httplib::Params& form,
                            const httplib::Headers& headers = {});
    // An upload as the game sends it: one "fileUpload" part.
    httplib::Result Upload(const std::string& fileName, const std::string& bytes);
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {});
    httplib::Result Picture(const std::string& name) { return Get("/tandivo/Zestorama/avatars/" + name + ".jpg"); }

    std::vector<std::string> Logs();
    std::string AllLogs();

    // Posts an entry with the game's fields; returns the reply body.
    std::string PostEntry(const std::string& id, const std::string& name, std::int64_t score, int weapon = 0,
                          int avatar = 1);
    std::string Page(std::optional<std::int64_t> minScore, std::optional<std::int64_t> maxScore,
                     std::string limit = "30");
    std::string Own(const std::string& id) { return Post("GetMyScore.php", {{"idDevice", id}}); }
    bool Healthy();

    std::unique_ptr<httplib::Client> NewClient();

private:
    TempDir dir_;
    std::filesystem::path db_;
    std::unique_ptr<SqliteStore> store_;
    std::unique_ptr<ScoreService> service_;
    std::thread thread_;
    int port_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> logs_;
};

// A fresh, empty place for one test's tables: a SQLite file, or a PostgreSQL schema of its own
// on the server named by ZEST_SCORES_PG_TEST (dropped at the end).
class StoreBackend {
public:
    explicit StoreBackend(const std::string& kind);
    ~StoreBackend();
    bool available() const { return kind_ == "sqlite" || !base_.empty(); }
    const std::string& kind() const { return kind_; }

    // A new connection to the same data each time, as a restarted service would make.
    std::unique_ptr<ScoreStore> Open();
    // What --db takes for this place.
    std::string DbArgument() const;
    std::vector<std::string> Tables(ScoreStore& s);
    std::vector<int> Migrations(ScoreStore& s);
    // Runs SQL (SQLite: on the file; PostgreSQL: in the schema), for fixtures that go around
    // the store, such as a database left by an earlier version. Throws on an error.
    void Sql(const std::string& sql);

private:
    void Admin(const std::string& sql);
    std::string kind_, base_, schema_;
    TempDir dir_;
};

// A device identifier like the game's: 32 lowercase hex digits, numbered so tests can tell them apart.
std::string DeviceId(int n);

// A real JPEG of the given size, made by the same encoder the game uploads with.
std::string MakeJpeg(int width, int height, int quality = 75);

// Splits a reply into its lines and a line into its fields.
std::vector<std::string> Lines(const std::string& body);
std::vector<std::string> Fields(const std::string& line);

}  // namespace zest::scores::testing
