#pragma once
// Numbers laid out from glyphs made once. A counter shows a new text at every new value, and
// the font library makes each one from scratch: shaping, and the glyphs again whenever its face
// was last at another size, a fraction of a millisecond on the frame thread each time. A set
// holds the rasters of the characters numbers are written with at one size, weight and outline,
// made on a worker; a number is then laid out from them in microseconds, pixel for pixel what
// the font library would have made of it. That holds where each glyph's raster is exactly as
// wide as its advance (a glyph reaching past it meets its neighbour elsewhere) and no pair of
// characters is kerned; both are checked when the set is made, and a text touching a glyph or a
// pair that fails is left to the font library.
#include <SDL2/SDL_ttf.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/render/sprite_data.h"

namespace zest {

class GlyphSet {
public:
    // What counters, scores, prices and timers are written with.
    static constexpr std::string_view kCharacters = "0123456789+-xX:.,%/ ";
    // Whether `text` is one line of those characters alone (and not empty).
    static bool Writable(std::string_view text);

    // The set of `face` at its size, and with rings `outline` pixels wide when that is above 0
    // (the face's outline is changed meanwhile and left at 0). Uses the face alone, so a worker
    // makes it with a face of its own. A set that could not be made covers nothing.
    static GlyphSet Make(TTF_Font* face, int outline);

    // Whether the text can be laid out from the set.
    bool Covers(std::string_view text) const;
    // The text's white raster (its coverage in alpha) in the drawing format, as the font library
    // renders it: the fill, and the ring of an outlined set. Null when the set does not cover it.
    SurfacePtr Fill(std::string_view text) const { return Lay(text, false); }
    SurfacePtr Ring(std::string_view text) const { return Lay(text, true); }

private:
    static constexpr size_t kCount = kCharacters.size();
    // A glyph's raster kept as the box of its covered pixels, within the text's full height.
    struct Raster {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> alpha;
    };
    struct Glyph {
        bool usable = false;
        int advance = 0;
        Raster fill, ring;
    };
    static int IndexOf(char c);
    static bool Crop(const SDL_Surface* s, Raster& into);
    SurfacePtr Lay(std::string_view text, bool ring) const;

    std::array<Glyph, kCount> glyphs_{};
    std::bitset<kCount * kCount> kerned_;  // [first * kCount + second]
    int fillHeight_ = 0, ringHeight_ = 0, outline_ = 0;
};

}  // namespace zest
