/*
 * Asks the X server for a window's real width and height. Without X11 support, or when a query
 * fails or reports an empty size, w and h keep the caller's values.
 */
#include "engine/render/window_size.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(ZEST_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace zest {

bool ActualWindowSize(SDL_Window* window, int& w, int& h) {
    if (!window) return false;
#if defined(ZEST_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the call.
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

}  // namespace zest
