#pragma once
// Input as the rules read it: the primary pointer going down this frame (left mouse button, a
// touch, the space bar), keys going down, and the UI's event system, which takes presses on
// interactive elements and keeps the current selection.
#include <limits>
#include <optional>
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
    // A press may carry the moment it happened on the scene's unscaled clock (an event's own
    // timestamp); without one it counts as happening at the frame that reads it.
    static constexpr double kAtFrame = std::numeric_limits<double>::quiet_NaN();
    void PressAt(Vec2 canvasPoint, double at = kAtFrame);
    void PressGame(double at = kAtFrame);   // space bar / a tap that targets no UI
    void KeyDown(const std::string& name);  // "escape", "space", "f11", ...
    // A key that plays: any key but the back key and the window's own shortcuts (one-button
    // play). A focused field takes it as an editing key; otherwise it is a press for the game
    // as well as the key itself.
    void PlayKey(const std::string& name, double at = kAtFrame);
    // Typed text (UTF-8, from SDL_TEXTINPUT) for the focused input field; "backspace" keys
    // delete its last character.
    void TextInput(const std::string& utf8);
    // The space bar: types a space into the focused field (text input delivers it there), and
    // otherwise is a press for the game plus the "space" key.
    void SpaceBar(double at = kAtFrame) { PlayKey("space", at); }
    // Wheel notches over a canvas point (positive: up, away from the player) and the primary
    // pointer moving and going up (drags).
    void Wheel(Vec2 canvasPoint, float notches);
    void PointerMove(Vec2 canvasPoint);
    void PointerUp(Vec2 canvasPoint);

    // Reading, valid for the current frame.
    bool PointerDown() const { return pointerDownForGame_; }  // a press that went to the game
    // How long before this frame's time the press that went to the game happened, in game
    // seconds (0 up to this frame's duration), so what it starts can start at its own moment;
    // none for a press without a moment of its own (scripts, the bot), which acts as it always
    // has, with the frame that reads it.
    std::optional<float> PointerDownAge() const { return pointerDownAge_; }
    bool AnyPress() const { return anyPress_; }
    bool KeyPressed(const std::string& name) const;
    bool BackKeyDown() const { return KeyPressed("escape"); }
    // Removes a key from this frame's keys (a screen on top that answers it first), so later
    // readers this frame do not see it; false when it was not pressed.
    bool TakeKey(const std::string& name);
    GameObject* currentSelected() const { return selected_.get(); }
    void SetSelected(GameObject* g) { selected_ = Ref<GameObject>(g); }

    // The input field that takes typed text: the one last pressed, until a press elsewhere,
    // Enter or Escape.
    InputField* focusedField() const;
    // Gives a field the focus (its edit begins), or takes it away (nullptr; the text stays).
    void FocusField(InputField* field);

    // This frame's wheel and drag, for scroll views.
    struct WheelEvent {
        Vec2 point;
        float notches;
    };
    const std::vector<WheelEvent>& wheelThisFrame() const { return wheelThisFrame_; }
    // The pointer is down (pressed and not yet up); its press point and where it is now.
    bool pointerHeld() const { return held_; }
    Vec2 pressPoint() const { return pressPoint_; }
    Vec2 pointerPoint() const { return pointerPoint_; }
    // How far the held pointer moved this frame (canvas units).
    Vec2 dragDelta() const { return dragDelta_; }

    // The topmost active, interactable button or input field (or raycast-blocking image)
    // under a canvas point.
    GameObject* HitTest(Vec2 canvasPoint) const;

    void BeginFrame(Scene&) override;
    // Whether an active press-taking picture (a panel's screen) lies under a canvas point.
    bool PanelCovers(Vec2 canvasPoint) const;

private:
    // Everything fed since the last frame, replayed in arrival order at the frame's start (text
    // goes to the field focused when it was typed).
    struct Event {
        enum class Kind { Press, PressGame, Key, Text, PlayKey, Wheel, Move, Up } kind;
        Vec2 point;
        std::string text;  // Key, PlayKey: the name; Text: the typed text
        float notches = 0;
        double at = kAtFrame;
    };
    Scene& scene_;
    std::vector<Event> pending_;
    std::vector<std::string> keysThisFrame_;
    std::vector<WheelEvent> wheelThisFrame_;
    bool pointerDownForGame_ = false;
    std::optional<float> pointerDownAge_;
    bool anyPress_ = false;
    bool held_ = false;
    Vec2 pressPoint_, pointerPoint_, dragDelta_;
    Ref<GameObject> selected_;
    Ref<InputField> focused_;
    void Focus(InputField* field);
    void ApplyPress(const Event& e, const Scene& scene);
    void ApplyKey(const std::string& key);
};

}  // namespace zest
