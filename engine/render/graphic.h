#pragma once
// Things that draw: world-space sprite renderers and the camera. UI graphics live in engine/ui.
#include "engine/core/object.h"
#include "engine/render/sprite.h"

namespace zest {

// Anything with a colour (sprite renderers, UI images and texts); animators fade its alpha.
class Graphic : public Component {
public:
    Color color = Color::White();
};

class SpriteRenderer : public ComponentOf<SpriteRenderer, Graphic> {
public:
    SpriteRef sprite;
    int sortingOrder = 0;  // higher draws later (on top); ties keep hierarchy order
    bool flipX = false;
    // Whether the sprite's bounds overlap the main camera's view. The view always has the
    // reference 9:16 shape (the renderer letterboxes it), so it is computed from the camera's
    // pose now and needs no window: the same answer the next rendered frame would give.
    bool IsVisible() const;
};

class Camera : public ComponentOf<Camera> {
public:
    float orthographicSize = 5;  // half height in world units
    Color backgroundColor = Color::Hex(0x1b1f3b);
    static Camera* Main(Scene& scene);  // first active camera on an object tagged "MainCamera", else first camera
    // Shake offset added to the camera position when rendering (set by CameraShaker).
    Vec3 shakeOffset;
    float shakeRotation = 0;
};

}  // namespace zest
