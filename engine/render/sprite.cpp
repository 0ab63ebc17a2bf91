#include "engine/render/sprite.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/core/log.h"
#include "engine/render/sprite_data.h"

#ifndef ZEST_ASSET_DIR
#define ZEST_ASSET_DIR "assets"
#endif

namespace zest {

namespace {
struct SpriteStore {
    std::string assetDir = ZEST_ASSET_DIR;
    std::map<std::string, SpriteRef> cache;  // "name@scale"
};
SpriteStore& Store() {
    static SpriteStore s;
    return s;
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

const std::string& EmptyName() {
    static const std::string empty;
    return empty;
}

SpriteRef Make(const std::string& name, SurfacePtr surface, float ppu, bool placeholder) {
    auto data = std::make_shared<SpriteData>();
    data->name = name;
    data->surface = std::move(surface);
    data->pixelsPerUnit = ppu > 0 ? ppu : 100;
    data->serial = NextSerial();
    data->placeholder = placeholder;
    auto sprite = std::make_shared<Sprite>();
    sprite->data = std::move(data);
    return sprite;
}

// Magenta and black squares: impossible to miss on screen, so a missing file is noticed.
SurfacePtr Checker(int size) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) return s;
    const int cell = size / 4 > 0 ? size / 4 : 1;
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < size; ++x) {
            bool magenta = ((x / cell) + (y / cell)) % 2 == 0;
            row[x] = magenta ? SDL_MapRGBA(s->format, 255, 0, 255, 255) : SDL_MapRGBA(s->format, 0, 0, 0, 255);
        }
    }
    return s;
}

SurfacePtr ToRGBA32(SDL_Surface* raw) {
    SurfacePtr in(raw);
    if (!in) return in;
    if (in->format->format == SDL_PIXELFORMAT_RGBA32) return in;
    return SurfacePtr(SDL_ConvertSurfaceFormat(in.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

SurfacePtr LoadSvg(const std::string& path, float scale, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open";
        return nullptr;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SDL_image leaks its parse result when a file holds no drawing at all, so anything that is
    // plainly not SVG is turned away before it gets there.
    if (text.find("<svg") == std::string::npos) {
        why = "not a readable SVG";
        return nullptr;
    }
    auto raster = [&](int w, int h) {
        SDL_RWops* rw = SDL_RWFromConstMem(text.data(), int(text.size()));
        SurfacePtr out(rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr);
        if (rw) SDL_RWclose(rw);
        return out;
    };
    // First pass at the drawing's own size tells us its width and height.
    SurfacePtr out = raster(0, 0);
    if (!out || out->w <= 0 || out->h <= 0) {
        why = "not a readable SVG";
        return nullptr;
    }
    if (std::fabs(scale - 1.0f) >= 1e-4f) {
        int w = std::max(1, int(std::lround(out->w * scale)));
        int h = std::max(1, int(std::lround(out->h * scale)));
        out = raster(w, h);
        if (!out) {
            why = "SVG raster failed";
            return nullptr;
        }
    }
    out = ToRGBA32(out.release());
    if (!out) why = "pixel conversion failed";
    return out;
}
}  // namespace

const std::string& Sprite::name() const { return data ? data->name : EmptyName(); }
int Sprite::pixelWidth() const { return data && data->surface ? data->surface->w : 0; }
int Sprite::pixelHeight() const { return data && data->surface ? data->surface->h : 0; }
float Sprite::pixelsPerUnit() const { return data ? data->pixelsPerUnit : 100; }
SDL_Surface* Sprite::surface() const { return data ? data->surface.get() : nullptr; }
bool Sprite::isPlaceholder() const { return data && data->placeholder; }

SpriteRef Sprites::Get(const std::string& name, float rasterScale) {
    if (!(rasterScale > 0)) rasterScale = 1;
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "@%.4g", double(rasterScale));
    std::string key = name + scaleText;
    auto& store = Store();
    if (auto it = store.cache.find(key); it != store.cache.end()) return it->second;

    std::string path = store.assetDir + "/sprites/" + name + ".svg";
    std::string why;
    SurfacePtr surface = LoadSvg(path, rasterScale, why);
    SpriteRef sprite;
    if (surface) {
        sprite = Make(name, std::move(surface), 100, false);
    } else {
        // Cached as well, so the error is logged once per sprite and scale.
        Log::Error("sprite " + name + ": " + why + " (" + path + ")");
        sprite = Make(name, Checker(std::max(8, int(std::lround(64 * rasterScale)))), 100, true);
    }
    store.cache[key] = sprite;
    return sprite;
}

SpriteRef Sprites::FromSurface(const std::string& name, SDL_Surface* surface, float pixelsPerUnit) {
    SurfacePtr converted = ToRGBA32(surface);
    if (!converted) {
        Log::Error("sprite " + name + ": no picture to make it from");
        return Make(name, Checker(64), pixelsPerUnit, true);
    }
    return Make(name, std::move(converted), pixelsPerUnit, false);
}

void Sprites::SetAssetDir(const std::string& dir) {
    if (Store().assetDir != dir) Store().cache.clear();
    Store().assetDir = dir;
}
const std::string& Sprites::AssetDir() { return Store().assetDir; }
void Sprites::Clear() { Store().cache.clear(); }

}  // namespace zest
