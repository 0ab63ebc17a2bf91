// Every test program runs with SDL's dummy video and audio drivers, before anything starts SDL.
#include <cstdlib>

namespace {
struct DummyDrivers {
    DummyDrivers() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} const dummyDrivers;
}  // namespace
