/*
 * Checks the functions that screen outside input: identifiers, picture file names, integers,
 * player names and JPEG bytes. Most tests run a table of inputs through one function and print the
 * failing row's input or label, going on to the next row after a failure. The JPEG tests start
 * from a real encoded picture and damage chosen bytes, so that each broken file differs from a
 * good one in a known way. The tests share no state and need no running service.
 */
#include "server/validate.h"

#include <gtest/gtest.h>

#include "server/tests/support.h"

using namespace zest::scores;

TEST(Identifiers, AcceptsTheGameAndCommonDeviceForms) {
    struct Case {
        std::string id;
        bool ok;
    };
    // The lengths 16 and 64 pass while 15 and 65 fail. The other refused rows, apart from the
    // empty one, are 28 to 32 bytes long, so it is their characters that must get them refused.
    // The row with a zero byte passes its length of 32 explicitly; otherwise the string would end
    // at the zero and become a valid 16-character identifier.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},      // the desktop game's 32 hex digits
        {"9774d56d682e549c", true},                      // a 16-digit Android ID
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true},  // a dashed UUID
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"0123456789abcde", false},  // 15 characters
        {"", false},
        {"0123456789abcdef0123456789abcde/", false},
        {"../../../../../../etc/passwd", false},
        {"0123456789abcdef'; DROP TABLE x", false},
        {"0123456789abcdef 0123456789abcde", false},
        {"0123456789abcdef.0123456789abcde", false},
        {std::string("0123456789abcdef\0abcdef012345678", 32), false},
        {"0123456789abcdef0123456789abcdé", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidIdentifier(c.id), c.ok) << c.id;
}

TEST(Identifiers, PictureFileNameIsIdentifierPlusJpg) {
    EXPECT_EQ(IdentifierFromPictureFile("0123456789abcdef0123456789abcdef.jpg"), "0123456789abcdef0123456789abcdef");
    // The suffix is matched by case and removed once: "x.jpg.jpg" would leave "x.jpg", whose dot
    // no identifier may contain. A bare ".jpg" leaves an empty identifier, which is refused too.
    for (std::string bad : {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef.jpeg",
                            "0123456789abcdef0123456789abcdef.JPG", ".jpg", "../0123456789abcdef0123456789abcdef.jpg",
                            "/tmp/0123456789abcdef0123456789abcdef.jpg", "0123456789abcdef0123456789abcdef.jpg.jpg",
                            "0123456789abcdef0123456789abcdef.png"}) {
        EXPECT_FALSE(IdentifierFromPictureFile(bad)) << bad;
    }
}

TEST(Integers, StrictDecimalWithinRange) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
    };
    // An empty optional means refused, which keeps it distinct from a valid 0. The whole text must
    // be a number, so "5x" and "1e2" do not pass as 5 and 1. 9223372036854775808 is one more than
    // a 64-bit signed integer holds and must be refused, not wrapped.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-1", -1},
        {"100", 100},
        {"101", std::nullopt},
        {"-101", {}},
        {"", {}},
        {"+5", {}},
        {" 5", {}},
        {"5 ", {}},
        {"5x", {}},
        {"0x10", {}},
        {"1e2", {}},
        {"3.0", {}},
        {"99999999999999999999999", {}},
        {"--1", {}},
        {"1;DROP", {}},
        {"9223372036854775808", {}},
    };
    // The upper limit is inclusive: 100 passes and 101 does not.
    for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text, -100, 100), c.want) << "'" << c.text << "'";
}

