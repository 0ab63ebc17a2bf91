#include "engine/anim/curve.h"

#include <gtest/gtest.h>

using namespace zest;

namespace {
// 0 → 1 over two seconds, leaving the first key with slope 2: the tangent must be scaled by
// the segment length (2 s), which a per-segment reading would get wrong.
const AnimationCurve kSteepStart{{0, 0, 0, 2}, {2, 1, 0, 0}};
// Three keys; the second segment arrives with slope −3 at t = 3.
const AnimationCurve kThreeKeys{{0, 0, 0, 0}, {1, 10, 0, 0}, {3, 4, -3, -3}};

struct Sample {
    const char* what;
    AnimationCurve curve;
    float t;
    float want;
};
}  // namespace

TEST(AnimationCurve, EvaluatesHermiteSegments) {
    const Sample table[] = {
        {"steep start, middle", kSteepStart, 1.0f, 1.0f},
        {"steep start, quarter", kSteepStart, 0.5f, 0.71875f},
        {"steep start, three quarters", kSteepStart, 1.5f, 1.03125f},
        {"three keys, first segment middle", kThreeKeys, 0.5f, 5.0f},
        {"three keys, on the middle key", kThreeKeys, 1.0f, 10.0f},
        {"three keys, second segment middle", kThreeKeys, 2.0f, 7.75f},
        {"linear helper", AnimationCurve::Linear(1, 2, 3, 6), 2.5f, 5.0f},
        {"ease-in-out helper, quarter", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        {"ease-in-out helper, scaled", AnimationCurve::EaseInOut(2, 10, 4, 20), 3.0f, 15.0f},
        {"constant helper", AnimationCurve::Constant(0, 1, 7), 0.3f, 7.0f},
        {"steps hold until the next key", AnimationCurve::Steps({{0, 0}, {1, 1}, {2, 0}}), 0.99f, 0.0f},
        {"steps switch on the key", AnimationCurve::Steps({{0, 0}, {1, 1}, {2, 0}}), 1.0f, 1.0f},
        {"steps hold after the key", AnimationCurve::Steps({{0, 0}, {1, 1}, {2, 0}}), 1.5f, 1.0f},
    };
    for (auto& s : table) EXPECT_NEAR(s.curve.Evaluate(s.t), s.want, 1e-5f) << s.what;
}

TEST(AnimationCurve, ClampsOutsideTheKeys) {
    EXPECT_FLOAT_EQ(kThreeKeys.Evaluate(-1), 0);
    EXPECT_FLOAT_EQ(kThreeKeys.Evaluate(5), 4);
    // The steep tangent must not extrapolate past the last key either.
    EXPECT_FLOAT_EQ(kSteepStart.Evaluate(100), 1);
    EXPECT_FLOAT_EQ(AnimationCurve{}.Evaluate(0.5f), 0);
    AnimationCurve single{{1, 3, 5, 5}};
    EXPECT_FLOAT_EQ(single.Evaluate(0), 3);
    EXPECT_FLOAT_EQ(single.Evaluate(2), 3);
}

TEST(AnimationCurve, KeepsKeysInTimeOrder) {
    AnimationCurve c{{2, 20, 0, 0}, {0, 0, 0, 0}};
    c.AddKey({1, 10, 0, 0});
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_FLOAT_EQ(c.firstTime(), 0);
    EXPECT_FLOAT_EQ(c.lastTime(), 2);
    EXPECT_FLOAT_EQ(c.keys[1].value, 10);
    EXPECT_FLOAT_EQ(c.Evaluate(1), 10);
    EXPECT_FLOAT_EQ(c.Evaluate(1.5f), 15);  // smoothstep halfway between 10 and 20
}
