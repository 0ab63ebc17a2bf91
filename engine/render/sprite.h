#pragma once
// Sprites: pictures rasterized once from our SVG files (assets/sprites/<name>.svg). Loading a
// sprite reads the drawing and its size only; the pixels are made the first time surface() is
// asked for (the renderer asks when it first draws the sprite), so a scene can hold every
// picture it might show and pay only for those it does. A sprite is shared by every renderer
// that shows it; its name is how state dumps report it.
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;

namespace zest {

struct SpriteData;

class Sprite {
public:
    const std::string& name() const;
    int pixelWidth() const;  // raster size (known without rasterizing)
    int pixelHeight() const;
    float pixelsPerUnit() const;  // world size = pixels / pixelsPerUnit (100 by default)
    float worldWidth() const { return pixelWidth() / pixelsPerUnit(); }
    float worldHeight() const { return pixelHeight() / pixelsPerUnit(); }
    // RGBA32, owned by the sprite; rasterized on the first call. Valid until the sprite is
    // released (Sprites::Release).
    SDL_Surface* surface() const;
    bool isRasterized() const;  // whether the pixels have been made yet
    // Makes the pixels the renderer draws from now, unless they are made already (waits for a
    // worker that is making them): a loading step that must leave nothing to a frame.
    void Rasterize() const;
    // The checker shown for a missing or unreadable file (a drawing that fails to rasterize
    // turns into one on its first use, at the size it declared).
    bool isPlaceholder() const;
    std::shared_ptr<SpriteData> data;
};

using SpriteRef = std::shared_ptr<const Sprite>;

class Sprites {
public:
    // Reads (once) assets/sprites/<name>.svg, to be rasterized at rasterScale × its own size
    // on first use.
    // A missing or unreadable file logs an error once and yields a visible placeholder.
    static SpriteRef Get(const std::string& name, float rasterScale = 1.0f);
    // A sprite made from a surface in code (downloaded pictures, generated shapes). Takes ownership.
    static SpriteRef FromSurface(const std::string& name, SDL_Surface* surface, float pixelsPerUnit = 100);
    static void SetAssetDir(const std::string& dir);
    static const std::string& AssetDir();
    static void Clear();  // drops the cache (tests)
    // Large drawings' pixels are kept in dataDir/cache/pictures once made, so a later launch
    // reads them back instead of rasterizing them again ("": none kept, the default). Applies to
    // sprites loaded from now on.
    static void KeepPicturesIn(const std::string& dataDir);
    // How many drawings have been rasterized since the process started (any thread).
    static long long RastersMade();
    // Bytes of pixels the loaded sprites hold now (benchmarks and soak runs watch it).
    static long long HeldPixelBytes();
    // Rasterizes at most one loaded sprite that has not been drawn yet; false when none is left.
    // Called on quiet frames so a picture's first appearance in play does not cost its raster.
    static bool WarmUpOne();
    // Hands every loaded sprite without pixels to the background workers, `first` ahead of the
    // rest (what the first frame shows). Cheap to call every frame: it only walks the cache when
    // something was loaded since the last call. A frame that draws a picture still being made
    // waits for that one picture.
    enum class Sweep { Yes, No };  // No: only `first`, not the rest of what is loaded
    static void RasterizeInBackground(const std::vector<SpriteRef>& first = {}, Sweep sweep = Sweep::Yes);
    // Pictures that may be shown any moment (the next level's backdrop, chosen as the level
    // starts): each is checked on a worker, and made there unless the data folder keeps its
    // pixels, whole, for exactly this drawing. A kept one holds no memory until a frame draws
    // it and reads it back (about a millisecond for a backdrop, where a raster takes tens).
    static void MakeUnlessKept(const std::vector<SpriteRef>& sprites);
    // A picture shown only now and then (one backdrop of several): left out of the background
    // sweep and the warm-up, so it is made when first drawn or when handed to
    // RasterizeInBackground ahead of need.
    static void OnDemand(const SpriteRef& sprite);
    static bool IsOnDemand(const SpriteRef& sprite);
    // Lets go of a drawing's pixels while it is off screen (a raster handed to the workers and
    // not begun is dropped too); they are made again when next asked for. Sprites made in code,
    // which cannot be made again, keep theirs. Never waits: false while a worker is making the
    // pixels at this moment, to be asked again later.
    static bool Release(const SpriteRef& sprite);
};

}  // namespace zest
