#pragma once
// Main-thread delivery for the outside services. A phone SDK calls its completions on the main
// thread some time after the request; here each implementation posts them to a queue that the
// frame loop pumps, so game code is never called back from inside the call that asked.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/scene.h"

namespace zest::platform {

// Callbacks waiting for the frame loop. Time is the sum of the frame durations pumped so far,
// so a delay counts game time (a paused game delivers nothing) in a window and in tests alike.
class MainThreadQueue {
public:
    void Post(std::function<void()> fn, double delay = 0);
    // Advances the clock by dt and runs every callback that was due and already queued when the
    // call began, earliest first (posting order for equal times). Callbacks posted while it runs
    // wait for the next call, as a main-thread run loop would have them.
    void Advance(double dt);
    double now() const { return now_; }
    size_t pending() const { return items_.size(); }

private:
    struct Item {
        double due;
        uint64_t seq;
        std::function<void()> fn;
    };
    std::vector<Item> items_;
    double now_ = 0;
    uint64_t seq_ = 0;
};

// Pumps the game services, the social SDK, the review service and analytics (their Current*
// implementations) once per frame, at the start of the frame after input. While one of their
// screens is up it also takes the back key, so the panel underneath does not see it.
class ServicesDispatch : public SceneSystem {
public:
    explicit ServicesDispatch(Scene&) {}
    void BeginFrame(Scene& scene) override;
};
// Adds ServicesDispatch to the scene (again: no change). Install it after the input system.
void InstallServices(Scene& scene);

}  // namespace zest::platform
