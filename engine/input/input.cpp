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
void InputSystem::KeyDown(const std::string& name) { pendingKeys_.push_back(Lower(name)); }

bool InputSystem::KeyPressed(const std::string& name) const {
    std::string key = Lower(name);
    return std::find(keysThisFrame_.begin(), keysThisFrame_.end(), key) != keysThisFrame_.end();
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

void InputSystem::BeginFrame(Scene&) {
    keysThisFrame_ = std::move(pendingKeys_);
    pendingKeys_.clear();
    pointerDownForGame_ = false;
    anyPress_ = false;
    auto presses = std::move(pendingPresses_);
    pendingPresses_.clear();
    for (const Pending& p : presses) {
        anyPress_ = true;
        if (p.game) {
            selected_ = {};
            pointerDownForGame_ = true;
            continue;
        }
        GameObject* hit = HitTest(p.point);
        if (!hit) {
            selected_ = {};
            pointerDownForGame_ = true;
            continue;
        }
        auto* button = hit->GetComponent<Button>();
        if (button && button->enabled() && button->interactable) {
            selected_ = Ref<GameObject>(hit);
            button->Click();
        } else {
            selected_ = {};  // a panel took the press: it is not for the game
        }
    }
}

}  // namespace zest
