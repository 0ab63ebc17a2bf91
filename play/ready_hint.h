#pragma once
// Gentle pulsing of a hint or a title.
#include "engine/core/object.h"

namespace zest::game {

class ReadyHint : public ComponentOf<ReadyHint> {
public:
    float pulseSpeed = 3.0f;
    float amount = 0.06f;

protected:
    void Update() override;
};

}  // namespace zest::game
