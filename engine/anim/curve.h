#pragma once
// Animation curves: keyframes with tangents, evaluated as cubic Hermite segments. Used by
// animator tracks and by game code that drives values over time (the wheels' speed curves).
#include <initializer_list>
#include <vector>

namespace zest {

struct Keyframe {
    float time = 0;  // seconds
    float value = 0;
    float inTangent = 0;   // slope (value per second) arriving at this key; infinite: step
    float outTangent = 0;  // slope leaving this key; infinite: hold this value to the next key
};

class AnimationCurve {
public:
    std::vector<Keyframe> keys;  // kept sorted by time

    AnimationCurve() = default;
    AnimationCurve(std::initializer_list<Keyframe> k);

    // Between two neighbouring keys: Hermite with the tangents scaled by the segment length.
    // Before the first key the first value, after the last key the last value; an empty curve is 0.
    float Evaluate(float t) const;
    void AddKey(Keyframe k);  // keeps the keys sorted; a key at an existing time comes after it
    float firstTime() const { return keys.empty() ? 0 : keys.front().time; }
    float lastTime() const { return keys.empty() ? 0 : keys.back().time; }
    float length() const { return lastTime() - firstTime(); }

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // Flat at both ends (zero tangents): a smoothstep from v0 to v1.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    // One value from t0 to t1.
    static AnimationCurve Constant(float t0, float t1, float value);
    // Holds each value until the next key's time (what "active" tracks want).
    static AnimationCurve Steps(std::initializer_list<std::pair<float, float>> timeValue);
};

}  // namespace zest
