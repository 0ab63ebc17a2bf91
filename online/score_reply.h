#pragma once
// Reading the score service's plain-text replies. A reply is lines split by a single line feed
// (trailing line feeds dropped first, nothing else trimmed), fields split by ";". "null" or an
// empty body means no data.
//
// The service should only send well-formed lines, but a line we cannot read must not take the
// whole page down: a line with fewer fields than we read, or with text where a number belongs
// (a sign counts as numeric: "-1" is an uploaded avatar), is skipped and the rest are shown.
// Row numbers stay the line's position in the reply, so a skipped line leaves a gap rather than
// moving everyone below it up a place. A reply whose every line is skipped has no data.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zest::game::score {

// The lines of a reply; empty for "null" or an empty body.
std::vector<std::string> ReplyLines(std::string_view text);
std::vector<std::string> Fields(std::string_view line);
// A whole field as a decimal int with an optional sign; nothing else (no spaces) is accepted.
std::optional<int> ParseInt(std::string_view field);

// The post's only success: exactly "Done" (a trailing line feed makes it something else).
inline bool IsDone(std::string_view reply) { return reply == "Done"; }

// One leaderboard row.
struct BoardRow {
    int position = 0;  // 1-based line position in the reply
    std::string name;
    std::string score;    // shown as sent
    int level = 0;        // the score parsed, for the badge
    std::string knife;    // matched against the knife cells' names
    int avatar = 0;       // 1 or more: built-in picture; 0 or less: the uploaded one
    std::string picture;  // field 5, read (and required) only for an uploaded avatar
    bool UsesUpload() const { return avatar <= 0; }
};
std::vector<BoardRow> ParseBoard(std::string_view reply);

// The first line of an own-entry reply (further lines are not read).
struct OwnEntry {
    std::string name;
    std::string score;
    int level = 0;
    int rank = 0;
    int avatar = 0;
    bool UsesUpload() const { return avatar <= 0; }
};
std::optional<OwnEntry> ParseOwnEntry(std::string_view reply);

}  // namespace zest::game::score
