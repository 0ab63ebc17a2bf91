#include "platform/os.h"

#include <SDL.h>

namespace zest::platform {

void DesktopOs::Vibrate() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        if (SDL_GameController* pad = SDL_GameControllerOpen(i)) {
            // A short, firm buzz like a phone's default vibration.
            SDL_GameControllerRumble(pad, 0x7fff, 0xbfff, 120);
            return;  // the controller stays open so the rumble can finish
        }
    }
}

namespace {
std::unique_ptr<Os>& Slot() {
    static std::unique_ptr<Os> os = std::make_unique<DesktopOs>();
    return os;
}
}  // namespace

Os& CurrentOs() { return *Slot(); }
void SetOs(std::unique_ptr<Os> os) { Slot() = os ? std::move(os) : std::make_unique<DesktopOs>(); }

}  // namespace zest::platform
