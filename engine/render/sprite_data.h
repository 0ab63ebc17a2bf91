#pragma once
// What a sprite holds behind its public face. Shared by the sprite loader and the renderer's
// texture cache (which keys textures by serial so a freed sprite's address cannot be mistaken
// for a new one).
#include <SDL2/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zest {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct SpriteData {
    std::string name;
    SurfacePtr surface;
    float pixelsPerUnit = 100;
    uint64_t serial = 0;  // unique per sprite for the life of the process
    bool placeholder = false;
};

}  // namespace zest
