/*
 * Turns reply text into board rows or one own entry: the text is cut into lines, each line into
 * fields, and the numeric fields are checked before use. Unusable input shows as an empty list or
 * nullopt. ParseBoard drops just the bad line, while ParseOwnEntry gives up if the first line is
 * bad.
 */
#include "online/score_reply.h"

#include <charconv>

namespace zest::game::score {

namespace {

// Empty pieces are kept so that field numbers do not shift: "a;;b" gives "a", "" and "b". Empty
// text gives one empty piece, not none.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::vector<std::string> ReplyLines(std::string_view text) {
    // A body of nothing but line feeds passes this test and becomes one empty line, which both
    // parsers refuse for having too few fields.
    if (text.empty() || text == "null") return {};
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return Split(text, '\n');
}

std::vector<std::string> Fields(std::string_view line) { return Split(line, ';'); }

std::optional<int> ParseInt(std::string_view field) {
    std::string_view digits = field;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Refuses a lone sign, and also guards the field.front() call below against an empty field.
    if (digits.empty()) return std::nullopt;
    // Only one sign was removed, so "+-5" fails here; without this loop from_chars would read it
    // as -5 once the plus is gone.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a minus but not a plus.
    if (field.front() == '+') field.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;  // out of range
    return value;
}

std::vector<BoardRow> ParseBoard(std::string_view reply) {
    std::vector<BoardRow> rows;
    auto lines = ReplyLines(reply);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto f = Fields(lines[i]);
        if (f.size() < 5) continue;
        auto level = ParseInt(f[2]), knife = ParseInt(f[3]), avatar = ParseInt(f[4]);
        if (!level || !knife || !avatar) continue;
        BoardRow row;
        // Counts lines, not accepted rows: if the second of three lines is unreadable, the rows
        // get positions 1 and 3.
        row.position = int(i) + 1;
        row.name = f[1];
        row.score = f[2];
        row.level = *level;
        row.knife = f[3];
        row.avatar = *avatar;
        if (row.UsesUpload()) {
            if (f.size() < 6) continue;  // an uploaded picture with no name to fetch it by
            row.picture = f[5];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<OwnEntry> ParseOwnEntry(std::string_view reply) {
    auto lines = ReplyLines(reply);
    if (lines.empty()) return std::nullopt;
    auto f = Fields(lines[0]);
    if (f.size() < 5) return std::nullopt;
    // Field 3 is the rank here but the knife in a board row, so the two line layouts are not
    // interchangeable.
    auto level = ParseInt(f[2]), rank = ParseInt(f[3]), avatar = ParseInt(f[4]);
    if (!level || !rank || !avatar) return std::nullopt;
    return OwnEntry{f[1], f[2], *level, *rank, *avatar};
}

}  // namespace zest::game::score
