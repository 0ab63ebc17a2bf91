/*
 * Creates the basic UI pieces the scene builders combine. Node and Fill make a child object with
 * its RectTransform, AddImage and AddText put a graphic on an existing object, and the two button
 * helpers stack these into a plate with a Button and one child on top.
 */
#include "scene/ui_kit.h"

namespace zest::game::ui {

GameObject& Node(Scene& s, GameObject& parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                 Vec2 pivot) {
    GameObject& g = s.CreateObject(name, &parent);
    g.AddComponent<RectTransform>().Anchor(anchor, position, size, pivot);
    return g;
}

GameObject& Fill(Scene& s, GameObject& parent, const std::string& name, float inset) {
    GameObject& g = s.CreateObject(name, &parent);
    g.AddComponent<RectTransform>().Stretch(inset, inset, inset, inset);
    return g;
}

Image& AddImage(GameObject& g, const std::string& sprite, Color color) {
    auto& img = g.AddComponent<Image>();
    // An empty name leaves the sprite unset, so a caller can assign its own, as the vignette does.
    if (!sprite.empty()) img.sprite = Sprites::Get(sprite);
    img.color = color;
    return img;
}

Text& AddText(GameObject& g, const std::string& text, int size, Color color, Text::Align align) {
    auto& t = g.AddComponent<Text>();
    t.text = text;
    t.fontSize = size;
    t.color = color;
    t.align = align;
    t.outlineColor = kShadow;
    // Size 28 gets an outline of 2, size 27 an outline of 1.
    t.outlineWidth = size >= 28 ? 2 : 1;
    return t;
}

GameObject& PillButton(Scene& s, GameObject& parent, const std::string& name, const std::string& sprite,
                       const std::string& label, Vec2 anchor, Vec2 position, Vec2 size) {
    GameObject& b = Node(s, parent, name, anchor, position, size);
    AddImage(b, sprite);
    b.AddComponent<Button>();
    GameObject& l = Fill(s, b, "Label", 8);
    // The font follows the height, rounded down: 64 gives 23, the default 96 gives 34.
    AddText(l, label, int(size.y * 0.36f));
    return b;
}

GameObject& IconButton(Scene& s, GameObject& parent, const std::string& name, const std::string& icon, Vec2 anchor,
                       Vec2 position, float size) {
    GameObject& b = Node(s, parent, name, anchor, position, {size, size});
    AddImage(b, "button_round");
    b.AddComponent<Button>();
    // The inset is 18% per side, so an 86 button shows an icon about 55 wide. BuildSettings
    // fetches this child by index 0.
    GameObject& i = Fill(s, b, "Icon", size * 0.18f);
    AddImage(i, icon);
    return b;
}

}  // namespace zest::game::ui
