/*
 * Turns a list of timed shakes into one camera offset and roll. Each shake carries its own age,
 * noise position and seed; Advance ages them, drops the finished ones, sums the rest and
 * overwrites the camera's values, so nothing accumulates between frames.
 */
#include "engine/render/shake.h"

#include <cmath>
#include <cstdint>

#include "engine/core/random.h"
#include "engine/core/scene.h"

namespace zest {

namespace {
// 1D gradient noise in -1..1: smooth, repeatable, no state.
float Gradient(int32_t i, float seed) {
    uint32_t h = uint32_t(i) * 0x9E3779B1u ^ uint32_t(int32_t(seed * 7919.f)) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return float(h & 0xffff) / 32767.5f - 1.f;
}
// Zero at whole x, so a shake, whose tick starts at 0, begins without a jump. Halfway between
// gradients 1 and -1, a and b are both 0.5, giving 1.
float Noise(float x, float seed) {
    float f = std::floor(x);
    int32_t i = int32_t(f);
    float t = x - f;
    float a = Gradient(i, seed) * t, b = Gradient(i + 1, seed) * (t - 1);
    float fade = t * t * t * (t * (t * 6 - 15) + 10);
    return (a + (b - a) * fade) * 2.f;  // gradient noise peaks near ±0.5
}
}  // namespace

void CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut) {
    Shake s{magnitude, roughness, std::max(0.f, fadeIn), std::max(0.f, fadeOut)};
    s.seed = Random::Range(0.f, 1000.f);
    shakes_.push_back(s);
}

void CameraShaker::Advance(float dt) {
    Vec3 offset;
    float roll = 0;
    for (auto it = shakes_.begin(); it != shakes_.end();) {
        Shake& s = *it;
        s.age += dt;
        s.tick += dt * s.roughness;
        float amp;
        if (s.age < s.fadeIn) {
            amp = s.age / s.fadeIn;
        } else {
            // With fadeIn 0.5 and fadeOut 2, age 1.5 gives out 1 and amp 0.5. A zero fadeOut
            // erases the shake here, before the division below.
            float out = s.age - s.fadeIn;
            if (out >= s.fadeOut) {
                it = shakes_.erase(it);
                continue;
            }
            amp = 1 - out / s.fadeOut;
        }
        float m = s.magnitude * amp;
        // Shifted seeds give x, y and roll separate curves.
        offset.x += Noise(s.tick, s.seed) * m * positionInfluence.x;
        offset.y += Noise(s.tick, s.seed + 31.7f) * m * positionInfluence.y;
        roll += Noise(s.tick, s.seed + 77.3f) * m * rotationInfluence;
        ++it;
    }
    if (auto* cam = gameObject().GetComponent<Camera>()) {
        cam->shakeOffset = offset;
        cam->shakeRotation = roll;
    }
}

void CameraShaker::Update() { Advance(scene().time.deltaTime); }

void CameraShaker::OnDisable() {
    shakes_.clear();
    // The camera keeps the last values written, so they must be zeroed here.
    if (auto* cam = gameObject().GetComponent<Camera>()) {
        cam->shakeOffset = {};
        cam->shakeRotation = 0;
    }
}

}  // namespace zest
