/*
 * Turns anchors, pivots and scales into rectangles, and gives sliders, buttons, text fields and
 * scroll views their behaviour. Layout runs from the root canvas down: RootFrame makes the first
 * frame, ChildFrame derives each next one, and ToCanvas applies the accumulated scale at the end.
 * Scroll views measure with the same frames, in unscaled units, and write the result back into
 * their content's RectTransform. Sliders and text fields likewise push their value into another
 * object's component, which they leave alone when it is absent.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/ui_layout.h"

namespace zest {

namespace ui {

Rect Frame::ToCanvas() const {
    Rect r{local.x * k.x + t.x, local.y * k.y + t.y, local.w * k.x, local.h * k.y};
    if (r.w < 0) r.x += r.w, r.w = -r.w;  // mirrored elements keep a positive size
    if (r.h < 0) r.y += r.h, r.h = -r.h;
    return r;
}

// The walk goes on past the first canvas found, so with nested canvases the outermost one wins.
Canvas* RootCanvas(const GameObject& g) {
    Canvas* found = nullptr;
    for (const GameObject* p = &g; p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>()) found = c;
    return found;
}

Frame RootFrame(const Canvas& canvas) {
    Frame f;
    if (canvas.mode == Canvas::Mode::ScreenSpace) {
        f.local = {0, 0, canvas.referenceSize.x, canvas.referenceSize.y};
        return f;
    }
    // World canvas: canvas units are world units / worldUnitsPerPixel, so the rect sits
    // centred on the canvas object's world position.
    const GameObject& g = canvas.gameObject();
    Vec2 size = canvas.referenceSize;
    if (auto* rt = g.GetComponent<RectTransform>()) size = rt->sizeDelta;
    // A zero or negative setting falls back to 0.01, since the position is divided by it.
    float upp = canvas.worldUnitsPerPixel > 0 ? canvas.worldUnitsPerPixel : 0.01f;
    Vec3 wp = g.Position();
    Vec2 c{wp.x / upp, wp.y / upp};
    f.local = {c.x - size.x / 2, c.y - size.y / 2, size.x, size.y};
    Vec3 s = g.LossyScale();
    f.k = {s.x, s.y};
    // Keeps the centre fixed under scaling: with c = 200 and s = 2, t is -200, and 200 * 2 - 200
    // is 200 again.
    f.t = {c.x - c.x * s.x, c.y - c.y * s.y};
    return f;
}

// Sizes are worked out in the parent's unscaled space; scale goes into k and t alone, so a scaled
// parent does not alter its children's anchor arithmetic.
Frame ChildFrame(const Frame& parent, const GameObject& child) {
    auto* rt = child.GetComponent<RectTransform>();
    if (!rt) return parent;
    const Rect& P = parent.local;
    float ax0 = P.x + rt->anchorMin.x * P.w, ax1 = P.x + rt->anchorMax.x * P.w;
    float ay0 = P.y + rt->anchorMin.y * P.h, ay1 = P.y + rt->anchorMax.y * P.h;
    // With both anchors at one point the span is 0 and sizeDelta is the whole size. With anchors 0
    // and 1 in a parent 540 wide, a sizeDelta of -40 gives 500.
    float w = (ax1 - ax0) + rt->sizeDelta.x;
    float h = (ay1 - ay0) + rt->sizeDelta.y;
    // The transform's own position adds to the anchored position, so animators that move
    // an element by position work on UI too.
    float px = ax0 + (ax1 - ax0) * rt->pivot.x + rt->anchoredPosition.x + child.localPosition.x;
    float py = ay0 + (ay1 - ay0) * rt->pivot.y + rt->anchoredPosition.y + child.localPosition.y;
    Frame f;
    f.local = {px - rt->pivot.x * w, py - rt->pivot.y * h, w, h};
    Vec3 s = child.localScale;
    f.k = {parent.k.x * s.x, parent.k.y * s.y};
    // Scales about the pivot, then applies the parent's map. With parent k = 2 and t = 10, a pivot
    // at 50 and scale 0.5 give k = 1 and t = 60, so the pivot lands at 110, just where the
    // parent's map puts it.
    f.t = {parent.k.x * (px - px * s.x) + parent.t.x, parent.k.y * (py - py * s.y) + parent.t.y};
    return f;
}

Frame FrameOf(const GameObject& g) {
    Canvas* canvas = RootCanvas(g);
    std::vector<const GameObject*> chain;
    const GameObject* top = canvas ? &canvas->gameObject() : nullptr;
    // The canvas object itself stays out of the chain because RootFrame already covers its size
    // and scale.
    for (const GameObject* p = &g; p && p != top; p = p->parent()) chain.push_back(p);
    Frame f;
    if (canvas) {
        f = RootFrame(*canvas);
    } else {
        f.local = {0, 0, 540, 960};
        // Without a canvas the topmost object lays out inside the reference too.
    }
    // The chain was gathered from the child upwards, so it is applied in reverse: each frame needs
    // its parent's first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) f = ChildFrame(f, **it);
    return f;
}

}  // namespace ui

RectTransform::Rect RectTransform::CanvasRect() const { return ui::FrameOf(gameObject()).ToCanvas(); }

// The arguments are insets from the parent's edges. Left 20 and right 10 give a sizeDelta of -30
// and an offset of 5, so in a parent 540 wide the element runs from 20 to 530.
void RectTransform::Stretch(float left, float bottom, float right, float top) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    sizeDelta = {-(left + right), -(bottom + top)};
    anchoredPosition = {(left - right) / 2, (bottom - top) / 2};
}

void RectTransform::Anchor(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot_) {
    anchorMin = anchorMax = anchor;
    anchoredPosition = position;
    sizeDelta = size;
    pivot = pivot_;
}

void Slider::SetValue(float v) {
    // The ends may be given in reverse order, but std::clamp requires the lower bound first.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    value_ = std::clamp(v, lo, hi);
    ApplyFill();
}

// Works for reversed ends too: from 10 to 0, a value of 4 gives 0.6. Ends that coincide give 0
// instead of a division by zero.
float Slider::normalizedValue() const {
    if (std::fabs(maxValue - minValue) < 1e-9f) return 0;
    return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::ApplyFill() {
    if (!fillRect) return;
    if (auto* rt = fillRect->GetComponent<RectTransform>()) {
        rt->anchorMin.x = 0;
        rt->anchorMax.x = normalizedValue();
    }
}

void Button::Click() {
    if (!interactable || !IsActiveAndEnabled()) return;
    auto calls = onClick;  // a handler may rebind the button
    for (auto& c : calls) {
        Component* target = c.target.get();
        // A call whose target is gone is skipped, and the rest still run.
        if (!target) continue;
        if (!target->Call(c.op, c.arg.get()))
            Log::Warning("button " + gameObject().name + " calls unknown operation " + c.op);
    }
}

}  // namespace zest

namespace zest {

namespace {
// UTF-8 bytes after a character's first have the form 10xxxxxx, so counting the other bytes counts
// characters: the two bytes C3 A9 count as one.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
int CountChars(const std::string& s) {
    int n = 0;
    for (char c : s) n += !Continuation(c);
    return n;
}
}  // namespace

// Copies whole characters, so the limit cannot split one. With 4 characters present and a limit of
// 5, appending "ab" adds just the "a"; text already over the limit is not trimmed.
void InputField::Append(const std::string& utf8) {
    int have = CountChars(text);
    for (size_t i = 0; i < utf8.size();) {
        size_t len = 1;
        while (i + len < utf8.size() && Continuation(utf8[i + len])) ++len;
        if (characterLimit > 0 && have >= characterLimit) break;
        text.append(utf8, i, len);
        ++have;
        i += len;
    }
    SyncText();
}

// Removes the trailing continuation bytes and then the lead byte, so a multi-byte character goes
// in one step.
void InputField::Backspace() {
    while (!text.empty() && Continuation(text.back())) text.pop_back();
    if (!text.empty()) text.pop_back();
    SyncText();
}

void InputField::BeginEdit() { editStart_ = text; }

// Focus is dropped before the handler runs, so a handler that sets it again is not overridden.
void InputField::Submit() {
    focused = false;
    if (onSubmit) onSubmit(text);
}

// Relies on BeginEdit having saved the text; with no edit begun, the saved text is empty and the
// field is cleared.
void InputField::Cancel() {
    focused = false;
    text = editStart_;
    SyncText();
    if (onCancel) onCancel();
}

void InputField::SyncText() {
    if (!textComponent) return;
    if (auto* t = textComponent->GetComponent<Text>()) t->text = text;
}

}  // namespace zest

// ------------------------------------------------------------------ scroll view

namespace zest {

// The unscaled height, in the same units as offset_ and the content's size.
float ScrollView::viewportHeight() const { return ui::FrameOf(gameObject()).local.h; }

float ScrollView::contentHeight() const {
    if (!content) return 0;
    return ui::ChildFrame(ui::FrameOf(gameObject()), *content).local.h;
}

// Content of 1500 in a viewport of 960 can scroll 540. Shorter content gives 0, which also keeps
// the clamp bounds in order.
float ScrollView::maxOffset() const { return std::max(0.0f, contentHeight() - viewportHeight()); }

void ScrollView::SetOffset(float y) {
    offset_ = std::clamp(y, 0.0f, maxOffset());
    Apply();
}

void ScrollView::Apply() {
    if (!content) return;
    offset_ = std::clamp(offset_, 0.0f, maxOffset());
    if (auto* rt = content->GetComponent<RectTransform>()) {
        // The content hangs from the viewport's top edge; scrolling lifts it.
        rt->anchorMin.y = rt->anchorMax.y = 1;
        rt->pivot.y = 1;
        rt->anchoredPosition.y = offset_;
    }
}

void ScrollView::FitContentToChildren(float bottomPadding) {
    if (!content) return;
    auto* rt = content->GetComponent<RectTransform>();
    if (!rt) return;
    ui::Frame frame = ui::ChildFrame(ui::FrameOf(gameObject()), *content);
    float top = frame.local.y + frame.local.h;
    // With y up, the lowest edge is the smallest y. Starting from the top means that content
    // without active children shrinks to the padding.
    float lowest = top;
    for (auto& child : content->children()) {
        if (!child || !child->activeSelf() || !child->GetComponent<RectTransform>()) continue;
        lowest = std::min(lowest, ui::ChildFrame(frame, *child).local.y);
    }
    // Height is anchor span plus sizeDelta, so the span is taken off. Rows reaching 700 below the
    // top with padding 20 and no span give 720.
    float span = (rt->anchorMax.y - rt->anchorMin.y) * ui::FrameOf(gameObject()).local.h;
    rt->sizeDelta.y = (top - lowest) + bottomPadding - span;
    Apply();
}

namespace {
// The object counts as within itself, and a null one is within nothing.
bool Within(const GameObject* g, const GameObject& root) {
    for (; g; g = g->parent())
        if (g == &root) return true;
    return false;
}
}  // namespace

bool ScrollView::Uncovered(Vec2 canvasPoint) const {
    // What takes a press there must be this view's own (a row), or what it lies on (its panel);
    // anything else is drawn over it (a dialog) and gets the wheel, drags and keys instead.
    auto* input = scene().FindSystem<InputSystem>();
    if (!input) return true;
    GameObject* top = input->HitTest(canvasPoint);
    return !top || Within(top, gameObject()) || Within(&gameObject(), *top);
}

void ScrollView::Update() {
    auto* input = scene().FindSystem<InputSystem>();
    if (!input || !content) return;
    ui::Rect view = ui::FrameOf(gameObject()).ToCanvas();
    // A viewport 400 high shown at half scale covers 200 canvas units, so scale is 2 and a drag of
    // 10 scrolls 20.
    float scale = view.h > 0 ? viewportHeight() / view.h : 1;  // canvas units → own units
    float dy = 0;
    for (const auto& w : input->wheelThisFrame())
        if (view.Contains(w.point) && Uncovered(w.point)) dy -= w.notches * wheelStep;
    // The point where the press began decides, so a drag that started on the view keeps scrolling
    // it after leaving its rect.
    if (input->dragDelta().y != 0 && view.Contains(input->pressPoint()) && Uncovered(input->pressPoint()))
        dy += input->dragDelta().y * scale;
    // Keys have no pointer position, so the view's centre stands for it when checking for
    // something on top.
    if (takesKeys && !input->focusedField() && Uncovered(view.Center())) {
        if (input->KeyPressed("down")) dy += keyStep;
        if (input->KeyPressed("up")) dy -= keyStep;
        if (input->KeyPressed("pagedown")) dy += viewportHeight();
        if (input->KeyPressed("pageup")) dy -= viewportHeight();
        // Home and End assign instead of adding, discarding the frame's other movement so the view
        // lands exactly on an end.
        if (input->KeyPressed("home")) dy = -offset_;
        if (input->KeyPressed("end")) dy = maxOffset() - offset_;
    }
    if (dy != 0)
        ScrollBy(dy);
    else
        Apply();  // the content may have grown or shrunk
}

ScrollView& MakeScrollView(GameObject& viewport, float contentHeight) {
    if (!viewport.GetComponent<RectTransform>()) viewport.AddComponent<RectTransform>();
    if (!viewport.GetComponent<RectMask>()) viewport.AddComponent<RectMask>();
    GameObject& content = viewport.scene().CreateObject("Content", &viewport);
    auto& rt = content.AddComponent<RectTransform>();
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 1};
    rt.sizeDelta = {0, contentHeight};
    auto& view = viewport.AddComponent<ScrollView>();
    // Must be set before Apply, which does nothing without content.
    view.content = Ref<GameObject>(&content);
    view.Apply();
    return view;
}

}  // namespace zest
