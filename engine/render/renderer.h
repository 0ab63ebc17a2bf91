#pragma once
// Draws a scene: the main camera's view of the sprite renderers (and world canvases), then the
// screen canvases fitted to the window with letterboxing. Headless renders into an offscreen
// surface with SDL's software renderer; any frame can be saved as PNG.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/sprite.h"

struct SDL_Window;
struct SDL_Surface;

namespace zest {

class Scene;
class Text;

class Renderer {
public:
    struct Options {
        bool headless = false;
        int width = 540;  // window or offscreen size in pixels
        int height = 960;
        std::string title = "Zestorama";
        bool vsync = true;
        Color letterboxColor = Color::Hex(0x07080d);  // bars around the 540 × 960 reference
    };
    static constexpr float kReferenceWidth = 540, kReferenceHeight = 960;
    // The font file texts are drawn with, of this weight (the other weight's when only that is
    // installed), found in the usual font folders; "" when there is none.
    static std::string FontFile(bool bold);
    Renderer();
    ~Renderer();
    bool Init(const Options& options);            // false (and a logged error) when no window can be made
    void Render(Scene& scene);                    // one frame; presents in a window
    bool SavePNG(const std::string& path) const;  // the last rendered frame
    // Window pixel → canvas units (540 × 960 reference, y up), through the letterbox.
    Vec2 WindowToCanvas(int x, int y) const;
    void ToggleFullscreen();
    void WindowResized();
    SDL_Window* window() const;
    bool headless() const;

    // The last rendered frame as an RGBA32 surface owned by the renderer (headless: the
    // offscreen surface itself; window: read back). nullptr before the first frame.
    SDL_Surface* CaptureFrame() const;
    // Output size in pixels and the letterboxed reference area inside it.
    int outputWidth() const;
    int outputHeight() const;
    struct Viewport {
        float x = 0, y = 0, w = 0, h = 0;  // pixels, y down
    };
    Viewport viewport() const;
    // Hands the texts of the scene's screen canvases that have no raster yet to the background
    // workers, those shown now or those hidden (panels to come), so a text's first showing costs
    // no frame its making; a text drawn before a worker has begun it is made then, as without.
    // Returns how many were handed over.
    enum class Showing { Shown, Hidden };
    size_t PrepareTexts(Scene& scene, Showing which);
    // The same for the drawing's own copies of these sprites' pictures (the first frame's):
    // each made on a worker, with the sprite's raster when that is not made yet. Returns how
    // many were handed over.
    size_t PreparePictures(const std::vector<SpriteRef>& sprites);
    // Sprite pictures a frame found without pixels, so it made them itself (or waited for the
    // worker making them) before drawing: what is made ahead of its showing never counts here.
    // Headless runs that draw only for screenshots make every picture so.
    long long picturesMadeLate() const;
    // Pixels the last software frame drew: where its drawings differ from the last frame's,
    // less what kept opaque drawings over them hide (the whole frame when the canvas held
    // nothing of the last one). 0 when a GPU draws.
    long long redrawnPixels() const;
    // Text textures made so far (each distinct text, size, weight and outline is rasterized
    // once and reused while it stays on screen, and comes back from a compact copy when shown
    // again a while later) and how many are cached now, ready to draw or put away.
    long long textRasterizations() const;
    size_t textCacheSize() const;
    // Numbers laid out from glyphs made ahead instead of rasterized: a counter's values after
    // its first at a size, and from its first when the scene's texts were prepared.
    long long textsComposed() const;
    // Software frames keep a picture drawn at one size on frames running stretched to that
    // size, so it is copied 1:1 instead of resampled. A copy costs as much memory as the area it
    // covers: all copies share one budget (the least recently drawn go first, never one drawn in
    // the frame being made), and one covering more than half the frame (a flash fading over
    // everything) is kept only while frames draw most of it, and let go a few frames after. The
    // workers make the copies: until one is made, frames draw the picture resampled (the same
    // pixels). A GPU stretches as it draws and keeps none.
    static constexpr long long kStretchedBudgetBytes = 2 << 20;   // about a frame of 540 × 960
    static constexpr long long kStretchedLargestBytes = 1 << 20;  // half such a frame
    static constexpr int kStretchedLargeKeepFrames = 6;  // a larger one outlives the last frame drawing it whole
    // Bytes held by such copies now and by those being made; copies asked of the workers that
    // no frame has taken yet; drawings made from a copy so far.
    long long stretchedBytes() const;
    int stretchedPending() const;
    long long stretchedDrawings() const;
    // Font faces open now: the frame thread's (one per weight, whatever the sizes) and those the
    // workers hold while texts are with them (none once every text handed over is taken).
    int openFontFaces() const;
    // The size a text's ink takes when drawn at the reference scale (its widest line, its lines'
    // height, its outline), in canvas units; layout checks compare it with the text's rect.
    // {0, 0} without fonts.
    Vec2 MeasureText(const Text& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zest
