/*
 * Builds keyframed curves and samples them at a time. Evaluate finds its segment by binary search,
 * so it depends on the keys being in time order. The constructor sorts them and AddKey inserts in
 * place; code that edits the public vector directly must keep that order itself.
 */
#include "engine/anim/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zest {

namespace {
bool EarlierKey(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }
}  // namespace

// The stable sort leaves keys with equal times in list order, matching what AddKey does.
AnimationCurve::AnimationCurve(std::initializer_list<Keyframe> k) : keys(k) {
    std::stable_sort(keys.begin(), keys.end(), EarlierKey);
}

void AnimationCurve::AddKey(Keyframe k) { keys.insert(std::upper_bound(keys.begin(), keys.end(), k, EarlierKey), k); }

float AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return 0;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // First key strictly after t; the one before it starts the segment.
    auto hi = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
    const Keyframe& a = *(hi - 1);
    const Keyframe& b = *hi;
    float span = b.time - a.time;
    // Sorted keys give a positive span, as a.time <= t < b.time; this guards the division below.
    if (span <= 0) return b.value;
    // Must precede the blend, where an infinite tangent would spoil the sum. Steps {0, 1}, {2, 5}
    // gives 1 at 1.9 and 5 at 2.
    if (std::isinf(a.outTangent) || std::isinf(b.inTangent)) return a.value;
    float s = (t - a.time) / span;
    float s2 = s * s, s3 = s2 * s;
    // At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    float h00 = 2 * s3 - 3 * s2 + 1;
    float h10 = s3 - 2 * s2 + s;
    float h01 = -2 * s3 + 3 * s2;
    float h11 = s3 - s2;
    // Tangents are per second; the unit segment needs them per segment length.
    return h00 * a.value + h10 * a.outTangent * span + h01 * b.value + h11 * b.inTangent * span;
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // With equal times, Evaluate returns v0 up to t0 and v1 after it.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
    return AnimationCurve{{t0, v0, slope, slope}, {t1, v1, slope, slope}};
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve{{t0, v0, 0, 0}, {t1, v1, 0, 0}};
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve{{t0, value, 0, 0}, {t1, value, 0, 0}};
}

AnimationCurve AnimationCurve::Steps(std::initializer_list<std::pair<float, float>> timeValue) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    AnimationCurve c;
    for (auto [t, v] : timeValue) c.AddKey({t, v, kInf, kInf});
    return c;
}

}  // namespace zest
