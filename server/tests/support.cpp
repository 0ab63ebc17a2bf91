/*
 * Gives tests a place for data, a live score service on top of it, and helpers that build inputs
 * and split replies. StoreBackend chooses SQLite or PostgreSQL by a kind string and gives the
 * matching path or connection string to each store it opens. RunningService owns a SQLite store
 * and a service that runs on its own thread; requests reach it over loopback HTTP through
 * short-lived clients, while its log lines collect in a list guarded by a mutex. Start-up binds,
 * reads the port, starts the thread and waits; shutdown stops the service, then joins.
 */
#include "server/tests/support.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "server/pg_store.h"

namespace zest::scores::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    // create_directory returns false when the name is already taken, so another random number is
    // drawn, up to 100 times. path_ is set only for a folder made here, because the destructor
    // deletes whatever it names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("zest-scores-test-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test process.
    fs::remove_all(path_, ec);
}

StoreBackend::StoreBackend(const std::string& kind) : kind_(kind) {
    if (kind == "sqlite") return;
    const char* base = std::getenv("ZEST_SCORES_PG_TEST");
    // With no server named, base_ and schema_ stay empty and available() returns false, so a test
    // can skip itself before calling Open().
    if (!base || !*base) return;
    base_ = base;
    // The leading letter is needed because an unquoted SQL name cannot start with a digit. The
    // random number and process id keep parallel runs apart on one server.
    schema_ = "t" + std::to_string(std::random_device{}()) + std::to_string(::getpid());
    Admin("CREATE SCHEMA " + schema_);
}

StoreBackend::~StoreBackend() {
    if (schema_.empty()) return;
    try {
        Admin("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (const std::exception&) {
        // A server stopped by a test leaves the schema behind in a cluster that is thrown away.
    }
}

std::unique_ptr<ScoreStore> StoreBackend::Open() {
    if (kind_ == "sqlite") return std::make_unique<SqliteStore>(DbArgument());
    return std::make_unique<PgStore>(DbArgument());
}

std::string StoreBackend::DbArgument() const {
    if (kind_ == "sqlite") return (dir_.path() / "s.db").string();
    // The base must be a connection URI that already has a query part, since this adds a further
    // parameter with "&". %3D is an encoded "=", so the server receives -csearch_path=<schema> and
    // unqualified table names land in this test's schema.
    return base_ + "&options=-csearch_path%3D" + schema_;
}

std::vector<std::string> StoreBackend::Tables(ScoreStore& s) {
    // The cast is unchecked: the store must be of this backend's kind, as one from Open() is.
    if (kind_ == "sqlite") return static_cast<SqliteStore&>(s).TableNames();
    return static_cast<PgStore&>(s).TableNames();
}

std::vector<int> StoreBackend::Migrations(ScoreStore& s) {
    if (kind_ == "sqlite") return static_cast<SqliteStore&>(s).AppliedMigrations();
    return static_cast<PgStore&>(s).AppliedMigrations();
}

void StoreBackend::Sql(const std::string& sql) {
    if (kind_ == "sqlite") {
        sqlite3* db = nullptr;
        sqlite3_open(DbArgument().c_str(), &db);
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        // The message is copied before sqlite3_free releases it, and the throw waits until the
        // database is closed.
        std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + msg);
        return;
    }
    // Admin() connects with base_ alone, without the search path from DbArgument(), so the path is
    // set in the same string. PQexec runs that string as one transaction unless it has its own
    // BEGIN or COMMIT, so a failing statement also undoes those before it.
    Admin("SET search_path = " + schema_ + "; " + sql);
}

void StoreBackend::Admin(const std::string& sql) {
    PGconn* c = PQconnectdb(base_.c_str());
    // Without this, libpq prints notices to stderr, such as the list of objects dropped by
    // CASCADE.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    // After a failed connection PQexec returns null, whose status counts as a fatal error, so that
    // case throws below as well.
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string msg = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("postgres: " + msg);
}

ServiceConfig TestConfig() {
    ServiceConfig c;
    c.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the real number is known only after Bind().
    c.port = 0;
    c.threads = 4;
    c.perIdentifier = {100000, 0};
    c.perAddress = {100000, 0};
    c.keepAliveSeconds = 1;
    c.ioTimeoutSeconds = 2;
    return c;
}

