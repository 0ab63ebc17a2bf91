#pragma once
// The implementation of one outside service that the game talks to: made on first use (so the
// desktop one reads the data folder the game has set by then) and replaced by tests with a fake.
#include <memory>

namespace zest::platform {

template <class Service, class Desktop>
class ServiceSlot {
public:
    static Service& Current() {
        auto& held = Held();
        if (!held) held = std::make_unique<Desktop>();
        return *held;
    }
    // nullptr: a fresh desktop one on the next use.
    static void Set(std::unique_ptr<Service> service) { Held() = std::move(service); }

private:
    static std::unique_ptr<Service>& Held() {
        static std::unique_ptr<Service> held;
        return held;
    }
};

}  // namespace zest::platform
