#pragma once
// What the display system itself says about a window, where SDL's own idea is not enough.
#include <string>

struct SDL_Window;

namespace zest {

// The window's size in screen coordinates as the display system has it; false when it cannot
// tell (a system other than X11), and SDL's idea is the best there is.
// The size a window really has on the screen. SDL keeps its own idea of it, which a request
// the system does not carry out leaves wrong: on X11 without a window manager, asking for full
// screen makes SDL take the whole display while the window stays as it was.
bool ActualWindowSize(SDL_Window* window, int& w, int& h);

// True, with the reason, when the display offers no way for a GPU to draw into this window, so
// any OpenGL there is drawn on the processor (an X server with none of the direct-rendering
// extensions: a virtual display such as Xvfb, a remote display). Asking for an accelerated
// renderer there would load the whole GL stack only to find an emulated GPU. False when it
// cannot tell (a system other than X11).
bool DisplayHasNoGpu(SDL_Window* window, std::string& why);

}  // namespace zest