TEST(Names, SeparatorsBreaksAndControlsAreRemoved) {
    struct Case {
        std::string raw, want;
    };
    // Unwanted characters and broken UTF-8 bytes are dropped while the rest of the name stays;
    // spaces are trimmed only at the ends. A semicolon must go because it separates the fields of
    // a reply line, but quotes stay. A name with nothing left becomes NoName. The "evil" literal
    // is in two pieces because a hex escape takes in every hex digit after it, and "e" is one.
    const Case cases[] = {
        {"Alice", "Alice"},
        {"Al;ice", "Alice"},
        {"a;b;c;d;e;f", "abcdef"},
        {"line\nbreak", "linebreak"},
        {"carriage\rreturn", "carriagereturn"},
        {"tab\there", "tabhere"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"del\x7f", "del"},
        {"c1\xc2\x85next", "c1next"},  // U+0085 next line
        {"sep\xe2\x80\xa8", "sep"},    // U+2028 line separator
        {"\xe2\x80\xae"
         "evil",
         "evil"},  // U+202E right-to-left override
        {"  padded  ", "padded"},
        {"inner  space", "inner  space"},
        {"Zoë Łukasz 山田 🍋", "Zoë Łukasz 山田 🍋"},
        {"bad\xff\xfeutf8", "badutf8"},
        {"\xc0\xafoverlong", "overlong"},  // an overlong '/'
        {"\xed\xa0\x80surrogate", "surrogate"},
        {"cut\xe2\x82", "cut"},  // a sequence cut short at the end
        {"", "NoName"},
        {";;;\n\r", "NoName"},
        {"'); DROP TABLE entries; --", "') DROP TABLE entries --"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanName(c.raw), c.want) << c.raw;
}

TEST(Names, LengthIsCappedBetweenCharacters) {
    EXPECT_EQ(CleanName(std::string(100, 'x')), std::string(kMaxNameCodePoints, 'x'));
    // Each lemon is four bytes: the cap counts characters and never splits one.
    std::string lemons;
    // 30 lemons make 120 bytes, so the checks below hold only while the cap is at most 30.
    for (int i = 0; i < 30; ++i) lemons += "\xf0\x9f\x8d\x8b";
    std::string capped = CleanName(lemons);
    EXPECT_EQ(capped.size(), kMaxNameCodePoints * 4);
    EXPECT_EQ(capped, lemons.substr(0, kMaxNameCodePoints * 4));
    // With a cap of 3, a, b and the two-byte é are kept, four bytes in all; a cap counted in bytes
    // would cut the é in half. The literal is split because "c" would otherwise join the hex
    // escape.
    EXPECT_EQ(CleanName("ab\xc3\xa9"
                        "cd",
                        3),
              "ab\xc3\xa9");
    // Removed characters do not count toward the cap.
    EXPECT_EQ(CleanName(";;;;;;abc", 3), "abc");
}

namespace {
// Works on its own copy, so calls can be nested to change two bytes and the good picture stays
// intact. The offset must lie inside the string.
std::string WithByte(std::string s, std::size_t at, unsigned char v) {
    s[at] = static_cast<char>(v);
    return s;
}
// Offset of the first frame header (SOF0 for a baseline picture) in a JPEG.
std::size_t FrameOffset(const std::string& jpeg) {
    // The scan starts after the two-byte start marker. Writing i + 1 < size() rather than
    // subtracting keeps an empty string from wrapping round.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) return i;
    }
    return std::string::npos;
}
}  // namespace

TEST(Jpeg, RealPictureReportsItsSize) {
    auto info = InspectJpeg(zest::scores::testing::MakeJpeg(192, 128));
    // ASSERT ends the test here, as reading an empty result below would be undefined. Width and
    // height differ so that swapping them would show.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 192);
    EXPECT_EQ(info->height, 128);
}

TEST(Jpeg, AnythingElseIsRefused) {
    const std::string good = zest::scores::testing::MakeJpeg(64, 48);
    const std::size_t sof = FrameOffset(good);
    // Without a frame header the offsets below would wrap round and damage the wrong bytes.
    ASSERT_NE(sof, std::string::npos);
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(100, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    // From the frame marker, height is at offsets 5 and 6 and width at 7 and 8, after the marker,
    // a two-byte length and one precision byte. Bytes 4 and 5 of the file are the first segment's
    // length, set here to 65535. The last row ends with a proper end marker, so only the absent
    // frame header can get it refused.
    const Case cases[] = {
        {"empty", ""},
        {"PNG", png},
        {"text with a jpg name", "hello world"},
        {"SOI and EOI only", "\xff\xd8\xff\xd9"},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"no end marker", good.substr(0, good.size() - 2)},
        {"zero width", WithByte(WithByte(good, sof + 7, 0), sof + 8, 0)},
        {"zero height", WithByte(WithByte(good, sof + 5, 0), sof + 6, 0)},
        {"segment longer than the file", WithByte(WithByte(good, 4, 0xFF), 5, 0xFF)},
        {"not a marker after SOI", WithByte(good, 2, 0x00)},
        {"frame header removed", good.substr(0, sof) + "\xff\xd9"},
    };
    // Prints the label instead of the bytes, which are binary.
    for (const auto& c : cases) EXPECT_FALSE(InspectJpeg(c.bytes)) << c.what;
}
