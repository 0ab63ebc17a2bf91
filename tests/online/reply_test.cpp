// Reading the score service's replies: the line and field rules, and what a line must carry
// to be shown.
#include <gtest/gtest.h>

#include "online/score_reply.h"

using namespace zest::game::score;

namespace {

// Positions of the rows read from a reply, in order.
std::vector<int> Positions(const std::string& reply) {
    std::vector<int> out;
    for (auto& r : ParseBoard(reply)) out.push_back(r.position);
    return out;
}

}  // namespace

TEST(ScoreReply, OnlyExactDoneIsASuccessfulPost) {
    EXPECT_TRUE(IsDone("Done"));
    // Each near miss differs by letter case, a space, a line ending or the whole text, so a check
    // that trims or ignores case would fail here.
    for (const char* other : {"Done\n", "done", " Done", "Done\r", "", "null", "Error"})
        EXPECT_FALSE(IsDone(other)) << '"' << other << '"';
}

// An empty reply and the exact text null hold no lines, but a lone line feed holds one: trimming
// leaves an empty text, which still splits into a single empty line.
TEST(ScoreReply, LinesAfterTrailingLineFeedsAreRemoved) {
    struct Case {
        const char* reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"null", {}},
        {"a\n\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},  // only the end is trimmed
        {"a\r\nb\r", {"a\r", "b\r"}},  // a carriage return stays part of its line
        {"\n", {""}},
        {"null\n", {"null"}},  // not exactly "null": one (unreadable) line
    };
    for (auto& c : cases) EXPECT_EQ(ReplyLines(c.reply), c.lines) << '"' << c.reply << '"';
}

// The optional keeps an unreadable field apart from a real 0. 99999999999 does not fit an int and
// must be refused, not wrapped or clamped to some other number.
TEST(ScoreReply, NumbersAreWholeFieldsWithAnOptionalSign) {
    struct Case {
        const char* field;
        std::optional<int> value;
    } cases[] = {{"0", 0},
                 {"42", 42},
                 {"-1", -1},
                 {"+7", 7},
                 {"007", 7},
                 {"", std::nullopt},
                 {"-", std::nullopt},
                 {"1.5", std::nullopt},
                 {" 3", std::nullopt},
                 {"3\r", std::nullopt},
                 {"x", std::nullopt},
                 {"99999999999", std::nullopt},
                 {"--1", std::nullopt}};
    for (auto& c : cases) EXPECT_EQ(ParseInt(c.field), c.value) << '"' << c.field << '"';
}

TEST(ScoreReply, BoardRowsCarryTheirFields) {
    // The fields are id, name, score, knife, avatar and picture name. The two closing line feeds
    // must not add a third row.
    auto rows = ParseBoard("x;Ann;120;3;2;ignored\ny;Bob;99;0;-1;pic-bob\n\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].position, 1);
    EXPECT_EQ(rows[0].name, "Ann");
    EXPECT_EQ(rows[0].score, "120");
    // The third field is kept twice, as the text 120 and as the number 120.
    EXPECT_EQ(rows[0].level, 120);
    EXPECT_EQ(rows[0].knife, "3");
    EXPECT_EQ(rows[0].avatar, 2);
    EXPECT_FALSE(rows[0].UsesUpload());
    EXPECT_EQ(rows[0].picture, "");  // never read for a built-in avatar
    EXPECT_EQ(rows[1].avatar, -1);
    EXPECT_TRUE(rows[1].UsesUpload());
    EXPECT_EQ(rows[1].picture, "pic-bob");
}

// A position counts lines of the reply, not readable rows. With a blank line between two good
// ones, the blank uses up place 2 and the rows get 1 and 3. An avatar of 0 means an upload, so
// that line also needs a sixth field.
TEST(ScoreReply, UnreadableLinesAreSkippedAndKeepTheirPlaces) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<int> positions;
    } cases[] = {
        {"well formed", "a;A;1;0;1\nb;B;2;0;1;p", {1, 2}},
        {"too few fields", "a;A;1;0\nb;B;2;0;1", {2}},
        {"text as score", "a;A;lots;0;1\nb;B;2;0;1", {2}},
        {"text as knife", "a;A;1;sword;1\nb;B;2;0;1", {2}},
        {"text as avatar", "a;A;1;0;me\nb;B;2;0;1", {2}},
        {"upload without picture name", "a;A;1;0;0\nb;B;2;0;1", {2}},
        {"built-in needs no picture name", "a;A;1;0;4", {1}},
        {"empty line between", "a;A;1;0;1\n\nb;B;2;0;1", {1, 3}},
        {"every line unreadable", "garbage\nmore garbage", {}},
        {"html error page", "<html><body>500</body></html>\n", {}},
        {"name with carriage return kept", "a;A\r;1;0;1", {1}},
    };
    for (auto& c : cases) EXPECT_EQ(Positions(c.reply), c.positions) << c.what;
}

// Here the fourth field is the rank, where a board row has the knife. An upload avatar of 0 is
// accepted without a picture name, unlike on the board.
TEST(ScoreReply, OwnEntryIsTheFirstLine) {
    auto e = ParseOwnEntry("id;Me;250;17;0\nother;X;1;1;1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Me");
    EXPECT_EQ(e->score, "250");
    EXPECT_EQ(e->level, 250);
    EXPECT_EQ(e->rank, 17);
    EXPECT_TRUE(e->UsesUpload());

    struct Case {
        const char* what;
        const char* reply;
    } none[] = {{"null", "null"},
                {"empty", ""},
                {"only line feeds", "\n\n"},
                {"short", "id;Me;250;17"},
                {"text rank", "id;Me;250;first;1"},
                {"bad first line, good second", "junk\nid;Me;250;17;1"},
                {"carriage return on the avatar", "id;Me;250;17;1\r\n"}};
    // The first line alone decides: a good second line does not rescue a bad first one, and a
    // carriage return left on the avatar makes that number, and so the entry, unreadable.
    for (auto& c : none) EXPECT_FALSE(ParseOwnEntry(c.reply)) << c.what;
}
