// Numbers laid out from a glyph set are the font library's own rasters of them, pixel for pixel,
// and the set refuses what it cannot lay out so.
#include "engine/render/glyph_set.h"
#include "engine/render/renderer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zest {
namespace {

// Faces are locals of the test bodies, so they are closed before TearDown shuts the font library
// down.
struct FaceCloser {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using Face = std::unique_ptr<TTF_Font, FaceCloser>;

class GlyphSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
    void TearDown() override { TTF_Quit(); }

    static Face Open(bool bold, int size) {
        // An empty path does not stop the test here; the open then gives a null face, which the
        // callers assert on.
        const std::string path = Renderer::FontFile(bold);
        EXPECT_FALSE(path.empty()) << "no font to draw with";
        return Face(TTF_OpenFont(path.c_str(), size));
    }

    // What the renderer asks of the font library for a text: a white raster, in the drawing format.
    static SurfacePtr Library(TTF_Font* face, const std::string& text) {
        // A wrap width of 0 breaks lines at newlines only, so a long number stays on one line. The
        // outline is not a parameter: it is whatever is set on the face at the time.
        SurfacePtr made(TTF_RenderUTF8_Blended_Wrapped(face, text.c_str(), SDL_Color{255, 255, 255, 255}, 0));
        if (!made) return nullptr;
        return SurfacePtr(SDL_ConvertSurfaceFormat(made.get(), kDrawFormat, 0));
    }

    // Compares size first, then each pixel exactly, with no tolerance. Rows are found through each
    // surface's own pitch, so the two may be padded differently and the padding is not compared.
    // Both must have four bytes a pixel.
    static ::testing::AssertionResult Same(const SDL_Surface* got, const SDL_Surface* want) {
        // The two flags tell which one is missing: "10" means the set gave nothing, "01" the
        // library.
        if (!got || !want) return ::testing::AssertionFailure() << "no raster: " << !got << !want;
        if (got->w != want->w || got->h != want->h)
            return ::testing::AssertionFailure()
                   << got->w << "x" << got->h << " against the library's " << want->w << "x" << want->h;
        for (int y = 0; y < got->h; ++y) {
            const auto* a = static_cast<const uint8_t*>(got->pixels) + y * got->pitch;
            const auto* b = static_cast<const uint8_t*>(want->pixels) + y * want->pitch;
            for (int x = 0; x < got->w; ++x) {
                uint32_t p, q;
                // Copied out rather than read through a cast pointer, which keeps clear of
                // alignment and aliasing rules.
                std::memcpy(&p, a + 4 * x, 4);
                std::memcpy(&q, b + 4 * x, 4);
                if (p != q)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << p
                                                         << " against the library's " << q;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(GlyphSetTest, NumbersAreLaidOutAsTheFontLibraryRendersThem) {
    struct Case {
        bool bold;
        int size, outline;
    } cases[] = {{true, 30, 2}, {true, 50, 4}, {true, 61, 3}, {true, 44, 2}, {true, 24, 1}, {false, 20, 0},
                 {false, 33, 2}, {true, 96, 4}};
    const std::vector<std::string> texts = {"0",     "7",    "42",    "+1",     "+250", "1234567890", "3X",
                                            "x12",   "0:59", "1,000", "99.5%",  "-3",   "3/5",        "10 20"};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + (c.bold ? " bold" : "") + " outline " +
                     std::to_string(c.outline));
        Face face = Open(c.bold, c.size);
        ASSERT_TRUE(face);
        const GlyphSet set = GlyphSet::Make(face.get(), c.outline);
        // These must be covered at every size, so the skip in the loop below cannot empty the
        // test.
        for (const char* digits : {"0", "42", "1234567890", "+250"}) ASSERT_TRUE(set.Covers(digits)) << digits;
        int covered = 0;
        for (const std::string& text : texts) {
            if (!set.Covers(text)) continue;  // left to the library: checked below that it is seldom
            ++covered;
            SCOPED_TRACE(text);
            // The library side draws with the same face, so this would also fail if Make had left
            // its outline set on it.
            EXPECT_TRUE(Same(set.Fill(text).get(), Library(face.get(), text).get()));
            if (c.outline > 0) {
                // The library draws the ring only while the face carries the outline. It goes back
                // to 0 straight after, or the next text's fill would be compared with an outlined
                // raster.
                TTF_SetFontOutline(face.get(), c.outline);
                EXPECT_TRUE(Same(set.Ring(text).get(), Library(face.get(), text).get()));
                TTF_SetFontOutline(face.get(), 0);
            } else {
                EXPECT_EQ(set.Ring(text), nullptr) << "a set without an outline has no rings";
            }
        }
        // Of the 14 texts at most three may be left to the library, so at least 11 are really
        // compared.
        EXPECT_GE(covered, int(texts.size()) - 3);
        EXPECT_EQ(TTF_GetFontOutline(face.get()), 0) << "the face is left as it was found";
    }
}

// Writable is static and judges the text alone; Covers also depends on the glyphs a set holds. The
// cases are an empty text, a word, two lines, a character outside ASCII and a number ending in a
// letter that is not in the set, though "3X" and "x12" are laid out above.
TEST_F(GlyphSetTest, TextsOtherThanOneLineOfItsCharactersAreRefused) {
    Face face = Open(true, 40);
    ASSERT_TRUE(face);
    const GlyphSet set = GlyphSet::Make(face.get(), 2);
    for (const char* text : {"", "SCORE 42", "12\n34", "4é", "12a"}) {
        EXPECT_FALSE(GlyphSet::Writable(text)) << text;
        EXPECT_FALSE(set.Covers(text)) << text;
        EXPECT_EQ(set.Fill(text), nullptr) << text;
    }
    EXPECT_TRUE(GlyphSet::Writable("+12"));
    // A null face is allowed and gives a set that covers nothing, so callers fall back as they do
    // for any refused text.
    EXPECT_FALSE(GlyphSet::Make(nullptr, 2).Covers("1")) << "no face, no glyphs";
}

// A glyph that reaches past its advance would meet its neighbour where the library does not put
// it; such a glyph (a slash in the small regular face) is left to the library, the rest is not.
TEST_F(GlyphSetTest, AGlyphWiderThanItsAdvanceIsLeftToTheLibrary) {
    Face face = Open(false, 12);
    ASSERT_TRUE(face);
    int minX, maxX, minY, maxY, advance;
    ASSERT_EQ(TTF_GlyphMetrics32(face.get(), '/', &minX, &maxX, &minY, &maxY, &advance), 0);
    // With an advance of 4 and a right edge at 5, say, the slash would run one pixel into the next
    // glyph. Asserted, so that a font with a narrower slash stops the test here instead of failing
    // further down for an unclear reason.
    ASSERT_GT(maxX, advance) << "the fixture needs a slash reaching past its advance";
    const GlyphSet set = GlyphSet::Make(face.get(), 0);
    EXPECT_FALSE(set.Covers("/"));
    // One such glyph refuses the whole text, even between digits that are fine, while "35" is
    // still laid out by the set.
    EXPECT_FALSE(set.Covers("3/5"));
    EXPECT_TRUE(set.Covers("35"));
    EXPECT_TRUE(Same(set.Fill("35").get(), Library(face.get(), "35").get()));
}

}  // namespace
}  // namespace zest
