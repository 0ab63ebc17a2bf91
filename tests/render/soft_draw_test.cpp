#include "engine/render/soft_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace zest;

namespace {

struct Free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, Free>;

Surface Make(int w, int h, uint32_t argb) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(s.get(), nullptr, argb);
    return s;
}
uint32_t& At(SDL_Surface* s, int x, int y) { return static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x]; }
int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

const SDL_Rect kAll{0, 0, 64, 64};

}  // namespace

// Rows of every length, so the four-at-a-time blend and its one-by-one tail both run; each
// pixel must match source-over worked out by hand.
TEST(SoftDraw, TintedBlendMatchesSourceOverOnEveryRowLength) {
    for (int w = 1; w <= 9; ++w) {
        Surface dst = Make(64, 64, 0xff204060);
        Surface src = Make(w, 1, 0xffc86432);
        soft::Blit(dst.get(), kAll, src.get(), {0, 0, w, 1}, {3, 5, w, 1}, false, false, {255, 128, 255, 128}, false);
        for (int x = 3; x < 3 + w; ++x) {
            uint32_t p = At(dst.get(), x, 5);
            // (200, 50, 50) at alpha 128 over (32, 64, 96).
            EXPECT_NEAR(Channel(p, 16), (200 * 128 + 32 * 127) / 255, 1) << "width " << w;
            EXPECT_NEAR(Channel(p, 8), (50 * 128 + 64 * 127) / 255, 1) << "width " << w;
            EXPECT_NEAR(Channel(p, 0), (50 * 128 + 96 * 127) / 255, 1) << "width " << w;
            EXPECT_EQ(Channel(p, 24), 255);
        }
        EXPECT_EQ(At(dst.get(), 2, 5), 0xff204060u) << "nothing left of the rect";
        EXPECT_EQ(At(dst.get(), 3 + w, 5), 0xff204060u) << "nothing right of the rect";
    }
}

// The renderer keeps stretched pictures and draws them 1:1: that must give the very pixels a
// stretch drawn directly gives.
TEST(SoftDraw, KeptStretchDrawsLikeADirectStretch) {
    Surface src = Make(7, 5, 0x80ffffff);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) At(src.get(), x, y) = 0xff000000u | uint32_t(x * 30) << 16 | uint32_t(y * 50);
    At(src.get(), 0, 0) = 0;  // a clear corner
    SDL_Rect to{4, 6, 19, 13};
    Surface direct = Make(64, 64, 0xff336699), viaKept = Make(64, 64, 0xff336699);
    soft::Tint tint{255, 200, 255, 220};
    soft::Blit(direct.get(), kAll, src.get(), {0, 0, 7, 5}, to, true, false, tint, false);
    Surface kept = Make(to.w, to.h, 0);
    soft::Stretch(src.get(), {0, 0, 7, 5}, kept.get());
    soft::Blit(viaKept.get(), kAll, kept.get(), {0, 0, to.w, to.h}, to, true, false, tint, false);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(At(direct.get(), x, y), At(viaKept.get(), x, y)) << x << "," << y;
}

// A quarter turn clockwise on screen takes the picture's top-left corner to the top-right, and
// nothing lands outside the clip.
TEST(SoftDraw, QuarterTurnMovesCornersClockwiseAndKeepsToTheClip) {
    Surface src = Make(8, 8, 0xff0000ff);
    SDL_Rect corner{0, 0, 4, 4};
    SDL_FillRect(src.get(), &corner, 0xffff0000);  // red top-left quarter
    Surface dst = Make(64, 64, 0xff000000);
    SDL_Rect clip{0, 0, 64, 30};
    soft::BlitTurned(dst.get(), clip, src.get(), {0, 0, 8, 8}, {20, 20, 16, 16}, 90, false, false, {});
    EXPECT_EQ(At(dst.get(), 32, 23), 0xffff0000u) << "top-right is red";
    EXPECT_EQ(At(dst.get(), 23, 23), 0xff0000ffu) << "top-left is blue";
    EXPECT_EQ(At(dst.get(), 23, 32), 0xff000000u) << "below the clip stays untouched";
    EXPECT_EQ(At(dst.get(), 40, 23), 0xff000000u) << "outside the turned picture stays untouched";
}

