// The storage interface's promises, held by both stores. The PostgreSQL runs need a server
// named by ZEST_SCORES_PG_TEST (the test script starts a throwaway one); without it they skip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <tuple>

#include "server/pg_store.h"
#include "server/sqlite_store.h"
#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;

namespace {

// Each test runs once per backend name and gets a store of its own, opened in SetUp. Tests go
// through store_ and use backend_ to reopen it or to look at its tables.
class Stores : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        backend_ = std::make_unique<StoreBackend>(GetParam());
        // GTEST_SKIP returns from SetUp and the test body is not run, so no test meets the null
        // store_.
        if (!backend_->available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
        store_ = backend_->Open();
    }
    // Player n gets the public name "pub" followed by n, the same at each call, so posting again
    // for n updates that player's row.
    void Post(int n, const std::string& name, std::int64_t score, int weapon = 0, int avatar = 1) {
        store_->Post({DeviceId(n), "pub" + std::to_string(n), name, score, weapon, avatar});
    }
    // Names from the top of the page down. An empty band, written {}, has no bounds and gives the
    // whole board up to the limit.
    std::vector<std::string> Names(const Band& band, int limit = 100) {
        std::vector<std::string> out;
        for (const auto& r : store_->Page(band, limit)) out.push_back(r.name);
        return out;
    }
    // Declared before store_ so that it is destroyed after it: the store closes while the backend
    // that opened it still exists.
    std::unique_ptr<StoreBackend> backend_;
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
    // B leaves 20 and returns, so it now reached 20 later than A2 and stays behind. The order
    // looks the same as before, which is why the next step sends A2 away and back and expects the
    // two to swap.
    Post(2, "B", 25);
    Post(2, "B", 20);  // reached 20 again only now
    EXPECT_EQ(Names({}), (V{"C", "A2", "B"}));
    Post(1, "A2", 19);
    Post(1, "A2", 20);
    EXPECT_EQ(Names({}), (V{"C", "B", "A2"}));
    // A limit of 1 returns the leader alone. C was posted with weapon 4 and avatar 0, values
    // unlike the helper's defaults, so mixed-up columns would show here.
    auto top = store_->Page({}, 1).at(0);
    EXPECT_EQ(top.rank, 1);
    EXPECT_EQ(top.score, 30);
    EXPECT_EQ(top.weapon, 4);
    EXPECT_EQ(top.avatar, 0);
    EXPECT_EQ(top.publicName, "pub3");
}

TEST_P(Stores, BandsLimitsAndRanks) {
    // Scores sit on both sides of each band edge, with pairs at 100 and 1000 to make ties. Player
    // Pn has the score at index n.
    const std::int64_t scores[] = {5, 99, 100, 100, 499, 500, 999, 1000, 1000, 3000};
    for (int i = 0; i < 10; ++i) Post(i, "P" + std::to_string(i), scores[i]);
    EXPECT_EQ(Names({1000, std::nullopt}), (V{"P9", "P7", "P8"}));
    // The lower bound belongs to the band and the upper one does not: the two players at 1000 are
    // in the band above, not here, so neighbouring bands share no player.
    EXPECT_EQ(Names({500, 1000}), (V{"P6", "P5"}));
    EXPECT_EQ(Names({100, 500}), (V{"P4", "P2", "P3"}));
    EXPECT_EQ(Names({0, 100}), (V{"P1", "P0"}));
    EXPECT_EQ(Names({std::nullopt, 100}), (V{"P1", "P0"}));
    EXPECT_EQ(Names({}, 4), (V{"P9", "P7", "P8", "P6"}));
    EXPECT_TRUE(store_->Page({4000, std::nullopt}, 30).empty());
    std::vector<std::int64_t> ranks;
    for (const auto& r : store_->Page({100, 500}, 30)) ranks.push_back(r.rank);
    // Ranks count the whole board, not the band. P4 with 499 has five players above it (3000,
    // 1000, 1000, 999 and 500) and is sixth; the two at 100 share seventh.
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{6, 7, 7}));
    ranks.clear();
    for (const auto& r : store_->Page({}, 30)) ranks.push_back(r.rank);
    // A tie uses up the places it covers: after two players at rank 2 comes 4, and after two at 7
    // comes 9.
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 2, 2, 4, 5, 6, 7, 7, 9, 10}));
    auto own = store_->Own(DeviceId(3));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->rank, 7);
    EXPECT_EQ(own->score, 100);
    EXPECT_EQ(own->name, "P3");
    EXPECT_FALSE(store_->Own(DeviceId(77)));
}

