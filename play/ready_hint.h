#pragma once
// The "TAP TO PLAY" hint on the ready screen: it pulses gently and goes away with the first tap
// that reaches the game.
#include "engine/core/object.h"

namespace zest::game {

class ReadyHint : public ComponentOf<ReadyHint> {
public:
    float pulseSpeed = 3.0f;

protected:
    void Update() override;
};

}  // namespace zest::game
