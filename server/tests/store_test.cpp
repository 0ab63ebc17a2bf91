// The storage interface's promises, held by both stores. The PostgreSQL runs need a server
// named by ZEST_SCORES_PG_TEST (the test script starts a throwaway one); without it they skip.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <random>

#include "server/pg_store.h"
#include "server/sqlite_store.h"
#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;

namespace {

// A fresh, empty place for one test's tables: a SQLite file, or a PostgreSQL schema of its own.
class Backend {
public:
    explicit Backend(const std::string& kind) : kind_(kind) {
        if (kind == "sqlite") return;
        const char* base = std::getenv("ZEST_SCORES_PG_TEST");
        if (!base || !*base) return;
        base_ = base;
        schema_ = "t" + std::to_string(std::random_device{}()) + std::to_string(::getpid());
        Admin("CREATE SCHEMA " + schema_);
    }
    ~Backend() {
        if (!schema_.empty()) Admin("DROP SCHEMA " + schema_ + " CASCADE");
    }
    bool available() const { return kind_ == "sqlite" || !base_.empty(); }

    // A new connection to the same data each time, as a restarted service would make.
    std::unique_ptr<ScoreStore> Open() {
        if (kind_ == "sqlite") return std::make_unique<SqliteStore>((dir_.path() / "s.db").string());
        return std::make_unique<PgStore>(base_ + "&options=-csearch_path%3D" + schema_);
    }
    std::vector<std::string> Tables(ScoreStore& s) {
        if (kind_ == "sqlite") return static_cast<SqliteStore&>(s).TableNames();
        return static_cast<PgStore&>(s).TableNames();
    }

private:
    void Admin(const std::string& sql) {
        PGconn* c = PQconnectdb(base_.c_str());
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);
        PGresult* r = PQexec(c, sql.c_str());
        PQclear(r);
        PQfinish(c);
    }
    std::string kind_, base_, schema_;
    TempDir dir_;
};

class Stores : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        backend_ = std::make_unique<Backend>(GetParam());
        if (!backend_->available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
        store_ = backend_->Open();
    }
    void Post(int n, const std::string& name, std::int64_t score, int weapon = 0, int avatar = 1) {
        store_->Post({DeviceId(n), "pub" + std::to_string(n), name, score, weapon, avatar});
    }
    std::vector<std::string> Names(const Band& band, int limit = 100) {
        std::vector<std::string> out;
        for (const auto& r : store_->Page(band, limit)) out.push_back(r.name);
        return out;
    }
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<ScoreStore> store_;
};

using V = std::vector<std::string>;

}  // namespace

TEST_P(Stores, EntriesAreUpdatedInPlaceAndTiesKeepTheFirstToReach) {
    Post(1, "A", 20);
    Post(2, "B", 20);
    Post(3, "C", 30, 4, 0);
    Post(1, "A2", 20, 7, 3);  // same score, new details: keeps its place
    EXPECT_EQ(store_->EntryCount(), 3);
    EXPECT_EQ(Names({}), (V{"C", "A2", "B"}));
    Post(2, "B", 25);
    Post(2, "B", 20);  // reached 20 again only now
    EXPECT_EQ(Names({}), (V{"C", "A2", "B"}));
    Post(1, "A2", 19);
    Post(1, "A2", 20);
    EXPECT_EQ(Names({}), (V{"C", "B", "A2"}));
    auto top = store_->Page({}, 1).at(0);
    EXPECT_EQ(top.rank, 1);
    EXPECT_EQ(top.score, 30);
    EXPECT_EQ(top.weapon, 4);
    EXPECT_EQ(top.avatar, 0);
    EXPECT_EQ(top.publicName, "pub3");
}

TEST_P(Stores, BandsLimitsAndRanks) {
    const std::int64_t scores[] = {5, 99, 100, 100, 499, 500, 999, 1000, 1000, 3000};
    for (int i = 0; i < 10; ++i) Post(i, "P" + std::to_string(i), scores[i]);
    EXPECT_EQ(Names({1000, std::nullopt}), (V{"P9", "P7", "P8"}));
    EXPECT_EQ(Names({500, 1000}), (V{"P6", "P5"}));
    EXPECT_EQ(Names({100, 500}), (V{"P4", "P2", "P3"}));
    EXPECT_EQ(Names({0, 100}), (V{"P1", "P0"}));
    EXPECT_EQ(Names({std::nullopt, 100}), (V{"P1", "P0"}));
    EXPECT_EQ(Names({}, 4), (V{"P9", "P7", "P8", "P6"}));
    EXPECT_TRUE(store_->Page({4000, std::nullopt}, 30).empty());
    std::vector<std::int64_t> ranks;
    for (const auto& r : store_->Page({100, 500}, 30)) ranks.push_back(r.rank);
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{6, 7, 7}));
    ranks.clear();
    for (const auto& r : store_->Page({}, 30)) ranks.push_back(r.rank);
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 2, 2, 4, 5, 6, 7, 7, 9, 10}));
    auto own = store_->Own(DeviceId(3));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->rank, 7);
    EXPECT_EQ(own->score, 100);
    EXPECT_EQ(own->name, "P3");
    EXPECT_FALSE(store_->Own(DeviceId(77)));
}

