// Stretched drawing: a picture drawn at a size other than its own. The wider loops take their
// taps in other ways (a load and a permute, two loads, a gather) and resample each source row
// once for the output rows around it, so each size, offset, flip, clip and tint here must give
// the very pixels the one-pixel-at-a-time loop gives; and those pixels are bilinear samples
// at the pixel centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/soft_draw.h"

using namespace zest;

namespace {

struct Free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, Free>;

Surface Make(int w, int h) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(s.get(), nullptr, 0);
    return s;
}
uint32_t& At(SDL_Surface* s, int x, int y) { return static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x]; }

uint32_t Hash(uint32_t x) {
    x ^= x >> 16, x *= 0x7feb352du, x ^= x >> 15, x *= 0x846ca68bu, x ^= x >> 16;
    return x;
}

// Art-like pixels that differ in every channel from their neighbours: clear runs (a margin),
// opaque runs (a body) and soft ones between, so a tap taken from the wrong column or row, or a
// weight put on the wrong pixel, changes the result.
Surface Art(int w, int h, uint32_t seed) {
    Surface s = Make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = Hash(uint32_t(x * 7919 + y * 104729) ^ seed);
            uint32_t band = ((x / 5) + (y / 3)) % 4;
            uint32_t a = band == 0 ? 0u : band == 1 ? 255u : (v >> 24) | 1u;
            At(s.get(), x, y) = a << 24 | (v & 0x00ffffffu);
        }
    return s;
}

// A busy opaque backdrop, so every blended pixel shows what it was blended over.
Surface Backdrop(int w, int h) {
    Surface s = Make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) At(s.get(), x, y) = 0xff000000u | (Hash(uint32_t(x * 31 + y * 977)) & 0xffffffu);
    return s;
}

std::string FirstDifference(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (At(a, x, y) != At(b, x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "%d,%d: %08x, not %08x", x, y, At(b, x, y), At(a, x, y));
                return text;
            }
    return "";
}

class StretchPaths : public ::testing::Test {
protected:
    void TearDown() override { soft::UsePath(soft::WidestPath()); }
    // The wider paths this processor runs.
    static std::vector<soft::Path> Wider() {
        std::vector<soft::Path> out;
        for (soft::Path p : {soft::Path::Sse2, soft::Path::Avx2})
            if (soft::UsePath(p) == p) out.push_back(p);
        soft::UsePath(soft::WidestPath());
        return out;
    }
};

// One axis of a stretch: the picture's part along it and the size it is drawn at. Together they
// cover enlarging (taps within one load), enlarging slightly and shrinking slightly (taps
// across a load's edge), shrinking to about half (two loads) and further (a gather), pictures
// narrower than a load, outputs shorter than a group of eight and ones that leave a tail.
struct Axis {
    int from, to;
};
constexpr Axis kAxes[] = {
    {27, 54}, {48, 50}, {40, 43}, {57, 53}, {60, 52}, {32, 17}, {64, 33}, {45, 23},
    {70, 20}, {61, 13}, {5, 37},  {3, 3},   {9, 14},  {12, 7},  {15, 8},  {16, 9},
    {1, 11},  {30, 1},  {8, 8},   {17, 70}, {23, 69}, {7, 2},   {90, 29}, {36, 12},
};

}  // namespace

// Each pair of axes, across and down, flipped or not, tinted or not, clipped on every side:
// every wider path draws the one-pixel path's pixels over a backdrop, and keeps the same copy.
TEST_F(StretchPaths, EveryPathStretchesExactlyAsOnePixelAtATime) {
    const std::vector<soft::Path> wider = Wider();
    if (wider.empty()) GTEST_SKIP() << "this processor runs no path wider than one pixel a step";
    // Half the drawings take part of a larger picture, whose other pixels must never be read;
    // the other half a whole picture, to its last pixel in memory.
    Surface sheet = Art(100, 100, 17);
    const soft::Tint tints[] = {{}, {255, 255, 255, 141}, {230, 90, 160, 205}};
    struct Placement {
        int x, y;
        SDL_Rect clip;
    };
    // Whole, cut on the left and top (the first group starts inside the picture), cut on the
    // right and bottom, and partly off the canvas.
    const Placement placements[] = {
        {6, 4, {0, 0, 96, 88}}, {5, 3, {13, 9, 60, 70}}, {8, 2, {0, 0, 40, 31}}, {-11, -6, {0, 0, 96, 88}}};
    int compared = 0;
    for (const Axis& across : kAxes)
        for (const Axis& down : {kAxes[0], kAxes[1], kAxes[5], kAxes[9], kAxes[10], kAxes[17], Axis{39, 13}}) {
            Surface whole = Art(across.from, down.from, 23);
            const SDL_Rect part{across.from < 90 ? 7 : 3, down.from < 90 ? 5 : 1, across.from, down.from};
            for (int variant = 0; variant < 12; ++variant) {
                SDL_Surface* picture = variant < 6 ? sheet.get() : whole.get();
                const SDL_Rect from = variant < 6 ? part : SDL_Rect{0, 0, across.from, down.from};
                const bool flipX = variant & 1, flipY = variant & 2;
                const soft::Tint tint = tints[variant % 3];
                const Placement& at = placements[variant % 4];
                const SDL_Rect to{at.x, at.y, across.to, down.to};
                SCOPED_TRACE(::testing::Message()
                             << from.w << "x" << from.h << " to " << to.w << "x" << to.h << " at " << to.x << ","
                             << to.y << (flipX ? " flipped across" : "") << (flipY ? " flipped down" : "")
                             << " tint alpha " << int(tint.a) << " clip " << at.clip.x << "," << at.clip.y
                             << (variant < 6 ? " part" : " whole"));
                soft::UsePath(soft::Path::Scalar);
                Surface reference = Backdrop(96, 88);
                soft::Blit(reference.get(), at.clip, picture, from, to, flipX, flipY, tint, false);
                Surface keptReference = Make(to.w, to.h);
                soft::Stretch(picture, from, keptReference.get());
                for (soft::Path path : wider) {
                    SCOPED_TRACE(path == soft::Path::Avx2 ? "AVX2" : "SSE2");
                    soft::UsePath(path);
                    Surface drawn = Backdrop(96, 88);
                    soft::Blit(drawn.get(), at.clip, picture, from, to, flipX, flipY, tint, false);
                    ASSERT_EQ(FirstDifference(reference.get(), drawn.get()), "");
                    Surface kept = Make(to.w, to.h);
                    soft::Stretch(picture, from, kept.get());
                    ASSERT_EQ(FirstDifference(keptReference.get(), kept.get()), "") << "kept copy";
                    ++compared;
                }
            }
        }
    EXPECT_GT(compared, 0);
}

