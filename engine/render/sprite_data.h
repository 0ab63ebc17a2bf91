#pragma once
// What a sprite holds behind its public face. Shared by the sprite loader and the renderer's
// picture table (which keys pictures by serial so a freed sprite's address cannot be mistaken
// for a new one).
#include <SDL2/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zest {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
// Pixels held by more than one owner (a sprite and the renderer's picture of it).
using SharedSurface = std::shared_ptr<SDL_Surface>;
inline SharedSurface Share(SurfacePtr s) {
    if (!s) return {};
    return SharedSurface(s.release(), SurfaceDeleter{});
}

// The layout frames are drawn in: a sprite's pixels are made in it once, on a worker, and the
// renderer draws from those very pixels instead of a converted copy.
inline constexpr Uint32 kDrawFormat = SDL_PIXELFORMAT_ARGB8888;

struct SpriteData {
    std::string name;
    int w = 0, h = 0;  // known before the pixels are: read from the drawing's own header
    float pixelsPerUnit = 100;
    uint64_t serial = 0;  // unique per sprite for the life of the process
    bool placeholder = false;

    // The pixels in the drawing format, rasterized from `svg` the first time they are asked for
    // (SVG sprites) or converted from the given ones (sprites made in code). A worker may be
    // making them at that moment: the frame then waits for that one picture rather than making
    // it twice. A drawing that fails turns into the placeholder here (logged once).
    SharedSurface DrawPixels();
    // The same picture in RGBA32 (the sprite's public face), made from the drawing pixels when
    // first asked for and kept while the sprite holds pixels.
    SDL_Surface* Pixels();
    bool rasterized() const {
        std::lock_guard hold(lock);
        return drawn || rgba;
    }
    // How often the pixels were let go of: a picture made from them is stale once it changes.
    // Read without the lock, which a worker holds while it makes the pixels: asking must not
    // wait for a backdrop to be drawn.
    uint64_t releaseCount() const { return releases.load(std::memory_order_acquire); }
    // Off the frame thread: makes the drawing pixels if nobody has and the sprite has not let go
    // of them since the job was handed out (`round`, read when it was); a drawing that fails is
    // left for DrawPixels() to report on the frame thread (workers do not log).
    // LeaveThere: a drawing whose pixels the data folder keeps, whole and for exactly this
    // drawing, is left without them (a frame that draws it reads them back), holding no memory
    // until then.
    enum class Kept { Read, LeaveThere };
    void RasterizeQuietly(uint64_t round, Kept kept = Kept::Read);
    // Lets go of the pixels of a drawing that can be made again (an SVG sprite, from its file;
    // pixels made in code are kept) and of any raster handed to a worker and not begun. Never waits: false,
    // with nothing changed, while a worker is making the pixels. Frame thread only.
    bool Release();

    mutable std::mutex lock;  // guards the pixels and placeholder once workers may see them
    bool queued = false;      // handed to a worker already (frame thread only)
    // How often the pixels were let go of: changed by the frame thread with the lock held.
    std::atomic<uint64_t> releases{0};
    bool onDemand = false;  // left out of the background sweep: made when asked for (frame thread only)
    SharedSurface drawn;    // kDrawFormat
    SurfacePtr rgba;        // RGBA32: given (sprites made in code) or made for Pixels()
    std::string svg;        // the drawing's text as read at load, until its first raster
    std::string path;       // the drawing's file (SVG sprites only): read again to make released pixels
    std::string keptIn;     // where its pixels are kept once made ("" for none; see Sprites::KeepPicturesIn)

private:
    std::string Drawing();  // with lock held
    // The drawing's pixels at w × h in the drawing format: read back from `keptIn` when it holds
    // them for exactly this drawing, else rasterized and kept there (written `here`, else by a
    // worker). Null, with `why` saying what went wrong, when they could not be made. With lock
    // held.
    SharedSurface Make(const std::string& text, bool here, const char*& why);
};

}  // namespace zest