TEST_P(Stores, TextAndPicturesComeBackByteForByte) {
    const std::string name = "O'Brien \"x\" \\ -- /* 山田 🍋 %_";
    Post(1, name, 10);
    EXPECT_EQ(store_->Own(DeviceId(1))->name, name);
    std::string jpeg = MakeJpeg(40, 30);
    jpeg.insert(jpeg.size() / 2, std::string("\0\0\xff'", 4));  // bytes a text column would lose
    store_->PutPicture(DeviceId(1), "pub1", jpeg);
    EXPECT_EQ(store_->Picture("pub1"), jpeg);
    EXPECT_EQ(store_->Picture(DeviceId(1)), jpeg);
    store_->PutPicture(DeviceId(1), "pub1", "second");
    EXPECT_EQ(store_->Picture("pub1"), "second");
    EXPECT_FALSE(store_->Picture("pub2"));
    EXPECT_EQ(backend_->Tables(*store_), (V{"entries", "meta", "pictures", "schema_migrations", "score_counts"}));
}

TEST_P(Stores, PublicNameIsLookedUpBeforeIdentifier) {
    store_->PutPicture(DeviceId(1), DeviceId(2), "victim's");  // public name equal to another identifier
    store_->PutPicture(DeviceId(2), "pub2", "attacker's");
    EXPECT_EQ(store_->Picture(DeviceId(2)), "victim's");
}

TEST_P(Stores, PictureKeyIsMadeOnceAndKept) {
    const std::string first = store_->PictureKey(std::string("key one\0\xff", 9));
    EXPECT_EQ(first, std::string("key one\0\xff", 9));
    EXPECT_EQ(store_->PictureKey("key two"), first);
    store_.reset();
    auto reopened = backend_->Open();
    EXPECT_EQ(reopened->PictureKey("key three"), first);
}

TEST(SqliteFile, OnlyItsOwnerMayReadIt) {
    TempDir dir;
    const auto path = dir.path() / "s.db";
    SqliteStore store(path.string());
    store.PictureKey("secret");
    store.Post({DeviceId(1), "pub1", "P", 3, 0, 1});
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        auto perms = std::filesystem::status(entry.path()).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Stores, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(PostgresService, TheGameRequestsWorkOnPostgres) {
    Backend backend("postgres");
    if (!backend.available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
    auto store = backend.Open();
    ScoreService service(*store, TestConfig(), [](const std::string&) {});
    ASSERT_TRUE(service.Bind());
    std::thread run([&] { service.Run(); });
    while (!service.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    httplib::Client c("127.0.0.1", service.Port());
    const std::string id = DeviceId(5);
    const std::string jpeg = MakeJpeg(128, 128);
    auto up = c.Post("/tandivo/Zestorama/UpAvatar.php",
                     httplib::MultipartFormDataItems{{"fileUpload", jpeg, id + ".jpg", "application/octet-stream"}});
    auto post = c.Post(
        "/tandivo/Zestorama/PostScore.php",
        httplib::Params{{"idDevice", id}, {"name", "Pg"}, {"score", "600"}, {"weapon", "2"}, {"indexAvatar", "0"}});
    auto page = c.Post("/tandivo/Zestorama/GetScore.php",
                       httplib::Params{{"limit", "30"}, {"minScore", "500"}, {"maxScore", "1000"}});
    auto own = c.Post("/tandivo/Zestorama/GetMyScore.php", httplib::Params{{"idDevice", id}});
    service.Stop();
    run.join();
    ASSERT_TRUE(up && post && page && own);
    EXPECT_EQ(up->body, "Done");
    EXPECT_EQ(post->body, "Done");
    EXPECT_EQ(own->body, "1;Pg;600;1;0");
    auto f = Fields(page->body);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], "Pg");
    EXPECT_EQ(store->Picture(f[5]), jpeg);
}
