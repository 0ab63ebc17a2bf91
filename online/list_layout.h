#pragma once
// Layout for lists whose length is known only at run time: the leaderboard's rows and pages
// (one under another) and the avatar grid (cells in rows). Children are placed by their order
// among the active children, so a hidden template leaves no gap and new copies fall in place.
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

// Active children top to bottom, each at its own height; the stack takes the height of the whole.
// Stacks inside are laid out first, so nested lists (rows in pages) measure right.
class StackLayout : public ComponentOf<StackLayout> {
public:
    float spacing = 0;
    float paddingTop = 0, paddingBottom = 0;
    void Apply();

protected:
    void Update() override { Apply(); }
};

// Active children in rows of `columns`, left to right, from the top left.
class GridLayout : public ComponentOf<GridLayout> {
public:
    int columns = 4;
    Vec2 cellSize{96, 96};
    Vec2 spacing{12, 12};
    void Apply();

protected:
    void Update() override { Apply(); }
};

}  // namespace zest::game