TEST_P(Stores, TextAndPicturesComeBackByteForByte) {
    // Quotes, a backslash, comment openers, LIKE wildcards and multi-byte characters: text that
    // would change if it were pasted into SQL or converted on the way.
    const std::string name = "O'Brien \"x\" \\ -- /* 山田 🍋 %_";
    Post(1, name, 10);
    EXPECT_EQ(store_->Own(DeviceId(1))->name, name);
    std::string jpeg = MakeJpeg(40, 30);
    jpeg.insert(jpeg.size() / 2, std::string("\0\0\xff'", 4));  // bytes a text column would lose
    store_->PutPicture(DeviceId(1), "pub1", jpeg);
    EXPECT_EQ(store_->Picture("pub1"), jpeg);
    EXPECT_EQ(store_->Picture(DeviceId(1)), jpeg);
    // A second picture for the same player replaces the first; it neither fails on the existing
    // row nor adds another.
    store_->PutPicture(DeviceId(1), "pub1", "second");
    EXPECT_EQ(store_->Picture("pub1"), "second");
    EXPECT_FALSE(store_->Picture("pub2"));
    EXPECT_EQ(backend_->Tables(*store_), (V{"entries", "meta", "pictures", "schema_migrations", "score_counts"}));
}

TEST_P(Stores, PublicNameIsLookedUpBeforeIdentifier) {
    store_->PutPicture(DeviceId(1), DeviceId(2), "victim's");  // public name equal to another identifier
    store_->PutPicture(DeviceId(2), "pub2", "attacker's");
    // DeviceId(2) matches both rows here. Trying the identifier first would return the second
    // player's picture for a public name that belongs to the first.
    EXPECT_EQ(store_->Picture(DeviceId(2)), "victim's");
}

TEST_P(Stores, PictureKeyIsMadeOnceAndKept) {
    // The argument is only a proposal, kept if the store has no key yet. The length 9 is passed
    // because the key contains a zero byte, which would otherwise end the string after "key one".
    const std::string first = store_->PictureKey(std::string("key one\0\xff", 9));
    EXPECT_EQ(first, std::string("key one\0\xff", 9));
    EXPECT_EQ(store_->PictureKey("key two"), first);
    // The first store is closed before the second opens, so the key must come back from storage
    // and not from memory.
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
    // Goes through the whole folder while the store is still open, so files that SQLite keeps
    // beside the database are checked too. The writes above give it a reason to create them.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        auto perms = std::filesystem::status(entry.path()).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << entry.path();
    }
}

// The backend name becomes the end of each test's name, so a failure shows which store it came
// from.
INSTANTIATE_TEST_SUITE_P(Backends, Stores, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(PostgresService, TheGameRequestsWorkOnPostgres) {
    StoreBackend backend("postgres");
    if (!backend.available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
    auto store = backend.Open();
    ScoreService service(*store, TestConfig(), [](const std::string&) {});
    ASSERT_TRUE(service.Bind());
    // Run occupies its thread until Stop is called, so the requests are sent from this one. Bind
    // comes first because the client needs the port.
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
    // Stopped and joined before the assertions: a failing ASSERT returns from the test, and
    // destroying a thread that has not been joined ends the whole program.
    service.Stop();
    run.join();
    ASSERT_TRUE(up && post && page && own);
    EXPECT_EQ(up->body, "Done");
    EXPECT_EQ(post->body, "Done");
    EXPECT_EQ(own->body, "1;Pg;600;1;0");
    auto f = Fields(page->body);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], "Pg");
    // The public name in the page is the key a game would use to fetch the picture, so page,
    // picture and store must agree on it.
    EXPECT_EQ(store->Picture(f[5]), jpeg);
}

