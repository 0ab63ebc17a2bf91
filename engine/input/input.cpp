#include "engine/input/input.h"

#include <algorithm>
#include <cctype>

#include "engine/ui/ui.h"
#include "engine/ui/ui_layout.h"

namespace zest {

namespace {
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool TakesPresses(const GameObject& g) {
    if (auto* b = g.GetComponent<Button>(); b && b->enabled() && b->interactable) return true;
    if (auto* f = g.GetComponent<InputField>(); f && f->enabled()) return true;
    if (auto* i = g.GetComponent<Image>(); i && i->enabled() && i->raycastTarget) return true;
    return false;
}

// Pre-order (draw order) list of the active objects under a canvas, with their rects.
void Collect(const GameObject& g, const ui::Frame& frame, std::vector<std::pair<GameObject*, ui::Rect>>& out) {
    if (!g.activeInHierarchy()) return;
    out.emplace_back(const_cast<GameObject*>(&g), frame.ToCanvas());
    for (auto& child : g.children())
        if (child) Collect(*child, ui::ChildFrame(frame, *child), out);
}
}  // namespace

void InputSystem::PressAt(Vec2 canvasPoint) { pendingPresses_.push_back({false, canvasPoint}); }
void InputSystem::PressGame() { pendingPresses_.push_back({true, {}}); }
void InputSystem::KeyDown(const std::string& name) {
    pendingKeys_.push_back(Lower(name));
    if (pendingKeys_.back() == "backspace") pendingTyping_.emplace_back(pendingPresses_.size(), "\b");
}
void InputSystem::TextInput(const std::string& utf8) {
    if (!utf8.empty()) pendingTyping_.emplace_back(pendingPresses_.size(), utf8);
}

bool InputSystem::KeyPressed(const std::string& name) const {
    std::string key = Lower(name);
    return std::find(keysThisFrame_.begin(), keysThisFrame_.end(), key) != keysThisFrame_.end();
}

bool InputSystem::TakeKey(const std::string& name) {
    auto it = std::find(keysThisFrame_.begin(), keysThisFrame_.end(), Lower(name));
    if (it == keysThisFrame_.end()) return false;
    keysThisFrame_.erase(it);
    return true;
}

InputField* InputSystem::focusedField() const {
    InputField* f = focused_.get();
    return f && f->IsActiveAndEnabled() ? f : nullptr;
}

void InputSystem::Focus(InputField* field) {
    if (InputField* old = focused_.get(); old && old != field) old->focused = false;
    focused_ = Ref<InputField>(field);
    if (field) field->focused = true;
}

void InputSystem::ApplyTyping(const std::string& typed) {
    InputField* f = focusedField();
    if (!f) return;
    if (typed == "\b")
        f->Backspace();
    else
        f->Append(typed);
}

GameObject* InputSystem::HitTest(Vec2 canvasPoint) const {
    std::vector<Canvas*> canvases;
    for (GameObject* g : scene_.AllObjects()) {
        if (!g->activeInHierarchy()) continue;
        if (auto* cv = g->GetComponent<Canvas>();
            cv && cv->enabled() && cv->mode == Canvas::Mode::ScreenSpace && ui::RootCanvas(*g) == cv)
            canvases.push_back(cv);
    }
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    // Topmost first: the last canvas drawn, and in it the last element drawn.
    std::vector<std::pair<GameObject*, ui::Rect>> elements;
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        elements.clear();
        Collect((*it)->gameObject(), ui::RootFrame(**it), elements);
        for (auto e = elements.rbegin(); e != elements.rend(); ++e)
            if (TakesPresses(*e->first) && e->second.Contains(canvasPoint)) return e->first;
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

void InputSystem::BeginFrame(Scene&) {
    keysThisFrame_ = std::move(pendingKeys_);
    pendingKeys_.clear();
    pointerDownForGame_ = false;
    anyPress_ = false;
    auto presses = std::move(pendingPresses_);
    pendingPresses_.clear();
    auto typing = std::move(pendingTyping_);
    pendingTyping_.clear();
    size_t typed = 0;
    // Text goes to the field focused when it was typed: typing and presses are replayed in order.
    auto typeUpTo = [&](size_t pressIndex) {
        for (; typed < typing.size() && typing[typed].first <= pressIndex; ++typed) ApplyTyping(typing[typed].second);
    };
    for (size_t i = 0; i < presses.size(); ++i) {
        typeUpTo(i);
        const Pending& p = presses[i];
        anyPress_ = true;
        if (p.game) {
            selected_ = {};
            Focus(nullptr);
            // The space bar plays under no panel: a screen that takes presses takes it too.
            pointerDownForGame_ = !PanelCovers({270, 480});
            continue;
        }
        GameObject* hit = HitTest(p.point);
        if (!hit) {
            selected_ = {};
            Focus(nullptr);
            pointerDownForGame_ = true;
            continue;
        }
        auto* button = hit->GetComponent<Button>();
        auto* field = hit->GetComponent<InputField>();
        Focus(field && field->enabled() ? field : nullptr);
        if (field && field->enabled()) {
            selected_ = Ref<GameObject>(hit);
        } else if (button && button->enabled() && button->interactable) {
            selected_ = Ref<GameObject>(hit);
            button->Click();
        } else {
            // A panel took the press: it is not for the game.
            selected_ = {};
        }
    }
    typeUpTo(presses.size());
}

}  // namespace zest
