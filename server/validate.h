#pragma once
// Checks applied at the edge of the score service, before anything reaches the store. Every
// value a client sends passes through one of these; nothing here knows HTTP or SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zest::scores {

// A device identifier: 16 to 64 characters of ASCII letters, digits and '-'. That covers the
// desktop game's 32 lowercase hex digits, a 16-digit Android ID and a dashed UUID, while keeping
// the identifier safe inside a picture file name and a URL. Case matters: two spellings are two
// players.
bool IsValidIdentifier(std::string_view id);

// The identifier in an upload's file name, which must be exactly identifier + ".jpg".
std::optional<std::string> IdentifierFromPictureFile(std::string_view fileName);

// A whole decimal number with an optional '-', no spaces, no '+', within [lo, hi].
std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi);

// Names a reader will see: ';' and line breaks would split the reply lines, control characters
// would garble the row. Invalid UTF-8 is dropped, ends are trimmed, and the result is at most
// `maxCodePoints` characters, cut between characters. An empty result reads as "NoName".
inline constexpr std::size_t kMaxNameCodePoints = 24;
std::string CleanName(std::string_view raw, std::size_t maxCodePoints = kMaxNameCodePoints);

// What a JPEG header says, when the bytes are a complete baseline or progressive JPEG.
struct JpegInfo {
    int width = 0;
    int height = 0;
};
// Walks the marker segments from SOI to SOS, reads the frame size and wants EOI at the end.
// Anything else (another format, a truncated file, a segment running past the end, a zero or
// missing frame size) is not a picture we serve.
std::optional<JpegInfo> InspectJpeg(std::string_view bytes);

}  // namespace zest::scores
