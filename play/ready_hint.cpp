#include "play/ready_hint.h"

#include <cmath>

#include "engine/core/scene.h"
#include "engine/input/input.h"

namespace zest::game {

void ReadyHint::Update() {
    if (scene().System<InputSystem>().PointerDown()) {
        gameObject().SetActive(false);
        return;
    }
    float s = 1.0f + 0.06f * std::sin(float(scene().time.timeSinceLevelLoad) * pulseSpeed);
    gameObject().localScale = {s, s, 1};
}

}  // namespace zest::game
