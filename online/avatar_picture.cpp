/*
 * Looks up built-in avatars and makes scaled or cropped copies of pictures as new sprites. The
 * copying functions answer null when there is no source surface, no pixels or no memory, so
 * callers test the result once.
 */
#include "online/avatar_picture.h"

#include <SDL.h>

#include <algorithm>

namespace zest::game::avatars {

// Number 1 is index 0; a number outside the list and an empty entry both give the placeholder.
SpriteRef BuiltIn(const std::vector<SpriteRef>& list, int number) {
    if (number >= 1 && number <= int(list.size()) && list[size_t(number - 1)]) return list[size_t(number - 1)];
    return Sprites::Get(kPlaceholder);
}

// 300 by 200 gives 300 * 128 / 200 = 192 by 128. The 64-bit product keeps a large side from
// overflowing.
Size ResizedSize(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    if (width > height) return {int(int64_t(width) * 128 / height), 128};
    return {128, int(int64_t(height) * 128 / width)};
}

SpriteRef Resize(const SpriteRef& source) {
    SDL_Surface* src = source ? source->surface() : nullptr;
    if (!src) return nullptr;
    Size size = ResizedSize(src->w, src->h);
    if (size.w <= 0 || size.h <= 0) return nullptr;
    // The copy takes the source's pixel format because SDL_SoftStretchLinear needs both surfaces
    // alike.
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, src->format->format);
    if (!out) return nullptr;
    if (SDL_SoftStretchLinear(src, nullptr, out, nullptr) != 0) {
        SDL_FreeSurface(out);
        return nullptr;
    }
    return Sprites::FromSurface(source->name() + "@128", out);
}

SpriteRef LowerLeftCorner(const SpriteRef& picture, const std::string& name) {
    SDL_Surface* src = picture ? picture->surface() : nullptr;
    if (!src || src->w <= 0 || src->h <= 0) return nullptr;
    // A 200 by 300 picture gives 128 by 128 from row 172; one of 100 by 60 is copied whole.
    int w = std::min(src->w, 128), h = std::min(src->h, 128);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, src->format->format);
    if (!out) return nullptr;
    // Surfaces run top-down, so the lower rows are the last ones.
    SDL_Rect from{0, src->h - h, w, h};
    // A plain copy of the pixels, alpha included, not a blend over the empty surface.
    SDL_BlendMode mode;
    SDL_GetSurfaceBlendMode(src, &mode);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(src, &from, out, nullptr);
    // The source surface still belongs to the caller's sprite, so its blend mode is put back.
    SDL_SetSurfaceBlendMode(src, mode);
    return Sprites::FromSurface(name, out);
}

}  // namespace zest::game::avatars
