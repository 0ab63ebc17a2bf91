#include "platform/os.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "engine/core/log.h"

extern char** environ;

namespace zest::platform {

void DesktopOs::Vibrate() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    static SDL_GameController* pad = nullptr;  // kept open so a rumble can finish
    if (pad && !SDL_GameControllerGetAttached(pad)) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    for (int i = 0; !pad && i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) pad = SDL_GameControllerOpen(i);
    // A short, firm buzz like a phone's default vibration.
    if (pad) SDL_GameControllerRumble(pad, 0x7fff, 0xbfff, 120);
}

std::optional<std::string> DesktopOs::StartActivity(const std::optional<std::string>&, const ViewIntent& intent) {
    return "app intents are not available on this platform (" + intent.package + ")";
}

void DesktopOs::OpenUrl(const std::string& url) {
    // Only web addresses, and no shell: the address is one argument of the opener.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        Log::Warning("not opening a non-web address: " + url);
        return;
    }
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        Log::Warning("cannot start xdg-open for " + url);
        return;
    }
    // xdg-open hands over to the browser and returns quickly; it is reaped off the frame loop.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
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
