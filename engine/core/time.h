#pragma once
// Frame timing as the game reads it. In a window the clock is real; in headless runs and tests
// it is manual (a fixed step), so every rule is deterministic.
//
// The game clock can be held (a full-screen break over the game): while any hold is in place
// frames still run, but deltaTime is 0 and timeSinceLevelLoad stands still, so physics, timed
// calls, routines, animators and every per-frame countdown wait. What must go on regardless
// (the break's own countdown, the delivery of outside answers, a script's schedule) reads the
// unscaled values.

namespace zest {

struct Time {
    float deltaTime = 0;                    // seconds of game time in the current frame
    float smoothDeltaTime = 0;              // exponentially smoothed frame duration
    double timeSinceLevelLoad = 0;          // seconds of game time since the scene was loaded
    float unscaledDeltaTime = 0;            // seconds of the current frame, held or not
    double unscaledTimeSinceLevelLoad = 0;  // seconds since the scene was loaded, held or not
    long long frameCount = 0;
    int targetFrameRate = -1;       // asked for by the game; the window loop paces to it
    float fixedDeltaTime = 0.02f;   // physics step
    float maximumDeltaTime = 0.1f;  // a long stall counts as this much, as engines usually do

    // Holds on the game clock; each Hold is matched by one Release.
    void Hold() { ++holds_; }
    void Release() {
        if (holds_ > 0) --holds_;
    }
    bool held() const { return holds_ > 0; }

    void Advance(float dt) {
        if (dt > maximumDeltaTime) dt = maximumDeltaTime;
        if (dt < 0) dt = 0;
        unscaledDeltaTime = dt;
        unscaledTimeSinceLevelLoad += dt;
        ++frameCount;
        if (held()) {
            deltaTime = 0;
            return;
        }
        deltaTime = dt;
        smoothDeltaTime = smoothed_ ? smoothDeltaTime + (dt - smoothDeltaTime) * 0.2f : dt;
        smoothed_ = true;
        timeSinceLevelLoad += dt;
    }

private:
    int holds_ = 0;
    bool smoothed_ = false;
};

}  // namespace zest
