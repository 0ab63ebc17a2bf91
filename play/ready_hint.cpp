/*
 * Scales its object by a sine of scene time, between 0.94 and 1.06 by default.
 */
#include "play/ready_hint.h"

#include <cmath>

#include "engine/core/scene.h"

namespace zest::game {

void ReadyHint::Update() {
    float s = 1.0f + amount * std::sin(float(scene().time.timeSinceLevelLoad) * pulseSpeed);
    gameObject().localScale = {s, s, 1};
}

}  // namespace zest::game