// A turned picture samples bilinearly between the four source pixels around each screen pixel's
// centre. Every source pixel differs in every channel, so a weight applied to the wrong
// neighbour or a channel mixed into another shows.
TEST(SoftDraw, TurnedPictureSamplesBilinearlyInEveryChannel) {
    const int sw = 12, sh = 9;
    Surface src = Make(sw, sh, 0);
    auto colour = [](int x, int y) {
        return 0xff000000u | uint32_t(20 + x * 19) << 16 | uint32_t(30 + y * 25) << 8 | uint32_t(240 - x * 9 - y * 11);
    };
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) At(src.get(), x, y) = colour(x, y);
    for (double degrees : {33.0, -71.5, 160.0}) {
        SCOPED_TRACE(degrees);
        Surface dst = Make(64, 64, 0xff000000);
        SDL_Rect to{10, 14, 30, 22};  // stretched as well as turned
        soft::BlitTurned(dst.get(), kAll, src.get(), {0, 0, sw, sh}, to, degrees, false, false, {});
        double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
        double cx = to.x + to.w / 2.0, cy = to.y + to.h / 2.0;
        int checked = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                double u = (dx * c + dy * s + to.w / 2.0) * sw / to.w - 0.5;
                double v = (-dx * s + dy * c + to.h / 2.0) * sh / to.h - 0.5;
                if (u < 0.05 || v < 0.05 || u > sw - 1.05 || v > sh - 1.05) continue;
                int iu = int(u), iv = int(v);
                double fu = u - iu, fv = v - iv;
                uint32_t got = At(dst.get(), x, y);
                for (int shift : {16, 8, 0}) {
                    auto ch = [&](int px, int py) { return double(Channel(colour(px, py), shift)); };
                    double want = (ch(iu, iv) * (1 - fu) + ch(iu + 1, iv) * fu) * (1 - fv) +
                                  (ch(iu, iv + 1) * (1 - fu) + ch(iu + 1, iv + 1) * fu) * fv;
                    ASSERT_NEAR(Channel(got, shift), want, 2.5) << x << "," << y << " channel " << shift;
                }
                ASSERT_EQ(Channel(got, 24), 255);
                ++checked;
            }
        EXPECT_GT(checked, 300);
    }
}

// A picture of one colour, however it is stretched, draws as a fill of that colour under the
// same tint: the renderer relies on that to draw dims and plain panels as fills.
TEST(SoftDraw, OneColourPictureDrawsExactlyAsItsFill) {
    struct Case {
        uint32_t colour;
        soft::Tint tint;
    } cases[] = {
        {0xff000000, {255, 255, 255, 158}},  // the black dim behind panels
        {0x80aa5522, {255, 255, 255, 255}}, {0xc0ffffff, {26, 15, 51, 217}},
        {0xff3070d0, {255, 255, 255, 255}},  // opaque: a plain copy
        {0x00ffffff, {255, 255, 255, 255}},  // clear: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        Surface pic = Make(8, 8, c.colour);
        uint32_t found = 0;
        ASSERT_TRUE(soft::IsUniform(pic.get(), found));
        EXPECT_EQ(found, c.colour);
        for (SDL_Rect to : {SDL_Rect{3, 5, 8, 8}, SDL_Rect{-7, 2, 61, 33}, SDL_Rect{5, 9, 3, 50}}) {
            Surface blitted = Make(64, 64, 0), filled = Make(64, 64, 0);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    At(blitted.get(), x, y) = At(filled.get(), x, y) =
                        0xff000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
            SDL_Rect clip{0, 0, 60, 50};
            soft::Blit(blitted.get(), clip, pic.get(), {0, 0, 8, 8}, to, false, false, c.tint, c.colour >> 24 == 255);
            soft::Fill(filled.get(), clip, to, soft::Tinted(c.colour, c.tint));
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    ASSERT_EQ(At(blitted.get(), x, y), At(filled.get(), x, y)) << x << "," << y;
        }
    }
    Surface twoTone = Make(8, 8, 0xff000000);
    At(twoTone.get(), 7, 7) = 0xff000001;
    uint32_t unused = 0;
    EXPECT_FALSE(soft::IsUniform(twoTone.get(), unused));
}

