#pragma once
// Our own drawing into a 32-bit ARGB8888 surface, for headless frames. SDL's software renderer
// turns a copy with a tint, a stretch or a turn into several passes with a temporary surface
// each time; these do it in one pass straight into the target: sample (bilinear when the size
// or angle asks for it), tint, then blend source-over.
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_surface.h>

#include <cstdint>

namespace zest::soft {

struct Tint {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool white() const { return (r & g & b) == 255; }
};

// True when every pixel of the ARGB8888 picture has full alpha.
bool IsOpaque(const SDL_Surface* picture);

// True (and its one colour, ARGB) when every pixel of the ARGB8888 picture is the same: such a
// picture, stretched or copied, draws exactly as a Fill of that colour under the same tint.
bool IsUniform(const SDL_Surface* picture, uint32_t& colour);

// An ARGB colour under a tint, as Blit tints a pixel.
Tint Tinted(uint32_t colour, Tint tint);

// The `from` part of `src` over the `to` rectangle of `dst`, stretched with bilinear filtering
// when the sizes differ, mirrored on request, only inside `clip`. Both surfaces ARGB8888.
// `srcOpaque` (from IsOpaque) lets an untinted 1:1 copy skip blending.
void Blit(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Surface* src, const SDL_Rect& from, const SDL_Rect& to,
          bool flipX, bool flipY, Tint tint, bool srcOpaque);

// Where a picture's visible (not wholly clear) pixels lie: their bounds across, down and along
// both diagonals, an octagon round them. A turned picture changes no screen pixel outside it,
// so a round picture in a square frame costs about its disc, not its square. Also a rectangle
// of wholly opaque pixels in its middle (a panel's body inside its rounded corners), where it
// hides what is drawn under it.
struct Content {
    bool empty = true;    // every pixel clear
    int x0 = 0, x1 = -1;  // columns
    int y0 = 0, y1 = -1;  // rows
    int s0 = 0, s1 = -1;  // x + y
    int d0 = 0, d1 = -1;  // x − y
    SDL_Rect opaque{0, 0, 0, 0};  // none when empty
};
Content ContentOf(const SDL_Surface* picture);

// As Blit, then turned clockwise on screen by `degrees` about the centre of `to`. Outside the
// picture reads as transparent, so the turned edges come out soft. `content` (from ContentOf
// on `src`, when known) only saves work: the pixels are the same without it.
void BlitTurned(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Surface* src, const SDL_Rect& from,
                const SDL_Rect& to, double degrees, bool flipX, bool flipY, Tint tint,
                const Content* content = nullptr);

// The `from` part of `src` stretched over the whole of `out` (both ARGB8888), exactly as Blit
// would sample it, so a stretched picture can be kept and then drawn 1:1.
void Stretch(const SDL_Surface* src, const SDL_Rect& from, SDL_Surface* out);

// A rectangle of one colour blended over `dst` (a plain fill when the colour is opaque).
void Fill(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Rect& rect, Tint colour);

// The pixels BlitTurned may change for a `to` turned by `degrees` (before the clip).
SDL_Rect TurnedBounds(const SDL_Rect& to, double degrees);

// The drawing loops come in versions for the processor's wider instructions, which all give the
// same pixels; the widest this processor runs is used. Tests and benchmarks may ask for another.
enum class Path { Scalar, Sse2, Avx2 };
Path WidestPath();
// Draws with `want` from now on, or with the widest path below it this processor runs; returns
// the path now in use.
Path UsePath(Path want);

}  // namespace zest::soft
