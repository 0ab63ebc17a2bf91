/*
 * Builds full-screen panels on their own canvas over the game and runs their buttons by action
 * name. Open places a new root above the topmost open screen and lays the backdrop; the caller
 * then adds content with Node, Label and ActionButton and fills the screen's actions map. A button
 * carries just the action's name, which CallOperation looks up when it is called, so an action may
 * be registered after its button.
 */
#include "platform/overlay.h"

#include "engine/render/sprite.h"

namespace zest::platform {

void ServiceScreen::Close() {
    if (closed_) return;
    // Raised first, so a Close reached again from the teardown below returns at once and
    // TopServiceScreen already skips this screen.
    closed_ = true;
    // Dropped before the object goes: an action may hold what owns this screen.
    actions.clear();
    onBack = nullptr;
    scene().Destroy(gameObject());
}

bool ServiceScreen::CallOperation(std::string_view op, GameObject* arg) {
    auto it = actions.find(op);
    if (it == actions.end()) return Component::CallOperation(op, arg);
    // A copy: the action may close the screen, which clears the map.
    std::function<void()> run = it->second;
    // A closed screen or an empty function runs nothing, yet the operation still counts as handled
    // and does not fall through to the base class.
    if (!closed_ && run) run();
    return true;
}

ServiceScreen* TopServiceScreen(Scene& scene) {
    ServiceScreen* top = nullptr;
    int topOrder = 0;
    for (GameObject* g : scene.AllObjects()) {
        if (!g->activeInHierarchy()) continue;
        auto* screen = g->GetComponent<ServiceScreen>();
        auto* canvas = g->GetComponent<Canvas>();
        if (!screen || screen->closed() || !canvas) continue;
        // Later ones win ties: they were opened over the earlier ones.
        if (!top || canvas->sortingOrder >= topOrder) {
            top = screen;
            topOrder = canvas->sortingOrder;
        }
    }
    return top;
}

namespace overlay {

ServiceScreen& Open(Scene& s, const std::string& name) {
    int order = kServiceScreenOrder;
    // With no screen open the order is 1100; over one at 1100 it is 1101. The max keeps the new
    // screen at 1100 or above even if the topmost one was given a lower order.
    if (ServiceScreen* top = TopServiceScreen(s))
        if (auto* c = top->gameObject().GetComponent<Canvas>()) order = std::max(order, c->sortingOrder + 1);
    GameObject& root = s.CreateObject(name);
    auto& canvas = root.AddComponent<Canvas>();
    canvas.sortingOrder = order;
    root.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
    auto& screen = root.AddComponent<ServiceScreen>();
    Backdrop(root, name + "Dim");
    return screen;
}

GameObject& Backdrop(GameObject& root, const std::string& name) {
    GameObject& dim = root.scene().CreateObject(name, &root);
    dim.AddComponent<RectTransform>().Stretch();
    auto& shade = dim.AddComponent<Image>();
    shade.sprite = Sprites::Get("dim");
    shade.color = kNight;
    shade.raycastTarget = true;
    return dim;
}

GameObject& Node(Scene& s, GameObject& parent, const std::string& name, Vec2 position, Vec2 size) {
    GameObject& g = s.CreateObject(name, &parent);
    g.AddComponent<RectTransform>().Anchor({0.5f, 0.5f}, position, size);
    return g;
}

Text& Label(GameObject& g, const std::string& text, int size, Color color) {
    auto& t = g.AddComponent<Text>();
    t.text = text;
    t.fontSize = size;
    t.color = color;
    t.outlineColor = kInk;
    t.outlineWidth = size >= 28 ? 2 : 1;
    return t;
}

GameObject& ActionButton(ServiceScreen& screen, GameObject& parent, const std::string& name, const std::string& label,
                         Vec2 position, Vec2 size, const std::string& action, const std::string& sprite) {
    Scene& s = screen.scene();
    GameObject& b = Node(s, parent, name, position, size);
    b.AddComponent<Image>().sprite = Sprites::Get(sprite);
    b.AddComponent<Button>().AddCall(screen, action);
    GameObject& l = s.CreateObject("Label", &b);
    l.AddComponent<RectTransform>().Stretch(8, 8, 8, 8);
    // A button 80 high gives 28.8, cut to 28, which Label outlines 2 wide; one 56 high gives 20
    // and an outline of 1.
    Label(l, label, int(size.y * 0.36f));
    return b;
}

void SetText(GameObject* g, const std::string& text) {
    if (!g) return;
    if (auto* t = g->GetComponent<Text>()) t->text = text;
}

}  // namespace overlay

}  // namespace zest::platform
