#pragma once
// Frame timing as the game reads it. In a window the clock is real; in headless runs and tests
// it is manual (a fixed step), so every rule is deterministic.

namespace zest {

struct Time {
    float deltaTime = 0;            // seconds of the current frame
    float smoothDeltaTime = 0;      // exponentially smoothed frame duration
    double timeSinceLevelLoad = 0;  // seconds since the scene was loaded
    long long frameCount = 0;
    int targetFrameRate = -1;       // asked for by the game; the window loop paces to it
    float fixedDeltaTime = 0.02f;   // physics step
    float maximumDeltaTime = 0.1f;  // a long stall counts as this much, as engines usually do

    void Advance(float dt) {
        if (dt > maximumDeltaTime) dt = maximumDeltaTime;
        if (dt < 0) dt = 0;
        deltaTime = dt;
        smoothDeltaTime = frameCount == 0 ? dt : smoothDeltaTime + (dt - smoothDeltaTime) * 0.2f;
        timeSinceLevelLoad += dt;
        ++frameCount;
    }
};

}  // namespace zest
