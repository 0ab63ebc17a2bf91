/*
 * Turns queued raw input into the per-frame state that game code reads. The queueing calls only
 * append to pending_; BeginFrame resets the previous frame's results and replays the queue in
 * arrival order through ApplyPress and ApplyKey. A press goes to the topmost UI element that takes
 * presses, and counts as a press for the game only if none is found. Keys are kept as lower-case
 * names for the frame, except editing keys, which a focused field consumes. Focus, selection and
 * the held pointer carry over from frame to frame.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cctype>

#include "engine/ui/ui.h"
#include "engine/ui/ui_layout.h"

namespace zest {

namespace {
std::string Lower(std::string s) {
    // The cast matters: passing a negative char to std::tolower is undefined, and bytes of
    // non-ASCII text may be negative.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An enabled button that is not interactable falls through to the later checks, so its own
// raycast-target Image can still take the press. ApplyPress then treats it as a plain panel: no
// click, and nothing for the game.
bool TakesPresses(const GameObject& g) {
    if (auto* b = g.GetComponent<Button>(); b && b->enabled() && b->interactable) return true;
    if (auto* f = g.GetComponent<InputField>(); f && f->enabled()) return true;
    if (auto* i = g.GetComponent<Image>(); i && i->enabled() && i->raycastTarget) return true;
    if (auto* v = g.GetComponent<ScrollView>(); v && v->enabled()) return true;  // a press there starts a drag
    return false;
}

struct Element {
    GameObject* object;
    ui::Rect rect;
    ui::Rect clip;  // presses count only inside every masking parent
};

bool Inside(const ui::Rect& a, Vec2 p) { return a.Contains(p); }

ui::Rect Intersect(const ui::Rect& a, const ui::Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Pre-order (draw order) list of the active objects under a canvas, with their rects.
void Collect(const GameObject& g, const ui::Frame& frame, const ui::Rect& clip, std::vector<Element>& out) {
    if (!g.activeInHierarchy()) return;
    // A group that blocks no raycasts, or is fully transparent, drops its whole subtree, so
    // presses fall through to whatever lies behind.
    if (auto* group = g.GetComponent<CanvasGroup>();
        group && group->enabled() && (!group->blocksRaycasts || group->alpha <= 0))
        return;
    ui::Rect rect = frame.ToCanvas();
    out.push_back({const_cast<GameObject*>(&g), rect, clip});
    ui::Rect inner = clip;
    // An object's own mask narrows only its children; the object itself was recorded above with
    // the clip it inherited. Nested masks keep intersecting on the way down.
    if (auto* m = g.GetComponent<RectMask>(); m && m->enabled()) inner = Intersect(clip, rect);
    for (auto& child : g.children())
        if (child) Collect(*child, ui::ChildFrame(frame, *child), inner, out);
}
}  // namespace

void InputSystem::PressAt(Vec2 canvasPoint, double at) {
    pending_.push_back({Event::Kind::Press, canvasPoint, {}, 0, at});
}
void InputSystem::PressGame(double at) { pending_.push_back({Event::Kind::PressGame, {}, {}, 0, at}); }
void InputSystem::KeyDown(const std::string& name) { pending_.push_back({Event::Kind::Key, {}, Lower(name)}); }
void InputSystem::TextInput(const std::string& utf8) {
    if (!utf8.empty()) pending_.push_back({Event::Kind::Text, {}, utf8});
}
void InputSystem::PlayKey(const std::string& name, double at) {
    pending_.push_back({Event::Kind::PlayKey, {}, Lower(name), 0, at});
}
void InputSystem::Wheel(Vec2 canvasPoint, float notches) {
    pending_.push_back({Event::Kind::Wheel, canvasPoint, {}, notches});
}
void InputSystem::PointerMove(Vec2 canvasPoint) { pending_.push_back({Event::Kind::Move, canvasPoint}); }
void InputSystem::PointerUp(Vec2 canvasPoint) { pending_.push_back({Event::Kind::Up, canvasPoint}); }

// The answer holds until the next BeginFrame, unless TakeKey removes the key first.
bool InputSystem::KeyPressed(const std::string& name) const {
    std::string key = Lower(name);
    return std::find(keysThisFrame_.begin(), keysThisFrame_.end(), key) != keysThisFrame_.end();
}

// Removes a single entry, so a key that arrived twice in one frame can be taken twice.
bool InputSystem::TakeKey(const std::string& name) {
    auto it = std::find(keysThisFrame_.begin(), keysThisFrame_.end(), Lower(name));
    if (it == keysThisFrame_.end()) return false;
    keysThisFrame_.erase(it);
    return true;
}

// A remembered field that has since been disabled, deactivated or had its focused flag cleared
// counts as no focus, so keys go to the game again.
InputField* InputSystem::focusedField() const {
    InputField* f = focused_.get();
    return f && f->focused && f->IsActiveAndEnabled() ? f : nullptr;
}

// Focusing the current field again returns early, so BeginEdit does not restart an edit in
// progress. Otherwise the old field's flag is cleared before the new one is set, leaving one of
// the two focused.
void InputSystem::Focus(InputField* field) {
    InputField* old = focused_.get();
    if (old == field) return;
    if (old) old->focused = false;
    focused_ = Ref<InputField>(field);
    if (field) {
        field->focused = true;
        field->BeginEdit();
    }
}

void InputSystem::FocusField(InputField* field) { Focus(field); }

GameObject* InputSystem::HitTest(Vec2 canvasPoint) const {
    std::vector<Canvas*> canvases;
    for (GameObject* g : scene_.AllObjects()) {
        if (!g->activeInHierarchy()) continue;
        // Only root canvases are gathered, since Collect reaches nested ones while walking down
        // from their root.
        if (auto* cv = g->GetComponent<Canvas>();
            cv && cv->enabled() && cv->mode == Canvas::Mode::ScreenSpace && ui::RootCanvas(*g) == cv)
            canvases.push_back(cv);
    }
    // Stability keeps canvases of equal sortingOrder in hierarchy order, so on a tie the later one
    // in the hierarchy is tested first below.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    // Topmost first: the last canvas drawn, and in it the last element drawn.
    std::vector<Element> elements;
    const ui::Rect everywhere{-1e9f, -1e9f, 2e9f, 2e9f};
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        elements.clear();
        Collect((*it)->gameObject(), ui::RootFrame(**it), everywhere, elements);
        for (auto e = elements.rbegin(); e != elements.rend(); ++e)
            if (TakesPresses(*e->object) && Inside(e->rect, canvasPoint) && Inside(e->clip, canvasPoint))
                return e->object;
    }
    return nullptr;
}

bool InputSystem::PanelCovers(Vec2 point) const {
    for (Image* img : scene_.FindObjectsOfType<Image>())
        if (img->raycastTarget)
            if (auto* rt = img->gameObject().GetComponent<RectTransform>(); rt && rt->CanvasRect().Contains(point))
                return true;
    return false;
}

namespace {
// Game seconds between a press and the frame that reads it: never before the frame began
// (a press older than that waited in a stalled or held frame) and never after it.
std::optional<float> PressAge(double at, const Scene& scene) {
    // NaN is the only value unequal to itself; such a press gets an empty age, not 0.
    if (at != at) return std::nullopt;  // no timestamp
    double age = scene.time.unscaledTimeSinceLevelLoad - at;
    // With deltaTime 0.016, a press 0.010 s old gives 0.010 and one 0.100 s old gives 0.016. While
    // the clock is held deltaTime is 0, so the age is 0.
    return float(std::clamp(age, 0.0, double(scene.time.deltaTime)));
}
}  // namespace

void InputSystem::ApplyPress(const Event& e, const Scene& scene) {
    anyPress_ = true;
    // The first press for the game in a frame is the one that acts; later ones keep its age.
    auto forGame = [&](bool taken) {
        if (taken && !pointerDownForGame_) pointerDownAge_ = PressAge(e.at, scene);
        pointerDownForGame_ = pointerDownForGame_ || taken;
    };
    if (e.kind == Event::Kind::PressGame) {
        selected_ = {};
        Focus(nullptr);
        // The space bar plays under no panel: a screen that takes presses takes it too.
        forGame(!PanelCovers({270, 480}));
        return;
    }
    held_ = true;
    // Moving pointerPoint_ here makes the first drag delta start from the press, not from the last
    // hover position.
    pressPoint_ = pointerPoint_ = e.point;
    GameObject* hit = HitTest(e.point);
    if (!hit) {
        selected_ = {};
        Focus(nullptr);
        forGame(true);
        return;
    }
    auto* button = hit->GetComponent<Button>();
    auto* field = hit->GetComponent<InputField>();
    Focus(field && field->enabled() ? field : nullptr);
    if (field && field->enabled()) {
        selected_ = Ref<GameObject>(hit);
    } else if (button && button->enabled() && button->interactable) {
        selected_ = Ref<GameObject>(hit);
        // Click runs inside the event loop with the selection already set, so later events of this
        // frame meet whatever it changed.
        button->Click();
    } else {
        // A panel took the press: it is not for the game.
        selected_ = {};
    }
}

void InputSystem::ApplyKey(const std::string& key) {
    // While a field has the focus, its editing keys are its own and reach nothing else.
    if (InputField* f = focusedField()) {
        if (key == "backspace") {
            f->Backspace();
            return;
        }
        if (key == "return" || key == "enter" || key == "keypad enter") {
            // The focus is released before Submit, so a focus change made during Submit is not
            // undone here. The local pointer is needed because focusedField() no longer returns
            // this field.
            Focus(nullptr);
            f->Submit();
            return;
        }
        if (key == "escape") {
            Focus(nullptr);
            f->Cancel();
            return;
        }
        if (key == "space") return;  // typed as text
    }
    keysThisFrame_.push_back(key);
}

void InputSystem::BeginFrame(Scene& scene) {
    keysThisFrame_.clear();
    wheelThisFrame_.clear();
    pointerDownForGame_ = false;
    pointerDownAge_.reset();
    anyPress_ = false;
    dragDelta_ = {};
    auto events = std::move(pending_);
    // A moved-from vector has unspecified contents, so it is cleared explicitly. Events queued
    // while this batch is handled wait for the next frame.
    pending_.clear();
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Kind::Press:
            case Event::Kind::PressGame:
                ApplyPress(e, scene);
                break;
            case Event::Kind::Key:
                ApplyKey(e.text);
                break;
            case Event::Kind::Text:
                if (InputField* f = focusedField()) f->Append(e.text);
                break;
            case Event::Kind::PlayKey:
                // A focused field gets typed keys from the text input that comes with them, and
                // its editing keys as keys.
                if (focusedField()) {
                    ApplyKey(e.text);
                } else {
                    // Outside a field the key counts both as a press for the game and as a named
                    // key.
                    ApplyPress({Event::Kind::PressGame, {}, {}, 0, e.at}, scene);
                    keysThisFrame_.push_back(e.text);
                }
                break;
            case Event::Kind::Wheel:
                wheelThisFrame_.push_back({e.point, e.notches});
                break;
            case Event::Kind::Move:
            case Event::Kind::Up:
                // Deltas add up over the frame, including the final move to the release point:
                // press at (100, 100), move to (110, 100), release at (115, 90) gives (15, -10).
                // held_ is therefore cleared only afterwards.
                if (held_) dragDelta_ = dragDelta_ + (e.point - pointerPoint_);
                pointerPoint_ = e.point;
                if (e.kind == Event::Kind::Up) held_ = false;
                break;
        }
    }
}

}  // namespace zest
