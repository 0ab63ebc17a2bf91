#include "engine/render/soft_draw.h"

#include <gtest/gtest.h>

#include <memory>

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
