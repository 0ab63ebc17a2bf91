#pragma once
// Camera shake: each ShakeOnce adds a shake whose strength ramps up over fadeIn seconds and
// back down to nothing over fadeOut seconds. The motion is smooth noise (not a random jump per
// frame), faster with more roughness; shakes add up. Every frame step writes the sum into the
// camera's shakeOffset / shakeRotation on the same object (zero when nothing shakes).
#include <vector>

#include "engine/render/graphic.h"

namespace zest {

class CameraShaker : public ComponentOf<CameraShaker> {
public:
    // World units of offset and degrees of roll per unit of magnitude.
    Vec2 positionInfluence{0.1f, 0.1f};
    float rotationInfluence = 1.0f;

    void ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut);
    int ActiveShakes() const { return int(shakes_.size()); }
    void StopAll() { shakes_.clear(); }
    // Advances the shakes by dt seconds and writes the camera (the frame step does this).
    void Advance(float dt);

protected:
    void Update() override;
    void OnDisable() override;

private:
    struct Shake {
        float magnitude, roughness, fadeIn, fadeOut;
        float age = 0;
        float tick = 0;  // noise time
        float seed = 0;
    };
    std::vector<Shake> shakes_;
};

}  // namespace zest
