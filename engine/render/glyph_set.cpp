/*
 * Builds a table of glyph rasters from a font face, then lays texts out by placing those rasters
 * side by side. Make crops each character to its covered box and records which glyphs and pairs
 * add up by advance alone; Covers consults those records, and Lay returns null for whatever Covers
 * refuses. The ring pass in Make must follow the fill pass, since it only narrows the glyphs
 * already found usable.
 */
#include "engine/render/glyph_set.h"

#include <algorithm>

namespace zest {

namespace {
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr uint32_t kClearWhite = 0x00FFFFFFu;  // what the font library leaves where nothing is covered
}  // namespace

int GlyphSet::IndexOf(char c) {
    const size_t at = kCharacters.find(c);
    return at == std::string_view::npos ? -1 : int(at);
}

bool GlyphSet::Writable(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IndexOf(c) >= 0; });
}

// Keeps alpha alone, since the rasters are white. False means the conversion failed and `into` is
// untouched; a raster with nothing covered succeeds with an empty box.
bool GlyphSet::Crop(const SDL_Surface* s, Raster& into) {
    SurfacePtr converted;
    if (s->format->format != kDrawFormat) {
        converted.reset(SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(s), kDrawFormat, 0));
        if (!converted) return false;
        s = converted.get();
    }
    auto alphaAt = [s](int x, int y) {
        return uint8_t(static_cast<const uint32_t*>(static_cast<const void*>(static_cast<const uint8_t*>(s->pixels) +
                                                                              y * s->pitch))[x] >>
                       24);
    };
    // The box starts inside out, so the first covered pixel sets all four edges. Covered columns 3
    // to 7 give x = 3 and w = 7 - 3 + 1 = 5.
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (alphaAt(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    into = {};
    if (x1 < 0) return true;  // a space: nothing covered
    into.x = x0, into.y = y0, into.w = x1 - x0 + 1, into.h = y1 - y0 + 1;
    into.alpha.resize(size_t(into.w) * size_t(into.h));
    for (int y = 0; y < into.h; ++y)
        for (int x = 0; x < into.w; ++x) into.alpha[size_t(y) * size_t(into.w) + size_t(x)] = alphaAt(x0 + x, y0 + y);
    return true;
}

GlyphSet GlyphSet::Make(TTF_Font* face, int outline) {
    GlyphSet set;
    if (!face) return set;
    set.outline_ = std::max(0, outline);
    // Metrics, fills and pair widths are all measured without an outline, whatever the face was
    // set to before.
    TTF_SetFontOutline(face, 0);
    // One glyph at a time, as a one-character text: its raster is as tall as any text's and
    // has the glyph where a text has it over its pen position.
    auto render = [face](char c) {
        const char one[2] = {c, 0};
        return SurfacePtr(TTF_RenderUTF8_Blended(face, one, kWhite));
    };
    for (size_t i = 0; i < kCount; ++i) {
        Glyph& g = set.glyphs_[i];
        int minX, maxX, minY, maxY;
        if (TTF_GlyphMetrics32(face, Uint32(uint8_t(kCharacters[i])), &minX, &maxX, &minY, &maxY, &g.advance) != 0)
            continue;
        SurfacePtr s = render(kCharacters[i]);
        // The first glyph to pass fixes fillHeight_, and a later one of another height stays
        // unusable, because Lay gives a text one height for all its glyphs.
        if (!s || s->w != g.advance || (set.fillHeight_ && s->h != set.fillHeight_) || !Crop(s.get(), g.fill)) continue;
        set.fillHeight_ = s->h;
        g.usable = true;
    }
    // A kerned pair makes a text narrower or wider than its advances add up to.
    for (size_t a = 0; a < kCount; ++a)
        for (size_t b = 0; b < kCount; ++b) {
            if (!set.glyphs_[a].usable || !set.glyphs_[b].usable) continue;
            const char pair[3] = {kCharacters[a], kCharacters[b], 0};
            int w = 0, h = 0;
            // A pair that cannot be measured counts as kerned. The bit depends on the order: with
            // 20 characters, '1' then '2' is bit 1 * 20 + 2 = 22, while '2' then '1' is bit 41.
            if (TTF_SizeUTF8(face, pair, &w, &h) != 0 || w != set.glyphs_[a].advance + set.glyphs_[b].advance)
                set.kerned_.set(a * kCount + b);
        }
    if (set.outline_ > 0) {
        // A ring reaches `outline` pixels past its glyph on every side.
        TTF_SetFontOutline(face, set.outline_);
        for (size_t i = 0; i < kCount; ++i) {
            Glyph& g = set.glyphs_[i];
            if (!g.usable) continue;
            SurfacePtr s = render(kCharacters[i]);
            // With an outline of 2, a glyph of advance 10 must give a ring raster 14 wide. A glyph
            // failing here loses its fill as well, as both share `usable`.
            g.usable = s && s->w == g.advance + 2 * set.outline_ && (!set.ringHeight_ || s->h == set.ringHeight_) &&
                       Crop(s.get(), g.ring);
            if (g.usable) set.ringHeight_ = s->h;
        }
        TTF_SetFontOutline(face, 0);
    }
    return set;
}

bool GlyphSet::Covers(std::string_view text) const {
    if (text.empty()) return false;
    int last = -1;
    for (char c : text) {
        const int i = IndexOf(c);
        if (i < 0 || !glyphs_[size_t(i)].usable) return false;
        if (last >= 0 && kerned_.test(size_t(last) * kCount + size_t(i))) return false;
        last = i;
    }
    return true;
}

SurfacePtr GlyphSet::Lay(std::string_view text, bool ring) const {
    if (!Covers(text) || (ring && outline_ == 0)) return nullptr;
    // The outline is added once for the whole text, not per glyph: two glyphs of advance 10 with
    // an outline of 2 make a ring surface 24 wide.
    int w = ring ? 2 * outline_ : 0;
    for (char c : text) w += glyphs_[size_t(IndexOf(c))].advance;
    const int h = ring ? ringHeight_ : fillHeight_;
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kDrawFormat));
    if (!out) return nullptr;
    auto* pixels = static_cast<uint32_t*>(out->pixels);
    const int stride = out->pitch / 4;
    // The copy below only ors alpha in, so the colour must be white beforehand; from zeroed pixels
    // the text would come out black.
    std::fill_n(pixels, size_t(stride) * size_t(h), kClearWhite);
    int pen = 0;
    for (char c : text) {
        const Glyph& g = glyphs_[size_t(IndexOf(c))];
        const Raster& r = ring ? g.ring : g.fill;
        // Neighbours' rings overlap; where both cover a pixel the coverages are or-ed, as the
        // font library lays its glyphs.
        for (int y = 0; y < r.h; ++y) {
            // A ring's box was measured in its own wider raster, so r.x already allows for the
            // outline and the pen needs no extra offset.
            uint32_t* row = pixels + size_t(r.y + y) * size_t(stride) + size_t(pen + r.x);
            const uint8_t* from = r.alpha.data() + size_t(y) * size_t(r.w);
            for (int x = 0; x < r.w; ++x) row[x] |= uint32_t(from[x]) << 24;
        }
        pen += g.advance;
    }
    SDL_SetSurfaceBlendMode(out.get(), SDL_BLENDMODE_BLEND);
    return out;
}

}  // namespace zest
