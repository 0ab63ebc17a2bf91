// The service as the game meets it: every endpoint and reply form.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;

// Runs the service inside the test process, sends it the game's requests and checks the exact
// reply text, sometimes looking into its store or log as well. "Done" means accepted, "null" means
// nothing to show, and an empty body means refused. Page replies are split by Lines and Fields
// into rows of six fields: rank, name, score, weapon, avatar and public picture name. Each test
// starts with its own service and posts the entries it needs, mostly with different scores so that
// the row order is known.
TEST(PostScore, RepliesExactlyDoneAndUpdatesTheEntryInPlace) {
    RunningService svc;
    const std::string id = DeviceId(1);
    EXPECT_EQ(svc.PostEntry(id, "Alice", 7, 2, 3), "Done");
    EXPECT_EQ(svc.PostEntry(id, "Alice B", 12, 4, 0), "Done");
    // Counted in the store itself, so a leftover second row would show even if the page hid it.
    EXPECT_EQ(svc.store().EntryCount(), 1);
    auto lines = Lines(svc.Page(std::nullopt, std::nullopt));
    ASSERT_EQ(lines.size(), 1u);
    auto f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], "Alice B");
    EXPECT_EQ(f[2], "12");
    EXPECT_EQ(f[3], "4");
    EXPECT_EQ(f[4], "0");
}

TEST(PostScore, NameIsStoredCleaned) {
    RunningService svc;
    // The name holds the field separator, line breaks and a control character, each of which could
    // break up a row. The hex escape stops at "g" because that is not a hex digit; a letter from a
    // to f there would become part of it.
    EXPECT_EQ(svc.PostEntry(DeviceId(1), "Bo;b\nthe\r\x01great", 5), "Done");
    // The lower score puts this entry on the second row.
    EXPECT_EQ(svc.PostEntry(DeviceId(2), "", 4), "Done");
    auto lines = Lines(svc.Page(std::nullopt, std::nullopt));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0]).size(), 6u) << "the name cannot add fields";
    EXPECT_EQ(Fields(lines[0])[1], "Bobthegreat");
    EXPECT_EQ(Fields(lines[1])[1], "NoName");
}

TEST(PostScore, BadFormsAreRefusedWithAnEmptyBodyAndOneLogLine) {
    RunningService svc;
    const std::string id = DeviceId(1);
    httplib::Params good = {{"idDevice", id}, {"name", "N"}, {"score", "5"}, {"weapon", "1"}, {"indexAvatar", "2"}};
    // Builds a copy of the good form with one field replaced, or dropped when the value is
    // nullopt, so a refusal can be traced to that single field.
    auto with = [&](const std::string& key, std::optional<std::string> value) {
        httplib::Params p;
        for (const auto& [k, v] : good) {
            if (k != key) p.emplace(k, v);
        }
        if (value) p.emplace(key, *value);
        return p;
    };
    struct Case {
        const char* what;
        httplib::Params form;
    };
    httplib::Params twice = good;
    // Params is a multimap, so this adds a second identifier beside the first and does not replace
    // it.
    twice.emplace("idDevice", DeviceId(2));
    const Case cases[] = {
        {"no identifier", with("idDevice", std::nullopt)},
        {"short identifier", with("idDevice", "abc")},
        {"no score", with("score", std::nullopt)},
        {"score not a number", with("score", "ten")},
        {"negative score", with("score", "-1")},
        {"huge score", with("score", "99999999999")},
        {"fractional score", with("score", "5.5")},
        {"no weapon", with("weapon", std::nullopt)},
        {"weapon out of range", with("weapon", "1000")},
        {"no avatar", with("indexAvatar", std::nullopt)},
        {"avatar not a number", with("indexAvatar", "x")},
        {"identifier twice", twice},
        {"score past the last level", with("score", std::to_string(kMaxScore + 1))},
    };
    for (const auto& c : cases) {
        // The count is taken afresh for each case, so the check below demands exactly one new line
        // per refusal.
        std::size_t logsBefore = svc.Logs().size();
        auto r = svc.PostRaw("PostScore.php", c.form);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->body, "") << c.what;
        EXPECT_GE(r->status, 400) << c.what;
        EXPECT_EQ(svc.Logs().size(), logsBefore + 1) << c.what;
    }
    // None of the refused forms may have left an entry behind.
    EXPECT_EQ(svc.store().EntryCount(), 0);
    EXPECT_EQ(svc.PostEntry(id, "N", 5, 1, 2), "Done") << "the good form itself passes";
    // Together with the case of kMaxScore + 1 above, this pins the limit from both sides.
    EXPECT_EQ(svc.PostEntry(id, "N", kMaxScore, 1, 2), "Done") << "the last level passes";
}