// Clear runs are skipped under a tint: what lies under them is left as it was, and the pixels
// around them blend as before, for rows long and short.
TEST(SoftDraw, TintedRowsLeaveClearRunsUntouched) {
    for (int w = 1; w <= 13; ++w) {
        Surface src = Make(w, 1, 0);
        for (int x = 0; x < w; ++x) At(src.get(), x, 0) = (x / 4) % 2 ? 0xffc86432u : 0u;  // clear, then solid, ...
        Surface dst = Make(64, 64, 0xff204060);
        soft::Blit(dst.get(), kAll, src.get(), {0, 0, w, 1}, {3, 5, w, 1}, false, false, {255, 128, 255, 128}, false);
        for (int x = 0; x < w; ++x) {
            uint32_t p = At(dst.get(), 3 + x, 5);
            if ((x / 4) % 2 == 0) {
                EXPECT_EQ(p, 0xff204060u) << "width " << w << " x " << x;
            } else {
                EXPECT_NEAR(Channel(p, 16), (200 * 128 + 32 * 127) / 255, 1) << "width " << w << " x " << x;
                EXPECT_NEAR(Channel(p, 8), (50 * 128 + 64 * 127) / 255, 1) << "width " << w << " x " << x;
            }
        }
    }
}

namespace {

// A picture with soft, uneven edges and wholly clear margins all round, as the game's art has:
// a disc of varying colour whose rim fades, inside a square.
Surface Disc(int w, int h, bool clearColour) {
    Surface s = Make(w, h, clearColour ? 0x00ffffffu : 0u);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d > r) continue;
            uint32_t a = d > r - 3 ? uint32_t(1 + (r - d) * 80) : 255u;
            At(s.get(), x, y) =
                a << 24 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 | uint32_t((x ^ y) & 255);
        }
    return s;
}

Surface Backdrop(int w, int h) {
    Surface s = Make(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            At(s.get(), x, y) =
                0xff000000u | uint32_t(x * 3 % 256) << 16 | uint32_t(y * 2 % 256) << 8 | uint32_t((x + y) % 256);
    return s;
}

bool SamePixels(SDL_Surface* a, SDL_Surface* b, std::string& where) {
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (At(a, x, y) != At(b, x, y)) {
                where = std::to_string(x) + "," + std::to_string(y);
                return false;
            }
    return true;
}

}  // namespace

// Knowing where a picture's visible pixels lie only saves work: every angle, size, flip and
// tint draws the very pixels the whole picture gives.
TEST(SoftDraw, TurningWithTheContentBoundsChangesNoPixel) {
    for (bool clearColour : {false, true}) {
        Surface pic = Disc(37, 29, clearColour);
        At(pic.get(), 30, 3) = 0x40ff0000;  // a stray speck off the disc stretches the bounds
        soft::Content content = soft::ContentOf(pic.get());
        ASSERT_FALSE(content.empty);
        // The whole picture, and a part of it (the bounds are the whole picture's).
        for (SDL_Rect from : {SDL_Rect{0, 0, 37, 29}, SDL_Rect{6, 2, 24, 19}})
            for (double degrees = -180; degrees < 180; degrees += 7.25)
                for (SDL_Rect to : {SDL_Rect{20, 18, 37, 29}, SDL_Rect{5, 9, 61, 50}, SDL_Rect{30, 25, 12, 9}})
                    for (soft::Tint tint : {soft::Tint{}, soft::Tint{255, 190, 120, 200}}) {
                        SCOPED_TRACE(::testing::Message() << degrees << " degrees, " << to.w << "x" << to.h << " from "
                                                          << from.x << "," << from.y);
                        Surface whole = Backdrop(80, 72), bounded = Backdrop(80, 72);
                        const SDL_Rect clip{0, 0, 80, 72};
                        bool flip = int(degrees) % 2 != 0;
                        soft::BlitTurned(whole.get(), clip, pic.get(), from, to, degrees, flip, !flip, tint);
                        soft::BlitTurned(bounded.get(), clip, pic.get(), from, to, degrees, flip, !flip, tint,
                                         &content);
                        std::string where;
                        ASSERT_TRUE(SamePixels(whole.get(), bounded.get(), where)) << "first difference at " << where;
                    }
    }
}

