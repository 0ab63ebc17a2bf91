#pragma once
// A control that shows another object (the boxes whose opening the scene decides).
#include "engine/core/object.h"

namespace zest::game {

class OpenTarget : public ComponentOf<OpenTarget> {
public:
    Ref<GameObject> target;
    void Open() {
        if (target) target->SetActive(true);
    }
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "Open") return Open(), true;
        return Component::CallOperation(op, arg);
    }
};

}  // namespace zest::game