// A picture drawn in several pieces (the frame is shared out in bands) gives each pixel what a
// drawing of the whole gives it, on every path.
TEST_F(StretchPaths, StretchedPixelsDoNotDependOnTheClip) {
    Surface pic = Art(61, 47, 5);
    const SDL_Rect to{-3, 2, 83, 77};
    const SDL_Rect bands[] = {{0, 0, 80, 13}, {0, 13, 80, 1}, {0, 14, 80, 30}, {0, 44, 27, 36}, {27, 44, 53, 36}};
    for (soft::Path path : {soft::Path::Scalar, soft::Path::Sse2, soft::Path::Avx2}) {
        if (soft::UsePath(path) != path) continue;
        SCOPED_TRACE(int(path));
        Surface whole = Backdrop(80, 80), pieces = Backdrop(80, 80);
        soft::Blit(whole.get(), {0, 0, 80, 80}, pic.get(), {0, 0, 61, 47}, to, true, false, {200, 255, 120, 230},
                   false);
        for (const SDL_Rect& band : bands)
            soft::Blit(pieces.get(), band, pic.get(), {0, 0, 61, 47}, to, true, false, {200, 255, 120, 230}, false);
        ASSERT_EQ(FirstDifference(whole.get(), pieces.get()), "");
    }
}

// What a stretch stores is the bilinear sample at each output pixel's centre: the source
// position (o + ½)·from/to − ½, its two neighbours (the edge pixel twice past the picture's
// edge), weighed in 256ths rounded to nearest, mixed across and then down, each mix rounded
// down.
TEST_F(StretchPaths, KeptCopyHoldsTheBilinearSampleAtEachPixelCentre) {
    struct Tap {
        int i0, i1, w;
    };
    auto tap = [](int o, int out, int src) {
        double s = (o + 0.5) * (double(src) / out) - 0.5;
        double f = std::floor(s);
        int i = int(f), w = int(std::lround((s - f) * 256));
        if (w == 256) ++i, w = 0;
        return Tap{std::clamp(i, 0, src - 1), std::clamp(i + 1, 0, src - 1), w};
    };
    auto mix = [](uint32_t a, uint32_t b, int w) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((a >> shift) & 255) * uint32_t(256 - w) + ((b >> shift) & 255) * uint32_t(w)) >> 8) << shift;
        return out;
    };
    Surface pic = Art(23, 17, 9);
    const SDL_Rect from{2, 1, 19, 15};
    for (soft::Path path : {soft::Path::Scalar, soft::Path::Sse2, soft::Path::Avx2}) {
        if (soft::UsePath(path) != path) continue;
        SCOPED_TRACE(int(path));
        for (Axis size : {Axis{41, 37}, Axis{9, 6}, Axis{19, 15}, Axis{1, 1}, Axis{100, 3}}) {
            SCOPED_TRACE(::testing::Message() << size.from << "x" << size.to);
            Surface kept = Make(size.from, size.to);
            soft::Stretch(pic.get(), from, kept.get());
            for (int y = 0; y < size.to; ++y) {
                Tap v = tap(y, size.to, from.h);
                for (int x = 0; x < size.from; ++x) {
                    Tap u = tap(x, size.from, from.w);
                    auto px = [&](int i, int j) { return At(pic.get(), from.x + i, from.y + j); };
                    uint32_t want =
                        mix(mix(px(u.i0, v.i0), px(u.i1, v.i0), u.w), mix(px(u.i0, v.i1), px(u.i1, v.i1), u.w), v.w);
                    ASSERT_EQ(At(kept.get(), x, y), want) << x << "," << y;
                }
            }
        }
    }
}
