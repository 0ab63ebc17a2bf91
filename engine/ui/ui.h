#pragma once
// UI components: a canvas with the 540 × 960 reference size, rect layout, text, images (with
// horizontal or radial fill), sliders, buttons, input fields and outlines.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/render/graphic.h"

namespace zest {

// A canvas draws its subtree as UI. ScreenSpace: the reference size is fitted to the window
// (letterboxed); World: the canvas object sits in the world and one canvas unit is
// worldUnitsPerPixel world units (labels that fly with the fruit).
class Canvas : public ComponentOf<Canvas> {
public:
    enum class Mode { ScreenSpace, World };
    Mode mode = Mode::ScreenSpace;
    Vec2 referenceSize{540, 960};
    float worldUnitsPerPixel = 0.01f;
    // World canvases sort with sprites. Screen canvases draw after the world, except those with
    // a negative order: backdrops drawn before it.
    int sortingOrder = 0;
    // World canvases only: drawn after the screen canvases, over the HUD (score popups that
    // rise past its plate). Such a canvas must keep clear of panels itself.
    bool overScreen = false;
};

// Rect layout in canvas units, y up, as game UIs usually use: the rect of an element is
// found from its parent's rect, its anchors (fractions of the parent), its size and its pivot.
class RectTransform : public ComponentOf<RectTransform> {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;     // pivot offset from the anchor reference point
    Vec2 sizeDelta{100, 100};  // size added to the anchor span
    struct Rect {
        float x = 0, y = 0, w = 0, h = 0;  // bottom-left corner and size, canvas units
        bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
        Vec2 Center() const { return {x + w / 2, y + h / 2}; }
    };
    // The rect in its canvas' units (ignores rotation and scale of the transform, applies scale).
    Rect CanvasRect() const;
    // Helpers for builders.
    void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
    void Anchor(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot_ = {0.5f, 0.5f});
};

class Text : public ComponentOf<Text, Graphic> {
public:
    enum class Align { Left, Center, Right };
    std::string text;
    int fontSize = 32;  // canvas units
    bool bold = true;
    Align align = Align::Center;
    Color outlineColor{0, 0, 0, 0};  // alpha 0: no outline
    int outlineWidth = 0;
    // A line wider than its rect is drawn smaller, evenly, to fit it (a player's long name
    // beside a score column), instead of running over what stands next to it.
    bool fitWidth = false;
};

class Image : public ComponentOf<Image, Graphic> {
public:
    enum class Fill { None, Horizontal, Vertical, Radial360 };
    SpriteRef sprite;  // none: a plain rectangle in the colour
    Fill fillMethod = Fill::None;
    float fillAmount = 1;  // 0..1
    bool preserveAspect = false;
    bool raycastTarget = false;  // blocks presses from reaching the game (panels)
};

// A 0–1 value; the renderer sizes the fill child's rect to the value.
class Slider : public ComponentOf<Slider> {
public:
    float minValue = 0, maxValue = 1;
    Ref<GameObject> fillRect;  // its RectTransform is stretched horizontally to the value
    float value() const { return value_; }
    void SetValue(float v);
    float normalizedValue() const;
    // Sizes the fill child's anchors to 0..normalizedValue horizontally (SetValue does it at
    // once; the renderer does it again each frame in case minValue/maxValue changed).
    void ApplyFill();

private:
    float value_ = 0;
};

// A click calls named operations on components (bound when the scene is built); an argument
// object may go with a call. Calls inside a cloned tree follow the clone.
class Button : public ComponentOf<Button> {
public:
    struct Call {
        Ref<Component> target;
        std::string op;
        Ref<GameObject> arg;
    };
    std::vector<Call> onClick;
    bool interactable = true;
    void AddCall(Component& target, std::string op, GameObject* arg = nullptr) {
        onClick.push_back({Ref<Component>(&target), std::move(op), Ref<GameObject>(arg)});
    }
    void Click();  // runs the calls (what a press on the button does)
};

// A text field. A press on it starts an edit (it takes the focus); while it has the focus,
// typed text goes into it (the space bar types a space and does not reach the game), backspace
// deletes, Enter ends the edit with a submit and Escape ends it with a cancel that restores the
// text it had when the edit began (neither key reaches the game: Escape is not the back key
// then). A press elsewhere ends the edit and keeps the text.
class InputField : public ComponentOf<InputField> {
public:
    std::string text;
    int characterLimit = 0;                            // 0: none; counts characters, not bytes
    Ref<GameObject> textComponent;                     // the Text that shows the value
    bool focused = false;                              // set by the input system
    std::function<void(const std::string&)> onSubmit;  // Enter: the text
    std::function<void()> onCancel;                    // Escape: after the text is restored
    // Typing: appends as much of the text as the limit allows, or removes the last character.
    void Append(const std::string& utf8);
    void Backspace();
    // Edit start and end (the input system calls these; code may too).
    void BeginEdit();
    void Submit();
    void Cancel();
    const std::string& textAtEditStart() const { return editStart_; }
    // Shows the value in the textComponent's Text (typing does it; the renderer does it each frame).
    void SyncText();

private:
    std::string editStart_;
};

// Fades an element and everything under it together (alpha multiplies every graphic's own),
// without touching their colours or their active state; while it blocks no presses (or is
// fully faded) nothing under it takes a press.
class CanvasGroup : public ComponentOf<CanvasGroup> {
public:
    float alpha = 1;
    bool blocksRaycasts = true;
};

// Clips the drawing of this element's children to its rect (a scroll view's viewport).
class RectMask : public ComponentOf<RectMask> {};

// A viewport over a taller content child that scrolls vertically: mouse wheel and drag over
// the viewport, and the keys Up, Down, PageUp, PageDown, Home and End while no text field has
// the focus; none of them while something else (a dialog) is drawn over the viewport. The content's top stays at the
// viewport's top at offset 0; what lies outside the viewport is not drawn (the viewport object needs a RectMask, added
// by MakeScrollView). The content's height is its RectTransform's size (keep it up to date as rows are added, or call
// FitContentToChildren).
class ScrollView : public ComponentOf<ScrollView> {
public:
    Ref<GameObject> content;                  // child of the viewport; anchored at the top, pivot at its top
    float wheelStep = 60;                     // canvas units per wheel notch
    float keyStep = 60;                       // Up/Down
    bool takesKeys = true;                    // Up/Down/PageUp/PageDown/Home/End scroll this view
    float offset() const { return offset_; }  // 0 = top; grows as the content moves up
    float maxOffset() const;                  // content height − viewport height, at least 0
    void SetOffset(float y);                  // clamped to 0..maxOffset
    void ScrollBy(float dy) { SetOffset(offset_ + dy); }
    float viewportHeight() const;
    float contentHeight() const;
    // Sets the content's height to enclose its active children (their rects, from the top).
    void FitContentToChildren(float bottomPadding = 0);
    // Places the content to the current offset (done every frame; code that resizes the
    // content may call it at once).
    void Apply();

protected:
    void Update() override;

private:
    bool Uncovered(Vec2 canvasPoint) const;
    float offset_ = 0;
};

// Makes a scroll view: `viewport` gets a RectMask and a ScrollView; a new child "Content"
// (stretched across the viewport's width, anchored at its top) becomes the content.
ScrollView& MakeScrollView(GameObject& viewport, float contentHeight);

class Outline : public ComponentOf<Outline> {
public:
    Color effectColor = Color::Hex(0xffd54a);
    float width = 4;  // canvas units
};

}  // namespace zest