namespace {

// Posts of (player, score) in order, then the board expected from the top.
struct OrderCase {
    const char* what;
    std::vector<std::pair<int, std::int64_t>> posts;
    // Player numbers from the top of the board down; the rank at the same index belongs to that
    // player.
    std::vector<int> order;
    std::vector<std::int64_t> ranks;
};

// In the last case player 1 goes 5, 9, 7 and reaches 7 after players 2 and 3 did. The order is
// therefore 2, 3, 1, while all three hold rank 1, since ties share a rank and only their order
// differs.
const OrderCase kOrderCases[] = {
    {"the first to reach a score leads its tie", {{1, 20}, {2, 20}, {3, 30}}, {3, 1, 2}, {1, 2, 2}},
    {"a re-post of the same score keeps the place", {{1, 20}, {2, 20}, {1, 20}, {1, 20}}, {1, 2}, {1, 1}},
    {"leaving a score and coming back goes behind", {{1, 20}, {2, 20}, {1, 19}, {1, 20}}, {2, 1}, {1, 1}},
    {"a lower score moves down", {{1, 50}, {2, 40}, {3, 30}, {1, 10}}, {2, 3, 1}, {1, 2, 3}},
    {"scores at both ends of the range", {{1, 0}, {2, kMaxScore}, {3, 0}}, {2, 1, 3}, {1, 2, 2}},
    {"going up past others and back", {{1, 5}, {2, 7}, {1, 9}, {3, 7}, {1, 7}}, {2, 3, 1}, {1, 1, 1}},
};

}  // namespace

// Both stores answer one table of post sequences alike: the page order, its ranks, every own
// rank and the counts behind them.
TEST_P(Stores, OnePageOrderForEverySequenceOfPosts) {
    for (const OrderCase& c : kOrderCases) {
        // A fresh backend for each case, because rows left by an earlier sequence would change
        // both the order and the ranks.
        StoreBackend place(GetParam());
        auto store = place.Open();
        for (auto [player, score] : c.posts)
            store->Post({DeviceId(player), "pub" + std::to_string(player), "P", score, 0, 1});
        std::vector<int> order;
        std::vector<std::int64_t> ranks;
        for (const PageRow& r : store->Page({}, 100)) {
            // Drops the three letters of "pub" to get the player number back.
            order.push_back(std::stoi(r.publicName.substr(3)));
            ranks.push_back(r.rank);
        }
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(ranks, c.ranks) << c.what;
        // Bounded by both lists, so a page with too few rows fails the comparison above and does
        // not index past the end here.
        for (std::size_t i = 0; i < c.order.size() && i < order.size(); ++i) {
            auto own = store->Own(DeviceId(c.order[i]));
            ASSERT_TRUE(own) << c.what;
            EXPECT_EQ(own->rank, c.ranks[i]) << c.what << ", player " << c.order[i];
        }
        EXPECT_EQ(store->EntryCount(), static_cast<std::int64_t>(c.order.size())) << c.what;
        EXPECT_TRUE(store->CountsMatchEntries()) << c.what;
    }
}

namespace {
// Hands a fixed list to Import.
void FeedAll(BulkSink& sink, const std::vector<StoredEntry>& entries, const std::vector<StoredPicture>& pictures = {}) {
    for (const auto& e : entries) sink.Entry(e);
    for (const auto& p : pictures) sink.Picture(p);
}
// The last argument is the moment the score was reached, which Post would set by itself. Choosing
// it here is what makes equal moments possible without depending on the clock.
StoredEntry Stored(int n, std::int64_t score, std::int64_t reached) {
    return {{DeviceId(n), "pub" + std::to_string(n), "P" + std::to_string(n), score, n % 10, 1}, reached, 1000};
}
}  // namespace

// Equal moments (possible on a busy server) fall back to the order the entries were first made.
TEST_P(Stores, EqualMomentsAreOrderedByEntry) {
    store_->Import("", [](BulkSink& sink) {
        FeedAll(sink, {Stored(1, 5, 100), Stored(2, 5, 100), Stored(3, 5, 50), Stored(4, 9, 100)});
    });
    // P4 leads by score. P3 reached 5 at moment 50, before the others, and P1 and P2 share moment
    // 100, so the one imported first goes ahead.
    EXPECT_EQ(Names({}), (V{"P4", "P3", "P1", "P2"}));
    Post(2, "P2", 5);  // the same score again: nothing moves
    Post(5, "P5", 5);  // reached now, after all of them
    EXPECT_EQ(Names({}), (V{"P4", "P3", "P1", "P2", "P5"}));
    // P5 is last in the order but still second in rank, because only P4 has a higher score.
    EXPECT_EQ(store_->Own(DeviceId(5))->rank, 2);
    EXPECT_TRUE(store_->CountsMatchEntries());
}

