#pragma once
// Input as the rules read it: the primary pointer going down this frame (left mouse button, a
// touch, the space bar), keys going down, and the UI's event system, which takes presses on
// interactive elements and keeps the current selection.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene.h"

namespace zest {

class InputSystem : public SceneSystem {
public:
    explicit InputSystem(Scene& scene) : scene_(scene) {}

    // Feeding (the app from SDL events, scripts and tests directly). Positions are in canvas
    // units (0..540, 0..960, y up); the space bar is a press with no position (goes to the game).
    void PressAt(Vec2 canvasPoint);
    void PressGame();  // space bar / a tap that targets no UI
    void KeyDown(const std::string& name);  // "escape", "space", "f11", ...

    // Reading, valid for the current frame.
    bool PointerDown() const { return pointerDownForGame_; }  // a press that went to the game
    bool AnyPress() const { return anyPress_; }
    bool KeyPressed(const std::string& name) const;
    bool BackKeyDown() const { return KeyPressed("escape"); }
    GameObject* currentSelected() const { return selected_.get(); }
    void SetSelected(GameObject* g) { selected_ = Ref<GameObject>(g); }

    // The topmost active, interactable button (or raycast-blocking image) under a canvas point.
    GameObject* HitTest(Vec2 canvasPoint) const;

    void BeginFrame(Scene&) override;

private:
    struct Pending {
        bool game = false;
        Vec2 point;
    };
    Scene& scene_;
    std::vector<Pending> pendingPresses_;
    std::vector<std::string> pendingKeys_;
    std::vector<std::string> keysThisFrame_;
    bool pointerDownForGame_ = false;
    bool anyPress_ = false;
    Ref<GameObject> selected_;
};

}  // namespace zest
