/*
 * Enabling schedules DeactiveMe under the name CallOperation answers to; switching the object off
 * lets the next activation schedule it again.
 */
#include "flow/auto_deactive.h"

namespace zest::game {

void AutoDeactive::OnEnable() { Invoke("DeactiveMe", timeDeactive); }

void AutoDeactive::DeactiveMe() { gameObject().SetActive(false); }

bool AutoDeactive::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "DeactiveMe") return DeactiveMe(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
