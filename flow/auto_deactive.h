#pragma once
// Hides its object a moment after each activation (the "BOOM" / "MISSED" flash).
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

class AutoDeactive : public ComponentOf<AutoDeactive> {
public:
    float timeDeactive = 0.3f;
    Ref<Text> textShow;

    void DeactiveMe();
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void OnEnable() override;
};

}  // namespace zest::game
