#pragma once
// Small helpers the scene builders share to lay out UI in canvas units (540 × 960, y up).
#include <string>

#include "engine/core/scene.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"

namespace zest::game::ui {

// The game's palette.
inline constexpr Color kOrange = Color::Hex(0xFF8A1F);
inline constexpr Color kGreen = Color::Hex(0x35C45A);
inline constexpr Color kPink = Color::Hex(0xFF3D7F);
inline constexpr Color kCyan = Color::Hex(0x2EC5F0);
inline constexpr Color kYellow = Color::Hex(0xFFD23F);
inline constexpr Color kNavy = Color::Hex(0x2B1F4D);
inline constexpr Color kCream = Color::Hex(0xFFF4E0);
inline constexpr Color kShadow{0.10f, 0.06f, 0.20f, 0.85f};

// A UI element anchored at `anchor` (fractions of the parent) with a size and position offset.
GameObject& Node(Scene& s, GameObject& parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                 Vec2 pivot = {0.5f, 0.5f});
// A UI element stretched over its parent (with insets).
GameObject& Fill(Scene& s, GameObject& parent, const std::string& name, float inset = 0);

Image& AddImage(GameObject& g, const std::string& sprite, Color color = Color::White());
Text& AddText(GameObject& g, const std::string& text, int size, Color color = Color::White(),
              Text::Align align = Text::Align::Center);
// A labelled pill button; returns the button object (label is its child named "Label").
GameObject& PillButton(Scene& s, GameObject& parent, const std::string& name, const std::string& sprite,
                       const std::string& label, Vec2 anchor, Vec2 position, Vec2 size = {260, 96});
// A round icon button.
GameObject& IconButton(Scene& s, GameObject& parent, const std::string& name, const std::string& icon, Vec2 anchor,
                       Vec2 position, float size = 96);

}  // namespace zest::game::ui