namespace {

// A frame's worth of drawing that runs every loop: 1:1 copies (opaque, blended, tinted,
// mirrored), stretches, turns of pictures with soft edges at sizes that leave every kind of tail,
// and fills, over a busy backdrop.
Surface DrawEverything() {
    Surface dst = Backdrop(96, 80);
    const SDL_Rect clip{2, 1, 91, 77};
    Surface disc = Disc(23, 19, false), speckled = Disc(13, 31, true);
    Surface opaque = Backdrop(17, 11);
    const soft::Tint plain{}, tinted{200, 120, 255, 170};
    for (int w = 1; w <= 17; w += 3) {
        soft::Blit(dst.get(), clip, opaque.get(), {0, 0, w, 11}, {w * 4, 2, w, 11}, false, w % 2 == 0, plain, true);
        soft::Blit(dst.get(), clip, disc.get(), {0, 0, 23, 19}, {w * 5 - 6, 14, 23, 19}, w % 3 == 0, false,
                   w % 2 ? plain : tinted, false);
        soft::Blit(dst.get(), clip, speckled.get(), {1, 2, 11, 27}, {w * 5, 30, 3 + w * 2, 19 + w}, w % 2 == 0, true,
                   w % 2 ? tinted : plain, false);
    }
    for (double degrees : {11.0, 47.5, 90.0, 133.0, 200.0, -29.0}) {
        const int shift = int(degrees) % 7;
        soft::BlitTurned(dst.get(), clip, disc.get(), {0, 0, 23, 19}, {10 + shift * 9, 40 + shift, 23 + shift * 3, 19},
                         degrees, shift % 2 == 0, false, degrees > 100 ? tinted : plain);
        soft::Content content = soft::ContentOf(speckled.get());
        soft::BlitTurned(dst.get(), clip, speckled.get(), {0, 0, 13, 31}, {50 - shift * 4, 38, 13, 31 + shift}, degrees,
                         false, shift % 3 == 0, degrees < 100 ? tinted : plain, &content);
    }
    soft::Fill(dst.get(), clip, {5, 60, 70, 13}, {40, 200, 90, 130});
    soft::Fill(dst.get(), clip, {-3, 66, 33, 20}, {250, 250, 10, 255});
    return dst;
}

class SoftDrawPaths : public ::testing::Test {
protected:
    void TearDown() override { soft::UsePath(soft::WidestPath()); }
};

}  // namespace

