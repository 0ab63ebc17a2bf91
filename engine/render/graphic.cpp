/*
 * Picks the scene's main camera and tests a sprite's bounds against its view. IsVisible looks the
 * camera up on each call, then compares two upright boxes in world units. Rotation widens either
 * box to enclose the turned shape, so a sprite just outside a tilted view can still count as
 * visible.
 */
#include "engine/render/graphic.h"

#include <cmath>

#include "engine/core/scene.h"
#include "engine/render/renderer.h"

namespace zest {

Camera* Camera::Main(Scene& scene) {
    auto cameras = scene.FindObjectsOfType<Camera>();
    for (Camera* c : cameras)
        if (c->gameObject().tag == "MainCamera") return c;
    return cameras.empty() ? nullptr : cameras.front();
}

bool SpriteRenderer::IsVisible() const {
    if (!sprite || !IsActiveAndEnabled()) return false;
    Camera* cam = Camera::Main(gameObject().scene());
    if (!cam) return false;
    // The world view keeps the reference aspect (the renderer letterboxes it), so the view is
    // known without a window.
    Vec3 c = cam->gameObject().Position() + cam->shakeOffset;
    float halfH = cam->orthographicSize;
    float halfW = halfH * Renderer::kReferenceWidth / Renderer::kReferenceHeight;
    float camRot = cam->gameObject().Rotation() + cam->shakeRotation;
    if (std::fabs(camRot) > 1e-4f) {
        // A tilted view: take the box around it.
        float cr = std::fabs(std::cos(camRot * kDegToRad)), sr = std::fabs(std::sin(camRot * kDegToRad));
        // Both results need the old halves, hence the temporaries. At 90 degrees they simply swap.
        float w = cr * halfW + sr * halfH, h = sr * halfW + cr * halfH;
        halfW = w, halfH = h;
    }
    Vec3 p = gameObject().Position();
    Vec3 s = gameObject().LossyScale();
    float hw = sprite->worldWidth() * std::fabs(s.x) / 2, hh = sprite->worldHeight() * std::fabs(s.y) / 2;
    float r = gameObject().Rotation() * kDegToRad;
    float ex = std::fabs(std::cos(r)) * hw + std::fabs(std::sin(r)) * hh;
    float ey = std::fabs(std::sin(r)) * hw + std::fabs(std::cos(r)) * hh;
    // Boxes meet when their centres are no further apart than their half extents summed, on both
    // axes; touching edges count.
    return std::fabs(p.x - c.x) <= ex + halfW && std::fabs(p.y - c.y) <= ey + halfH;
}

}  // namespace zest