// dir_ is declared before db_, so its folder exists when the default path is built. A path passed
// in lies outside dir_ and outlives this object, which lets a test start a second service on the
// same data.
RunningService::RunningService(ServiceConfig config, fs::path db) : db_(db.empty() ? dir_.path() / "scores.db" : db) {
    store_ = std::make_unique<SqliteStore>(db_.string());
    service_ = std::make_unique<ScoreService>(*store_, config, [this](const std::string& line) {
        std::lock_guard lock(logMutex_);
        logs_.push_back(line);
    });
    // Binding comes before the thread starts, so a throw here leaves no running thread to join.
    if (!service_->Bind()) throw std::runtime_error("cannot bind a test port");
    port_ = service_->Port();
    // The constructor returns only once the service reports that it runs, so a test's first
    // request does not race its start.
    thread_ = std::thread([this] { service_->Run(); });
    while (!service_->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

RunningService::~RunningService() {
    // Run() must return before join() can, and the join must come before the members go: the
    // thread uses the service and its store, and destroying a joinable std::thread ends the
    // process.
    service_->Stop();
    thread_.join();
}

std::unique_ptr<httplib::Client> RunningService::NewClient() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(10, 0);
    c->set_write_timeout(10, 0);
    return c;
}

httplib::Result RunningService::PostRaw(const std::string& endpoint, const httplib::Params& form,
                                        const httplib::Headers& headers) {
    return NewClient()->Post(("/tandivo/Zestorama/" + endpoint).c_str(), headers, form);
}

std::string RunningService::Post(const std::string& endpoint, const httplib::Params& form) {
    auto r = PostRaw(endpoint, form);
    // The body comes back whatever the HTTP status; a test that cares about the status needs
    // PostRaw().
    return r ? r->body : "<no reply>";
}

httplib::Result RunningService::Upload(const std::string& fileName, const std::string& bytes) {
    // The item's order is field name, content, file name, content type, so the bytes come before
    // the file name.
    httplib::MultipartFormDataItems items = {{"fileUpload", bytes, fileName, "application/octet-stream"}};
    return NewClient()->Post("/tandivo/Zestorama/UpAvatar.php", items);
}

httplib::Result RunningService::Get(const std::string& path, const httplib::Headers& headers) {
    return NewClient()->Get(path.c_str(), headers);
}

std::vector<std::string> RunningService::Logs() {
    std::lock_guard lock(logMutex_);
    return logs_;
}

std::string RunningService::AllLogs() {
    std::string all;
    // Logs() takes the lock and returns a copy. Locking here too would deadlock, as std::mutex is
    // not recursive.
    for (const auto& l : Logs()) all += l + "\n";
    return all;
}

std::string RunningService::PostEntry(const std::string& id, const std::string& name, std::int64_t score, int weapon,
                                      int avatar) {
    return Post("PostScore.php", {{"idDevice", id},
                                  {"name", name},
                                  {"score", std::to_string(score)},
                                  {"weapon", std::to_string(weapon)},
                                  {"indexAvatar", std::to_string(avatar)}});
}

std::string RunningService::Page(std::optional<std::int64_t> minScore, std::optional<std::int64_t> maxScore,
                                 std::string limit) {
    // A missing bound is left out of the form rather than sent empty. The limit is text so that
    // tests can send malformed ones.
    httplib::Params form = {{"limit", limit}};
    if (minScore) form.emplace("minScore", std::to_string(*minScore));
    if (maxScore) form.emplace("maxScore", std::to_string(*maxScore));
    return Post("GetScore.php", form);
}

bool RunningService::Healthy() {
    auto r = Get("/zestorama-scores/health");
    return r && r->status == 200 && r->body == kHealthMarker;
}

std::string DeviceId(int n) {
    char buf[40];
    // 8 + 16 + 8 digits and the final zero take 33 of the 40 bytes. For n = 1 the ends are
    // 00000001 and 00001eef. The unsigned factor makes a large product wrap instead of
    // overflowing.
    std::snprintf(buf, sizeof buf, "%08x0123456789abcdef%08x", n, n * 7919u);
    return buf;
}

std::string MakeJpeg(int width, int height, int quality) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) throw std::runtime_error(SDL_GetError());
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 120, 40));
    SDL_Rect half{0, 0, width / 2, height / 2};
    SDL_FillRect(s, &half, SDL_MapRGB(s->format, 30, 160, 90));
    TempDir dir;
    std::string path = (dir.path() / "p.jpg").string();
    int rc = IMG_SaveJPG(s, path.c_str(), quality);
    // Freed before the result is checked, so the throw does not leak the surface.
    SDL_FreeSurface(s);
    if (rc != 0) throw std::runtime_error(IMG_GetError());
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string& body) {
    std::vector<std::string> out;
    std::string line;
    // A final line break adds no empty line: "a\nb\n" gives a and b, and an empty body gives
    // nothing.
    std::istringstream in(body);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = line.find(';', start);
        // Empty fields are kept: "a;;b;" gives a, "", b, "". At the last field semi is npos, and
        // substr cuts the huge length down to the end of the line.
        out.push_back(line.substr(start, semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

}  // namespace zest::scores::testing
