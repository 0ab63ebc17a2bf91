#pragma once
// The game as a whole: preferences, game-wide state, the engine's devices and the play scene.
// main() drives it from a window or headless; the test harness drives it headless.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "scene/play_scene.h"
#include "state/settings.h"

namespace zest::app {

class Game {
public:
    struct Config {
        bool headless = true;
        std::string dataDir;  // empty: preferences in memory only
        unsigned long long seed = 1;
        bool seeded = false;
        game::Settings settings;
        // Every frame is drawn (a window, or a headless run timing its renders): pictures are
        // made ahead on the background workers. Off, they are made when first drawn.
        bool renderEveryFrame = false;
        // Runs after the preferences are open and before the scene is built (tests use it to
        // prepare stored keys, dates and the like).
        std::function<void()> beforeScene;
        game::SceneParts parts;  // the whole scene unless a test asks for less
    };
    Game();
    ~Game();
    bool Init(const Config& config);

    Scene& scene() { return *scene_; }
    game::PlayScene& play() { return play_; }
    Renderer& renderer() { return renderer_; }

    void Frame(float dt);  // one frame of the scene
    // Input as a player gives it.
    void Tap();                           // a press on the play area (what the space bar does)
    void TapAt(double at);                // the same, at a moment of the scene's unscaled clock
    bool Click(const std::string& path);  // a press on the centre of the named UI object
    void PressAtCanvas(Vec2 point);
    void Key(const std::string& name);         // "f11" toggles full screen, as the key does
    void TypeText(const std::string& utf8);    // text typed into the focused field
    void DropFile(const std::string& path);    // a file dropped on the window (the picker takes it)
    bool Screenshot(const std::string& path);  // renders the current state and saves it
    // Focus lost / regained: the game clock stops, music pauses, preferences are flushed.
    void SetFocused(bool focused);
    bool focused() const { return focused_; }
    void Shutdown();  // orderly quit: flushes the preferences

private:
    bool InitSdl(bool headless);
    bool StartVideo(const Renderer::Options& ro);  // the window (if any) and the renderer
    void HandOutFirstPictures(std::vector<SpriteRef>& shown, std::vector<SpriteRef>& hidden);
    void HoldBackBackdrops();
    void KeepBackdrops();
    std::vector<SpriteRef> TitleScreensOnlyArt();
    void KeepTitleScreens();
    Config config_;
    std::unique_ptr<Scene> scene_;
    game::PlayScene play_;
    Renderer renderer_;
    bool sdlStarted_ = false;
    bool focused_ = true;
    bool shutDown_ = false;
    SpriteRef lastBackdrop_;        // the backdrop on screen when KeepBackdrops last looked
    bool backdropsMade_ = false;    // the ones in force are being made for the next level
    bool releaseDue_ = false;       // one was still being made when the others were let go of
    bool titleScreensHeld_ = true;  // the title screens' art holds its pixels (or is being made)
    bool titleReleaseDue_ = false;  // some was still being made when the rest was let go of
    int framesSinceTrim_ = 0;       // see Game::Frame
    bool lateStartsDue_ = false;    // a window's sound and controllers start after its first frame
    int lateStartFrames_ = 0;       // frames seen while they are due
};

}  // namespace zest::app
