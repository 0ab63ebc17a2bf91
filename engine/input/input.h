#pragma once
// Input as the rules read it: the primary pointer going down this frame (left mouse button, a
// touch, the space bar), keys going down, and the UI's event system, which takes presses on
// interactive elements and keeps the current selection.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene.h"

namespace zest {

class InputField;

class InputSystem : public SceneSystem {
public:
    explicit InputSystem(Scene& scene) : scene_(scene) {}

    // Feeding (the app from SDL events, scripts and tests directly). Positions are in canvas
    // units (0..540, 0..960, y up); the space bar is a press with no position (goes to the game).
    void PressAt(Vec2 canvasPoint);
    void PressGame();                       // space bar / a tap that targets no UI
    void KeyDown(const std::string& name);  // "escape", "space", "f11", ...
    // Typed text (UTF-8, from SDL_TEXTINPUT) for the focused input field; "backspace" keys
    // delete its last character.
    void TextInput(const std::string& utf8);

    // Reading, valid for the current frame.
    bool PointerDown() const { return pointerDownForGame_; }  // a press that went to the game
    bool AnyPress() const { return anyPress_; }
    bool KeyPressed(const std::string& name) const;
    bool BackKeyDown() const { return KeyPressed("escape"); }
    // Removes a key from this frame's keys (a screen on top that answers it first), so later
    // readers this frame do not see it; false when it was not pressed.
    bool TakeKey(const std::string& name);
    GameObject* currentSelected() const { return selected_.get(); }
    void SetSelected(GameObject* g) { selected_ = Ref<GameObject>(g); }

    // The input field that takes typed text: the one last pressed, until a press elsewhere.
    InputField* focusedField() const;

    // The topmost active, interactable button or input field (or raycast-blocking image)
    // under a canvas point.
    GameObject* HitTest(Vec2 canvasPoint) const;

    void BeginFrame(Scene&) override;
    // Whether an active press-taking picture (a panel's screen) lies under a canvas point.
    bool PanelCovers(Vec2 canvasPoint) const;

private:
    struct Pending {
        bool game = false;
        Vec2 point;
    };
    Scene& scene_;
    std::vector<Pending> pendingPresses_;
    std::vector<std::string> pendingKeys_;
    // Typing in arrival order relative to the presses: (presses queued before it, text or "\b").
    std::vector<std::pair<size_t, std::string>> pendingTyping_;
    std::vector<std::string> keysThisFrame_;
    bool pointerDownForGame_ = false;
    bool anyPress_ = false;
    Ref<GameObject> selected_;
    Ref<InputField> focused_;
    void Focus(InputField* field);
    void ApplyTyping(const std::string& typed);
};

}  // namespace zest
