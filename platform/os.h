#pragma once
// The operating system as the game reaches it: vibration now; links and app intents later.
// The desktop implementation is real (a connected game controller rumbles); the fake records
// what was asked so tests can check it.
#include <memory>
#include <string>

namespace zest::platform {

class Os {
public:
    virtual ~Os() = default;
    // The device's default short vibration.
    virtual void Vibrate() = 0;
};

// The desktop: rumble on the first connected game controller, otherwise nothing.
class DesktopOs : public Os {
public:
    void Vibrate() override;
};

class FakeOs : public Os {
public:
    int vibrations = 0;
    void Vibrate() override { ++vibrations; }
};

// The implementation in use (the desktop one unless a test installs another).
Os& CurrentOs();
void SetOs(std::unique_ptr<Os> os);

}  // namespace zest::platform