// Moving a store keeps everything a reader can see: the order, the ranks, the pictures and
// the picture key (so public picture names stay the same).
TEST_P(Stores, AStoreMovesWholeIntoAnEmptyOne) {
    TempDir dir;
    SqliteStore from((dir.path() / "old.db").string());
    // The length is given because of the zero byte inside the key: losing what follows it would
    // change the key, and with it the public picture names.
    const std::string key = from.PictureKey(std::string("k\0ey", 4));
    for (int i = 0; i < 40; ++i)
        from.Post({DeviceId(i), "pub" + std::to_string(i), "P" + std::to_string(i), i % 7, i % 10, i % 3});
    from.Post({DeviceId(3), "pub3", "P3", 6, 1, 0});  // reaches 6 last
    // A zero byte, a tab, a newline and a backslash, which a text-based copy between stores would
    // have to escape correctly.
    const std::string jpeg = MakeJpeg(20, 20) + std::string("\0\t\n\\", 4);
    from.PutPicture(DeviceId(3), "pub3", jpeg);
    // Export pushes each stored item into the sink that Import hands out, so the data goes
    // straight from one store to the other. The picture key travels separately, as the first
    // argument.
    store_->Import(from.StoredPictureKey(), [&](BulkSink& sink) { from.Export(sink); });

    EXPECT_EQ(store_->PictureKey("other"), key);
    EXPECT_EQ(store_->EntryCount(), 40);
    // Both pages are read in full and compared row by row, so a difference in order shows up even
    // where the scores are equal.
    auto a = from.Page({}, 100), b = store_->Page({}, 100);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::tie(a[i].rank, a[i].name, a[i].score, a[i].weapon, a[i].avatar, a[i].publicName),
                  std::tie(b[i].rank, b[i].name, b[i].score, b[i].weapon, b[i].avatar, b[i].publicName))
            << i;
    }
    // Among 40 players the score i % 7 is 6 for five of them: 6, 13, 20, 27 and 34. P3 joins them
    // last, which puts it at index 5.
    EXPECT_EQ(b.at(5).name, "P3");  // the last of six to reach six
    EXPECT_EQ(store_->Own(DeviceId(3))->rank, from.Own(DeviceId(3))->rank);
    EXPECT_EQ(store_->Picture("pub3"), jpeg);
    EXPECT_TRUE(store_->CountsMatchEntries());
    // A store that already holds entries refuses an import, and the count below shows that the
    // refused attempt added nothing.
    EXPECT_THROW(store_->Import("", [&](BulkSink& sink) { from.Export(sink); }), std::runtime_error);
    EXPECT_EQ(store_->EntryCount(), 40);
}

TEST_P(Stores, EachMigrationRunsOnce) {
    EXPECT_EQ(backend_->Migrations(*store_), (std::vector<int>{1, 2}));
    Post(1, "A", 3);
    // Closed before it is opened again, so the second Open meets a database whose migrations are
    // already recorded and must not run or list them twice.
    store_.reset();
    store_ = backend_->Open();
    EXPECT_EQ(backend_->Migrations(*store_), (std::vector<int>{1, 2}));
    EXPECT_EQ(Names({}), (V{"A"}));
}