TEST(PostScore, UploadedAvatarNumbersAreKept) {
    RunningService svc;
    // Both 0 and -1 must come back as they were sent, not folded into one value. The scores 3 and
    // 2 fix the row order.
    EXPECT_EQ(svc.PostEntry(DeviceId(1), "Up", 3, 0, 0), "Done");
    EXPECT_EQ(svc.PostEntry(DeviceId(2), "Minus", 2, 0, -1), "Done");
    auto lines = Lines(svc.Page(std::nullopt, std::nullopt));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0])[4], "0");
    EXPECT_EQ(Fields(lines[1])[4], "-1");
}

namespace {
// One player at each edge of the game's four pages.
const std::vector<std::int64_t> kEdgeScores = {1, 99, 100, 499, 500, 999, 1000, 4000};

std::vector<std::string> Scores(const std::string& body) {
    std::vector<std::string> out;
    // "null" is turned into an empty list here, since it would otherwise be split as if it were a
    // row.
    if (body == "null") return out;
    // at() throws on a row that is too short, so a malformed reply fails the test where plain
    // indexing would read out of bounds.
    for (const auto& l : Lines(body)) out.push_back(Fields(l).at(2));
    return out;
}
}  // namespace

TEST(Pages, BandsIncludeTheLowerBoundAndExcludeTheUpper) {
    RunningService svc;
    for (std::size_t i = 0; i < kEdgeScores.size(); ++i) {
        ASSERT_EQ(svc.PostEntry(DeviceId(static_cast<int>(i)), "P" + std::to_string(i), kEdgeScores[i]), "Done");
    }
    using V = std::vector<std::string>;
    // Each bound is tested with the score on it and the one just below: 1000 appears here, while
    // 999 appears only on the next page.
    EXPECT_EQ(Scores(svc.Page(1000, std::nullopt)), (V{"4000", "1000"}));
    EXPECT_EQ(Scores(svc.Page(500, 1000)), (V{"999", "500"}));
    EXPECT_EQ(Scores(svc.Page(100, 500)), (V{"499", "100"}));
    EXPECT_EQ(Scores(svc.Page(0, 100)), (V{"99", "1"}));
    EXPECT_EQ(Scores(svc.Page(std::nullopt, 100)), (V{"99", "1"})) << "no lower bound without minScore";
    EXPECT_EQ(Scores(svc.Page(std::nullopt, std::nullopt)), (V{"4000", "1000", "999", "500", "499", "100", "99", "1"}));
    EXPECT_EQ(Lines(svc.Page(std::nullopt, std::nullopt, "1")).size(), 1u) << "the top-player card's read";
    EXPECT_EQ(svc.Page(5000, std::nullopt), "null");
    // A lower bound above the upper one is not an error; it simply matches nobody.
    EXPECT_EQ(svc.Page(200, 100), "null") << "an empty band";
}

TEST(Pages, LineFormAndRanks) {
    RunningService svc;
    svc.PostEntry(DeviceId(1), "First", 50, 3, 4);
    svc.PostEntry(DeviceId(2), "Tied", 40, 1, 2);
    svc.PostEntry(DeviceId(3), "AlsoTied", 40, 9, 0);
    svc.PostEntry(DeviceId(4), "Last", 10, 0, 1);
    std::string body = svc.Page(0, 100);
    // Newlines stand between rows only, with none after the last.
    EXPECT_NE(body.back(), '\n');
    auto lines = Lines(body);
    ASSERT_EQ(lines.size(), 4u);
    auto f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[1], "First");
    EXPECT_EQ(f[2], "50");
    EXPECT_EQ(f[3], "3");
    EXPECT_EQ(f[4], "4");
    // A rank is one more than the number of higher scores. Both entries with 40 have one above
    // them and get 2, and the entry with 10 has three above it and gets 4, so rank 3 is skipped.
    EXPECT_EQ(Fields(lines[1])[0], "2");
    EXPECT_EQ(Fields(lines[2])[0], "2") << "equal scores share a rank";
    EXPECT_EQ(Fields(lines[3])[0], "4");
    // A page further down still counts everyone above it.
    EXPECT_EQ(Fields(Lines(svc.Page(0, 20))[0])[0], "4");
}

