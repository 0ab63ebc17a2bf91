#pragma once
// What a sprite holds behind its public face. Shared by the sprite loader and the renderer's
// texture cache (which keys textures by serial so a freed sprite's address cannot be mistaken
// for a new one).
#include <SDL2/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zest {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct SpriteData {
    std::string name;
    int w = 0, h = 0;  // known before the pixels are: read from the drawing's own header
    float pixelsPerUnit = 100;
    uint64_t serial = 0;  // unique per sprite for the life of the process
    bool placeholder = false;

    // The pixels, rasterized from `svg` the first time they are asked for (SVG sprites), or
    // given at once (sprites made in code). A worker may be making them at that moment: the
    // frame then waits for that one picture rather than making it twice.
    SDL_Surface* Pixels();
    bool rasterized() const {
        std::lock_guard hold(lock);
        return surface != nullptr;
    }
    // Off the frame thread: makes the pixels if nobody has; a drawing that fails is left for
    // Pixels() to report on the frame thread (workers do not log).
    void RasterizeQuietly();

    mutable std::mutex lock;  // guards surface, svg and placeholder once workers may see it
    bool queued = false;      // handed to a worker already (frame thread only)
    SurfacePtr surface;
    std::string svg;   // the drawing's text until it is rasterized
    std::string path;  // for the error line should the raster fail
};

}  // namespace zest