// A database written by the first version (a counter for `reached`, no counts) is upgraded in
// place: its order stays, its counts are made, and later posts queue behind it.
TEST(StoreUpgrade, TheFirstVersionsTablesAreUpgradedInPlace) {
    for (const std::string kind : {"sqlite", "postgres"}) {
        StoreBackend place(kind);
        if (!place.available()) continue;
        const std::string blob = kind == "sqlite" ? "BLOB" : "BYTEA";
        const std::string integer = kind == "sqlite" ? "INTEGER" : "BIGINT";
        // Written through Sql before the store is opened, so that Open finds the old tables. B has
        // the counter 1 and A has 2, so B comes first at 20 points although A is inserted first.
        place.Sql("CREATE TABLE meta (key TEXT PRIMARY KEY, value " + blob +
                  " NOT NULL);"
                  "CREATE TABLE entries (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
                  " score " +
                  integer + " NOT NULL, weapon INTEGER NOT NULL, avatar INTEGER NOT NULL, reached " + integer +
                  " NOT NULL, updated " + integer +
                  " NOT NULL);"
                  "CREATE INDEX entries_by_rank ON entries (score DESC, reached ASC);"
                  "CREATE TABLE pictures (id TEXT PRIMARY KEY, public_name TEXT NOT NULL UNIQUE, jpeg " +
                  blob + " NOT NULL, updated " + integer +
                  " NOT NULL);"
                  "INSERT INTO entries VALUES ('" +
                  DeviceId(1) +
                  "', 'pa', 'A', 20, 0, 1, 2, 0),"
                  " ('" +
                  DeviceId(2) + "', 'pb', 'B', 20, 0, 1, 1, 0), ('" + DeviceId(3) + "', 'pc', 'C', 30, 0, 1, 3, 0);" +
                  (kind == "sqlite" ? "" : "CREATE SEQUENCE entries_reached START 4;"));
        // Opening is what upgrades the tables; no separate step is called.
        auto store = place.Open();
        EXPECT_EQ(place.Migrations(*store), (std::vector<int>{1, 2})) << kind;
        auto names = [&] {
            V out;
            for (const auto& r : store->Page({}, 10)) out.push_back(r.name);
            return out;
        };
        EXPECT_EQ(names(), (V{"C", "B", "A"})) << kind;
        EXPECT_TRUE(store->CountsMatchEntries()) << kind;
        EXPECT_EQ(store->Own(DeviceId(1))->rank, 2) << kind;
        // D reaches 20 first, then B drops to 19 and returns. The expected order C, A, D, B holds
        // only if new moments sort after the old counters 1 to 3.
        store->Post({DeviceId(4), "pd", "D", 20, 0, 1});
        store->Post({DeviceId(2), "pb", "B", 19, 0, 1});
        store->Post({DeviceId(2), "pb", "B", 20, 0, 1});
        EXPECT_EQ(names(), (V{"C", "A", "D", "B"})) << kind;
        EXPECT_TRUE(store->CountsMatchEntries()) << kind;
    }
}

// Players moving up and down past one another at the same time: every post lands, and the
// counts the ranks come from still match the entries.
TEST_P(Stores, OppositeMovesAtOnceKeepTheCountsRight) {
    // 40 players and 1600 posts in total. Each thread has players of its own, so what the threads
    // compete for is the shared counts of the scores 10 and 20.
    constexpr int kThreads = 8, kPlayers = 5, kRounds = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int r = 0; r < kRounds; ++r) {
                    for (int p = 0; p < kPlayers; ++p) {
                        // Thread 3, for example, has players 15 to 19, so no two threads post for
                        // the same player.
                        int n = t * kPlayers + p;
                        // Half the players go 10 -> 20 while the other half go 20 -> 10.
                        std::int64_t score = ((r + t) % 2) ? 10 : 20;
                        store_->Post({DeviceId(n), "pub" + std::to_string(n), "P", score, 0, 1});
                    }
                }
            } catch (const std::exception&) {
                // An exception that leaves a thread function ends the program, so failures are
                // counted here and checked after the join.
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    if (GetParam() == "postgres") {
        // The cast is valid only for this backend. Zero means that no deadlock came up at all; one
        // that was retried with success would still fail the test.
        EXPECT_EQ(static_cast<PgStore&>(*store_).DeadlocksRetried(), 0);
    }
    EXPECT_EQ(store_->EntryCount(), kThreads * kPlayers);
    EXPECT_TRUE(store_->CountsMatchEntries());
    // The last round leaves the odd threads' players at 20 and the even threads' at 10.
    EXPECT_EQ(store_->Own(DeviceId(kPlayers))->rank, 1);
    auto low = store_->Own(DeviceId(0));
    EXPECT_EQ(low->score, 10);
    // Four odd threads with five players each put 20 players at 20 points, so those at 10 share
    // rank 21.
    EXPECT_EQ(low->rank, kThreads / 2 * kPlayers + 1);
}

TEST(PostgresStore, NoServerIsAClearFailureWithinTheDeadline) {
    TempDir dir;
    PgOptions o;
    o.deadline = std::chrono::milliseconds(500);
    try {
        // A host that begins with a slash names a folder of Unix sockets. This one does not exist,
        // so there is nothing to connect to and no real server can answer by chance.
        PgStore store("postgresql:///x?host=" + (dir.path() / "none").string(), o);
        ADD_FAILURE() << "connected to nothing";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot connect to PostgreSQL"), std::string::npos) << e.what();
    }
}