TEST(Pages, TiesGoToWhoReachedTheScoreFirst) {
    RunningService svc;
    const std::string a = DeviceId(1), b = DeviceId(2), c = DeviceId(3);
    svc.PostEntry(a, "A", 20);
    svc.PostEntry(b, "B", 20);
    svc.PostEntry(c, "C", 20);
    // Fetches the page again on each call, so it shows the order after the latest post.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& l : Lines(svc.Page(std::nullopt, std::nullopt))) out.push_back(Fields(l)[1]);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(), (V{"A", "B", "C"}));
    svc.PostEntry(a, "A2", 20, 5, 5);  // the same score again (a new name) keeps the place
    EXPECT_EQ(names(), (V{"A2", "B", "C"}));
    // Any change of score gives up the old place among equals, even when the score later returns
    // to the same value. Hence B ends up behind C.
    svc.PostEntry(b, "B", 21);
    svc.PostEntry(b, "B", 20);  // back to 20: reached it again only now
    EXPECT_EQ(names(), (V{"A2", "C", "B"}));
}

TEST(Pages, LimitIsCappedAndABadLimitReadsAsThirty) {
    RunningService svc;
    // With 120 entries, more than the cap of 100, a page of 100 rows can only come from the cap.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(svc.PostEntry(DeviceId(i), "P", i + 1), "Done");
    struct Case {
        std::string limit;
        std::size_t rows;
    };
    // Whole numbers above 100 are cut to 100, including one too large for 32 bits. Zero, negative
    // numbers, fractions, and digits with anything before or after them fall back to 30.
    const Case cases[] = {{"1", 1},    {"7", 7},  {"100", 100}, {"101", 100}, {"100000000000", 100},
                          {"abc", 30}, {"", 30},  {"0", 30},    {"-5", 30},   {"5.5", 30},
                          {"7;", 30},  {" 7", 30}};
    for (const auto& c : cases)
        EXPECT_EQ(Lines(svc.Page(std::nullopt, std::nullopt, c.limit)).size(), c.rows) << c.limit;
    EXPECT_EQ(Lines(svc.Post("GetScore.php", {})).size(), 30u) << "no limit at all";
}

TEST(Pages, BadBoundsAreRefused) {
    RunningService svc;
    svc.PostEntry(DeviceId(1), "P", 5);
    // Unlike a bad limit, a bad bound is not replaced by a default. The three forms cover text,
    // exponent notation and a bound given twice.
    for (const httplib::Params& form : std::vector<httplib::Params>{{{"limit", "30"}, {"minScore", "abc"}},
                                                                    {{"limit", "30"}, {"maxScore", "1e3"}},
                                                                    {{"minScore", "0"}, {"minScore", "5"}}}) {
        auto r = svc.PostRaw("GetScore.php", form);
        ASSERT_TRUE(r);
        // An empty body is a refusal; "null" would mean that the bounds were accepted and matched
        // nobody.
        EXPECT_EQ(r->body, "");
    }
}

