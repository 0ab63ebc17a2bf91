// Every audio test runs against SDL's dummy driver, even when started by hand or when the
// runner's environment did not carry the setting. A value already set is kept (the no-device
// test overrides it on purpose for its own scene).
#include <cstdlib>

namespace {
struct DummyAudioDriver {
    DummyAudioDriver() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
} const dummyAudioDriver;
}  // namespace
