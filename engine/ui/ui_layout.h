#pragma once
// Rect layout shared by RectTransform::CanvasRect, the renderer and hit testing, so all three
// agree on where an element is. A frame is an element's rect in its own (unscaled) space plus
// the per-axis map from that space to canvas units (p * k + t), which carries the scales of
// the element and its parents.
#include "engine/ui/ui.h"

namespace zest::ui {

using Rect = RectTransform::Rect;

struct Frame {
    Rect local;
    Vec2 k{1, 1};
    Vec2 t{0, 0};
    Rect ToCanvas() const;
};

// The canvas that lays out this object: the topmost Canvas among the object and its parents.
Canvas* RootCanvas(const GameObject& g);
Frame RootFrame(const Canvas& canvas);
// The frame of a child inside its parent's frame. An object without a RectTransform passes
// its parent's frame through.
Frame ChildFrame(const Frame& parent, const GameObject& child);
// The frame of any object (walks up to its root canvas, or a 540 × 960 reference if none).
Frame FrameOf(const GameObject& g);

}  // namespace zest::ui