// The wider loops are only quicker: each path this processor runs draws the very pixels the
// one-pixel-at-a-time loops draw.
TEST_F(SoftDrawPaths, EveryPathDrawsTheSamePixels) {
    ASSERT_EQ(soft::UsePath(soft::Path::Scalar), soft::Path::Scalar);
    Surface reference = DrawEverything();
    const soft::Path paths[] = {soft::Path::Sse2, soft::Path::Avx2};
    int compared = 0;
    for (soft::Path path : paths) {
        if (soft::UsePath(path) != path) continue;  // not on this processor
        SCOPED_TRACE(int(path));
        Surface drawn = DrawEverything();
        std::string where;
        EXPECT_TRUE(SamePixels(reference.get(), drawn.get(), where)) << "first difference at " << where;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "this processor runs no path wider than one pixel a step";
}

// A frame is drawn again only where it changed, each drawing clipped to the changed parts, so a
// turned picture must give each pixel the same value whatever clip it is drawn under.
TEST(SoftDraw, TurnedPixelsDoNotDependOnTheClip) {
    Surface pic = Disc(41, 33, false);
    const soft::Content content = soft::ContentOf(pic.get());
    const SDL_Rect clips[] = {{0, 0, 80, 72}, {31, 0, 20, 72}, {0, 29, 80, 9}, {44, 40, 3, 3}, {17, 11, 50, 45}};
    for (double degrees : {13.0, 71.0, -118.5, 181.0})
        for (SDL_Rect to : {SDL_Rect{-9, 14, 41, 33}, SDL_Rect{20, 18, 55, 40}}) {
            SCOPED_TRACE(::testing::Message() << degrees << " degrees at " << to.x << "," << to.y);
            Surface whole = Backdrop(80, 72);
            soft::BlitTurned(whole.get(), {0, 0, 80, 72}, pic.get(), {0, 0, 41, 33}, to, degrees, false, true,
                             {255, 255, 255, 230}, &content);
            for (const SDL_Rect& clip : clips) {
                Surface part = Backdrop(80, 72), untouched = Backdrop(80, 72);
                soft::BlitTurned(part.get(), clip, pic.get(), {0, 0, 41, 33}, to, degrees, false, true,
                                 {255, 255, 255, 230}, &content);
                for (int y = 0; y < 72; ++y)
                    for (int x = 0; x < 80; ++x) {
                        SDL_Point p{x, y};
                        const bool inside = SDL_PointInRect(&p, &clip);
                        ASSERT_EQ(At(part.get(), x, y), At(inside ? whole.get() : untouched.get(), x, y))
                            << x << "," << y << (inside ? " inside" : " outside") << " the clip " << clip.x << ","
                            << clip.y << " " << clip.w << "x" << clip.h;
                    }
            }
        }
}

// Stretched drawing: the wider loops take their taps in other ways (a load and a permute, two
// loads, a gather) and resample each source row once for the output rows around it, so each
// size, offset, flip, clip and tint must give the very pixels the one-pixel loop gives.
namespace {

uint32_t Hash(uint32_t x) {
    x ^= x >> 16, x *= 0x7feb352du, x ^= x >> 15, x *= 0x846ca68bu, x ^= x >> 16;
    return x;
}

// Art-like pixels that differ in every channel from their neighbours: clear runs (a margin),
// opaque runs (a body) and soft ones between, so a tap taken from the wrong column or row, or a
// weight put on the wrong pixel, changes the result.
Surface Art(int w, int h, uint32_t seed) {
    Surface s = Make(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = Hash(uint32_t(x * 7919 + y * 104729) ^ seed);
            uint32_t band = ((x / 5) + (y / 3)) % 4;
            uint32_t a = band == 0 ? 0u : band == 1 ? 255u : (v >> 24) | 1u;
            At(s.get(), x, y) = a << 24 | (v & 0x00ffffffu);
        }
    return s;
}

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
TEST_F(SoftDrawPaths, EveryPathStretchesExactlyAsOnePixelAtATime) {
    std::vector<soft::Path> wider;
    for (soft::Path p : {soft::Path::Sse2, soft::Path::Avx2})
        if (soft::UsePath(p) == p) wider.push_back(p);
    std::string where;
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
            // Its pixels with nothing after them, so that a read past the last one shows under the
            // address checker.
            Surface art = Art(across.from, down.from, 23);
            std::vector<uint32_t> tight(static_cast<const uint32_t*>(art->pixels),
                                        static_cast<const uint32_t*>(art->pixels) + across.from * down.from);
            Surface whole(SDL_CreateRGBSurfaceWithFormatFrom(tight.data(), across.from, down.from, 32, across.from * 4,
                                                             SDL_PIXELFORMAT_ARGB8888));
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
                Surface keptReference = Make(to.w, to.h, 0);
                soft::Stretch(picture, from, keptReference.get());
                for (soft::Path path : wider) {
                    SCOPED_TRACE(path == soft::Path::Avx2 ? "AVX2" : "SSE2");
                    soft::UsePath(path);
                    Surface drawn = Backdrop(96, 88);
                    soft::Blit(drawn.get(), at.clip, picture, from, to, flipX, flipY, tint, false);
                    ASSERT_TRUE(SamePixels(reference.get(), drawn.get(), where)) << "first difference at " << where;
                    Surface kept = Make(to.w, to.h, 0);
                    soft::Stretch(picture, from, kept.get());
                    ASSERT_TRUE(SamePixels(keptReference.get(), kept.get(), where))
                        << "kept copy, first difference at " << where;
                    ++compared;
                }
            }
        }
    EXPECT_GT(compared, 0);
}

// A picture drawn in several pieces (the frame is shared out in bands) gives each pixel what a
// drawing of the whole gives it, on every path.
TEST_F(SoftDrawPaths, StretchedPixelsDoNotDependOnTheClip) {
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
        std::string where;
        ASSERT_TRUE(SamePixels(whole.get(), pieces.get(), where)) << "first difference at " << where;
    }
}

// What a stretch stores is the bilinear sample at each output pixel's centre: the source
// position (o + ½)·from/to − ½, its two neighbours (the edge pixel twice past the picture's
// edge), weighed in 256ths rounded to nearest, mixed across and then down, each mix rounded
// down.
TEST_F(SoftDrawPaths, KeptCopyHoldsTheBilinearSampleAtEachPixelCentre) {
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
            Surface kept = Make(size.from, size.to, 0);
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
