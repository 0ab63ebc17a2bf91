// zestorama-icon: draws the game's menu icon from its own sprites with the game's rasterizer, so the icon always
// matches the art in play: the wooden wheel with three fruit on it and a knife on its way up, on the sky, in a rounded
// square. Run at build time once per icon size.
//
//   zestorama-icon ASSET_DIR SIZE OUT.png
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Places a sprite drawn straight at its final size by the rasterizer the game uses (so it is
// never stretched after the fact), w pixels wide, centred on (cx, cy) in icon pixels.
bool Place(SDL_Surface* icon, const std::string& assets, const std::string& name, int w, float cx, float cy) {
    std::string path = assets + "/sprites/" + name + ".svg";
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    // The height follows from the width: the drawing keeps its shape.
    Surface pixels(rw ? IMG_LoadSizedSVG_RW(rw, w, 4 * icon->h) : nullptr, &SDL_FreeSurface);
    if (rw) SDL_RWclose(rw);
    if (!pixels) {
        std::fprintf(stderr, "zestorama-icon: cannot draw %s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    SDL_SetSurfaceBlendMode(pixels.get(), SDL_BLENDMODE_BLEND);
    SDL_Rect at{int(std::lround(cx - pixels->w / 2.0f)), int(std::lround(cy - pixels->h / 2.0f)), pixels->w, pixels->h};
    return SDL_BlitSurface(pixels.get(), nullptr, icon, &at) == 0;
}

// The play area's sky colours, light at the top: the kitchen background itself is too busy to
// read at menu sizes.
void Sky(SDL_Surface* icon) {
    const Uint8 top[3] = {0xC8, 0xF4, 0xFF}, bottom[3] = {0x3A, 0xB8, 0xE8};
    for (int y = 0; y < icon->h; ++y) {
        float t = icon->h > 1 ? float(y) / float(icon->h - 1) : 0.0f;
        Uint32 colour = SDL_MapRGBA(icon->format, Uint8(std::lround(top[0] + (bottom[0] - top[0]) * t)),
                                    Uint8(std::lround(top[1] + (bottom[1] - top[1]) * t)),
                                    Uint8(std::lround(top[2] + (bottom[2] - top[2]) * t)), 255);
        SDL_Rect line{0, y, icon->w, 1};
        SDL_FillRect(icon, &line, colour);
    }
}

// Clears everything outside a square with rounded corners, with one pixel of soft edge so the
// corners do not look jagged at small sizes.
void RoundCorners(SDL_Surface* icon, float radius) {
    const float size = float(icon->w);
    for (int y = 0; y < icon->h; ++y) {
        auto* row = reinterpret_cast<Uint8*>(icon->pixels) + y * icon->pitch;
        for (int x = 0; x < icon->w; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float dx = std::max({radius - px, px - (size - radius), 0.0f});
            float dy = std::max({radius - py, py - (size - radius), 0.0f});
            float outside = std::sqrt(dx * dx + dy * dy) - radius;  // < 0 inside the corner arc
            float keep = std::clamp(0.5f - outside, 0.0f, 1.0f);
            Uint8& alpha = row[x * 4 + 3];  // RGBA32: alpha is the fourth byte
            alpha = Uint8(std::lround(alpha * keep));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int size = 0;
    if (argc != 4) {
        std::fprintf(stderr, "usage: zestorama-icon ASSET_DIR SIZE OUT.png\n");
        return 2;
    }
    std::string sizeText = argv[2];
    auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (ec != std::errc() || end != sizeText.data() + sizeText.size() || size < 16 || size > 1024) {
        std::fprintf(stderr, "zestorama-icon: SIZE is a number of pixels from 16 to 1024\n");
        return 2;
    }
    const std::string assets = argv[1];

    Surface icon(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32), &SDL_FreeSurface);
    if (!icon) {
        std::fprintf(stderr, "zestorama-icon: %s\n", SDL_GetError());
        return 1;
    }
    Sky(icon.get());

    // The layout is drawn for 256 pixels and scaled.
    const float k = size / 256.0f;
    auto px = [&](float v) { return std::max(1, int(std::lround(v * k))); };
    bool ok = true;
    ok &= Place(icon.get(), assets, "wheel_wood", px(172), 128 * k, 102 * k);
    ok &= Place(icon.get(), assets, "fruit_orange", px(62), 128 * k, 48 * k);
    ok &= Place(icon.get(), assets, "fruit_watermelon", px(62), 76 * k, 124 * k);
    ok &= Place(icon.get(), assets, "fruit_lemon", px(62), 180 * k, 124 * k);
    ok &= Place(icon.get(), assets, "knife_0", px(30), 128 * k, 186 * k);
    if (!ok) return 1;
    RoundCorners(icon.get(), 40 * k);

    if (IMG_SavePNG(icon.get(), argv[3]) != 0) {
        std::fprintf(stderr, "zestorama-icon: cannot write %s: %s\n", argv[3], IMG_GetError());
        return 1;
    }
    return 0;
}
