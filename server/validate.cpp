/*
 * Screens raw client input: identifiers, picture file names, integers, display names and JPEG
 * bytes. The functions share no state and read only the view they are given. Refusal comes back as
 * false or nullopt, except from CleanName, which repairs its input and falls back to a fixed name.
 * IdentifierFromPictureFile rests on IsValidIdentifier; CleanName decodes with DecodeUtf8 and
 * filters with IsUnwantedInName.
 */
#include "server/validate.h"

#include <algorithm>
#include <charconv>

namespace zest::scores {

bool IsValidIdentifier(std::string_view id) {
    if (id.size() < 16 || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> IdentifierFromPictureFile(std::string_view fileName) {
    constexpr std::string_view kExt = ".jpg";
    // The size test comes first so that the subtraction cannot wrap; it also refuses a bare
    // ".jpg". The match is case-sensitive.
    if (fileName.size() <= kExt.size() || fileName.substr(fileName.size() - kExt.size()) != kExt) return std::nullopt;
    std::string_view id = fileName.substr(0, fileName.size() - kExt.size());
    if (!IsValidIdentifier(id)) return std::nullopt;
    return std::string(id);
}

std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi) {
    // Twenty characters fit the longest int64_t, "-9223372036854775808"; longer zero-padded text
    // is refused too.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "12x" is caught by the end test and
    // overflow by ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its length, or 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // min exposes padding: C0 AF decodes to 0x2F, which one byte could hold.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool IsUnwantedInName(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)  // C0, DEL, C1 controls
           || cp == ';'                                           // the field separator
           || cp == 0x2028 || cp == 0x2029                        // line and paragraph separators
           || (cp >= 0x202A && cp <= 0x202E)                      // bidirectional overrides
           || (cp >= 0x2066 && cp <= 0x2069)                      // bidirectional isolates
           || cp == 0xFEFF;                                       // byte-order mark
}

}  // namespace

std::string CleanName(std::string_view raw, std::size_t maxCodePoints) {
    std::string out;
    out.reserve(std::min<std::size_t>(raw.size(), maxCodePoints * 4));
    std::size_t count = 0;
    for (std::size_t i = 0; i < raw.size();) {
        char32_t cp = 0;
        std::size_t len = DecodeUtf8(raw, i, cp);
        if (len == 0) {  // a stray byte: skip it alone and resynchronise
            ++i;
            continue;
        }
        if (!IsUnwantedInName(cp)) {
            // Testing out rather than i also drops spaces that follow removed characters at the
            // start.
            if (out.empty() && cp == ' ') {  // leading spaces
                i += len;
                continue;
            }
            // Only kept code points count, so removed ones use up no room.
            if (count == maxCodePoints) break;
            out.append(raw.substr(i, len));
            ++count;
        }
        i += len;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return "NoName";
    return out;
}

std::optional<JpegInfo> InspectJpeg(std::string_view bytes) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
    if (at(bytes.size() - 2) != 0xFF || at(bytes.size() - 1) != 0xD9) return std::nullopt;
    std::optional<JpegInfo> frame;
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (at(i) != 0xFF) return std::nullopt;
        unsigned char marker = at(i + 1);
        if (marker == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        // Standalone markers carry no length; none of them may stand before the scan.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            return std::nullopt;
        }
        // The big-endian length counts its own two bytes but not the marker: 00 11 is 17, so the
        // next segment starts 19 bytes on.
        std::size_t length = (std::size_t{at(i + 2)} << 8) | at(i + 3);
        if (length < 2 || i + 2 + length > bytes.size()) return std::nullopt;
        // C4, C8 and CC lie in the frame range but do not start a frame; C4, for one, holds
        // Huffman tables.
        bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // A second frame header is refused. A length of at least eight keeps the reads up to i
            // + 8 inside the segment.
            if (frame || length < 8) return std::nullopt;
            int height = (at(i + 5) << 8) | at(i + 6);
            int width = (at(i + 7) << 8) | at(i + 8);
            if (width == 0 || height == 0) return std::nullopt;
            frame = JpegInfo{width, height};
        }
        // frame is still empty if the scan comes before a frame header, so that order is refused
        // as well.
        if (marker == 0xDA) return frame;  // start of scan: the entropy-coded data follows
        i += 2 + length;
    }
    return std::nullopt;
}

}  // namespace zest::scores
