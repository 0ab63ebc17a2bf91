#pragma once
// Pixel reading and colour comparison for the render tests; a failing frame is saved as PNG
// next to the test binary so it can be looked at.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba PixelAt(SDL_Surface* s, int x, int y) {
    Rgba out;
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return {-1, -1, -1, -1};
    SDL_LockSurface(s);
    auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
    Uint32 v = 0;
    std::memcpy(&v, row + x * s->format->BytesPerPixel, sizeof v);
    Uint8 r, g, b, a;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    SDL_UnlockSurface(s);
    return {r, g, b, a};
}

inline ::testing::AssertionResult Near(Rgba got, Rgba want, int tolerance = 6) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r
                                         << "," << want.g << "," << want.b << ")";
}

inline Rgba ToRgba(zest::Color c) {
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)),
            int(std::lround(c.a * 255))};
}

inline void SaveOnFailure(SDL_Surface* s, const std::string& name) {
    if (::testing::Test::HasFailure() && s) IMG_SavePNG(s, ("failed_" + name + ".png").c_str());
}

// A solid picture of the given size in one colour.
inline SDL_Surface* SolidSurface(int w, int h, Rgba c) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a)));
    return s;
}

// Starts a window renderer that draws through textures, as on a GPU (SDL's own software renderer
// asked for by name), rather than with our software drawing. False when no window can be made.
inline bool StartOnTextures(zest::Renderer& renderer) {
    const char* was = std::getenv("SDL_RENDER_DRIVER");
    const std::string before = was ? was : "";
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    zest::Renderer::Options o;
    o.headless = false;
    o.vsync = false;
    const bool started = renderer.Init(o);
    if (was)
        ::setenv("SDL_RENDER_DRIVER", before.c_str(), 1);
    else
        ::unsetenv("SDL_RENDER_DRIVER");
    return started;
}