TEST(OwnEntry, NameScoreRankAndAvatar) {
    RunningService svc;
    svc.PostEntry(DeviceId(1), "Top", 90);
    svc.PostEntry(DeviceId(2), "Me", 60, 2, 0);
    svc.PostEntry(DeviceId(3), "Same", 60);
    svc.PostEntry(DeviceId(4), "Low", 5);
    auto f = Fields(svc.Own(DeviceId(2)));
    // This reply has one field fewer than a page row, as the weapon is left out, so the rank is at
    // index 3 and the avatar at index 4.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1], "Me");
    EXPECT_EQ(f[2], "60");
    EXPECT_EQ(f[3], "2") << "one entry has a higher score";
    EXPECT_EQ(f[4], "0");
    EXPECT_EQ(Fields(svc.Own(DeviceId(3)))[3], "2") << "a tie shares the rank";
    // Three entries score higher, two of them tied at 60, which gives rank 4.
    EXPECT_EQ(Fields(svc.Own(DeviceId(4)))[3], "4");
    EXPECT_EQ(Fields(svc.Own(DeviceId(1)))[3], "1");
    EXPECT_EQ(svc.Own(DeviceId(9)), "null") << "no entry yet";
    // A malformed identifier is refused with an empty body, while a well-formed but unknown one
    // gets "null".
    auto bad = svc.PostRaw("GetMyScore.php", {{"idDevice", "nope"}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->body, "");
}

TEST(Pictures, RoundTripUnderTheIdentifierAndThePublicName) {
    RunningService svc;
    const std::string id = DeviceId(1);
    const std::string jpeg = MakeJpeg(192, 128);
    // The game uploads before it posts, so the entry may not exist yet.
    auto up = svc.Upload(id + ".jpg", jpeg);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->body, "Done");
    ASSERT_EQ(svc.PostEntry(id, "Pic", 10, 0, 0), "Done");
    // at() stops the test with an exception if the row or the field is missing.
    std::string publicName = Fields(Lines(svc.Page(std::nullopt, std::nullopt)).at(0)).at(5);
    EXPECT_NE(publicName, id) << "readers never see the identifier";
    EXPECT_EQ(publicName.size(), 32u);
    // The same bytes must be served under the owner's identifier and under the name that other
    // players see.
    for (const std::string& name : {id, publicName}) {
        auto r = svc.Picture(name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
        EXPECT_EQ(r->body, jpeg);
    }
    // A new upload replaces the picture.
    const std::string second = MakeJpeg(128, 128, 90);
    ASSERT_EQ(svc.Upload(id + ".jpg", second)->body, "Done");
    // The public name read before the second upload still works, so it belongs to the player and
    // not to one particular picture.
    EXPECT_EQ(svc.Picture(publicName)->body, second);
}

TEST(Pictures, MissingPictureIsAnEmptyNotFound) {
    RunningService svc;
    // The entry exists but nothing was uploaded for it, so the lookup has to fail on the picture
    // itself.
    svc.PostEntry(DeviceId(1), "NoPic", 10, 0, 2);
    auto r = svc.Picture(DeviceId(1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "");
}

TEST(Pictures, PublicNamesSurviveARestartAndTheKeyIsNeverLogged) {
    TempDir dir;
    const auto db = dir.path() / "scores.db";
    std::string before, logs;
    {
        // The inner block ends this service before a second one opens the same database file,
        // which makes it a real restart.
        RunningService svc(TestConfig(), db);
        svc.PostEntry(DeviceId(1), "Keep", 10, 0, 0);
        svc.Upload(DeviceId(1) + ".jpg", MakeJpeg(64, 64));
        before = Fields(Lines(svc.Page(std::nullopt, std::nullopt)).at(0)).at(5);
        svc.Own("bad");  // a few refusals, so there is something in the log
        svc.Upload("../x.jpg", "x");
        logs = svc.AllLogs();
    }
    RunningService again(TestConfig(), db);
    std::string after = Fields(Lines(again.Page(std::nullopt, std::nullopt)).at(0)).at(5);
    EXPECT_EQ(after, before);
    EXPECT_EQ(again.Picture(after)->status, 200);
    logs += again.AllLogs();
    const std::string key = again.store().PictureKey("unused");
    ASSERT_EQ(key.size(), 32u);
    std::string keyHex;
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15; a negative
    // char would index before the table. The byte 0xAF, for example, becomes "af".
    for (unsigned char c : key) {
        static const char* d = "0123456789abcdef";
        keyHex += d[c >> 4];
        keyHex += d[c & 15];
    }
    // Without this, the searches below would pass trivially on an empty log.
    EXPECT_FALSE(logs.empty());
    // The key is looked for both as raw bytes and as hex text, since a log line could carry it in
    // either form.
    EXPECT_EQ(logs.find(key), std::string::npos);
    EXPECT_EQ(logs.find(keyHex), std::string::npos);
    EXPECT_EQ(logs.find(DeviceId(1)), std::string::npos) << "identifiers are credentials: not logged either";
}

TEST(Health, AnswersTheMarker) {
    RunningService svc;
    auto r = svc.Get("/zestorama-scores/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, kHealthMarker);
}

TEST(Routing, UnknownPathsAndMethodsAreEmptyRefusals) {
    RunningService svc;
    // PostScore.php is a real endpoint, but only for POST, so a GET on it is answered like an
    // unknown path.
    for (const char* path : {"/", "/tandivo/Zestorama/", "/tandivo/Zestorama/PostScore.php",
                             "/tandivo/Zestorama/Other.php", "/index.php"}) {
        auto r = svc.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_EQ(r->body, "") << path;
    }
    // The refused requests must leave the service still answering.
    EXPECT_TRUE(svc.Healthy());
}
