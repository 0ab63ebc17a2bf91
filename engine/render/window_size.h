#pragma once
// The size a window really has on the screen. SDL keeps its own idea of it, which a request
// the system does not carry out leaves wrong: on X11 without a window manager, asking for full
// screen makes SDL take the whole display while the window stays as it was.
struct SDL_Window;

namespace zest {

// The window's size in screen coordinates as the display system has it; false when it cannot
// tell (a system other than X11), and SDL's idea is the best there is.
bool ActualWindowSize(SDL_Window* window, int& w, int& h);

}  // namespace zest
