#include "engine/input/input.h"
#include "platform/analytics.h"
#include "platform/games.h"
#include "platform/main_queue.h"
#include "platform/overlay.h"
#include "platform/review.h"
#include "platform/social.h"

namespace zest::platform {

void ServicesDispatch::BeginFrame(Scene& scene) {
    const float dt = scene.time.deltaTime;
    CurrentGames().Pump(dt);
    CurrentSocial().Pump(dt);
    CurrentReview().Pump(dt);
    CurrentAnalytics().Pump(dt);
    // The back key belongs to the service screen on top while one is up.
    if (auto* input = scene.FindSystem<InputSystem>(); input && input->BackKeyDown()) {
        if (ServiceScreen* top = TopServiceScreen(scene)) {
            input->TakeKey("escape");
            top->Back();
        }
    }
}

void InstallServices(Scene& scene) { scene.System<ServicesDispatch>(); }

}  // namespace zest::platform
