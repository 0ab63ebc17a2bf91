/*
 * Asks Xlib about an SDL window: its real size, and whether the server has an extension for direct
 * rendering. Both functions reach the X display through SDL's window-manager info. Without X11
 * support built in, or for a window of another subsystem, they return false and leave the output
 * arguments unwritten.
 */
#include "engine/render/display_system.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <initializer_list>

#if defined(ZEST_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace zest {

bool ActualWindowSize(SDL_Window* window, int& w, int& h) {
    if (!window) return false;
#if defined(ZEST_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this stamp against its own version, so it must be set before SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs) && attrs.width > 0 &&
            attrs.height > 0) {
            w = attrs.width;
            h = attrs.height;
            return true;
        }
    }
#endif
    (void)w;
    (void)h;
    return false;
}

bool DisplayHasNoGpu(SDL_Window* window, std::string& why) {
    if (!window) return false;
#if defined(ZEST_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        // DRI3 and DRI2 carry Mesa's drivers, NV-GLX NVIDIA's own; without any of them GLX is
        // indirect, and a GPU never sees the window.
        for (const char* direct : {"DRI3", "DRI2", "NV-GLX"}) {
            int opcode = 0, event = 0, error = 0;
            // One extension present settles the answer; `why` is written only when all three are
            // absent.
            if (XQueryExtension(info.info.x11.display, direct, &opcode, &event, &error)) return false;
        }
        why = "the X server offers no direct rendering";
        return true;
    }
#endif
    (void)why;
    return false;
}

}  // namespace zest
