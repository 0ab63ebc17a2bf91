#pragma once
// Draws a scene: the main camera's view of the sprite renderers (and world canvases), then the
// screen canvases fitted to the window with letterboxing. Headless renders into an offscreen
// surface with SDL's software renderer; any frame can be saved as PNG.
#include <memory>
#include <string>

#include "engine/core/math.h"

struct SDL_Window;

namespace zest {

class Scene;

class Renderer {
public:
    struct Options {
        bool headless = false;
        int width = 540;   // window or offscreen size in pixels
        int height = 960;
        std::string title = "Zestorama";
        bool vsync = true;
    };
    Renderer();
    ~Renderer();
    bool Init(const Options& options);  // false (and a logged error) when no window can be made
    void Render(Scene& scene);          // one frame; presents in a window
    bool SavePNG(const std::string& path) const;  // the last rendered frame
    // Window pixel → canvas units (540 × 960 reference, y up), through the letterbox.
    Vec2 WindowToCanvas(int x, int y) const;
    void ToggleFullscreen();
    void WindowResized();
    SDL_Window* window() const;
    bool headless() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zest
