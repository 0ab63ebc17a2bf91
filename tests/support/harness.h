#pragma once
// The shared test harness: the real play scene, headless, with a seed and a manual clock.
#include <filesystem>
#include <functional>
#include <string>

#include "app/game.h"
#include "engine/core/log.h"
#include "play/game_manager.h"

namespace zest::test {

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A whole file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);

// A returning player at level n (the first-run set-up would put the level back to 1).
void AtLevel(int level);

class Harness {
public:
    struct Setup {
        std::string dataDir;  // empty: preferences in memory
        unsigned long long seed = 1;
        std::function<void()> beforeScene;
        game::SceneParts parts;  // the whole scene by default
        // Every frame drawn after its step, as in a window: pictures are made ahead on the
        // workers and kept as the game keeps them on screen.
        bool rendered = false;
    };
    // A scene of the knife, the wheels, the mixer and the HUD only, for rules that need no more.
    static Setup PlayOnly(unsigned long long seed = 1) {
        Setup s;
        s.seed = seed;
        s.parts = {false, false, false};
        return s;
    }
    // The same with the level-end panels and boxes over it.
    static Setup PlayAndPanels(unsigned long long seed = 1) {
        Setup s = PlayOnly(seed);
        s.parts.panels = true;
        return s;
    }
    Harness() : Harness(Setup{}) {}
    explicit Harness(const Setup& setup);
    ~Harness();

    app::Game& game() { return game_; }
    Scene& scene() { return game_.scene(); }
    game::GameManager& gm();

    static constexpr float kStep = 1.0f / 60.0f;
    void Frames(int n);
    void Advance(double seconds);  // whole frames of kStep covering the time
    // Runs frames of kStep until `done` holds, for at most maxRealSeconds of wall-clock time
    // (network replies arrive in real time while the game clock is manual). Whether it held.
    bool AdvanceUntil(const std::function<bool()>& done, double maxRealSeconds = 5);
    void Tap() { game_.Tap(); }
    // A tap this far into the coming frame (seconds after the current scene time), as an input
    // event's own timestamp says.
    void TapInto(double seconds) { game_.TapAt(scene().time.unscaledTimeSinceLevelLoad + seconds); }
    bool Click(const std::string& path) { return game_.Click(path); }
    void Key(const std::string& name) { game_.Key(name); }
    GameObject* Find(const std::string& pathOrName);

private:
    void Step();  // one frame of kStep (drawn too when the setup says so)
    app::Game game_;
    bool rendered_ = false;
};

}  // namespace zest::test
