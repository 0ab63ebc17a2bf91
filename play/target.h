#pragma once
// The spinning target: a wheel on a motorised hinge whose speed keeps changing (or swings along
// a speed curve), with fruit and bombs pinned around it that spin on hinges of their own and
// come apart when a knife passes through them.
#include <vector>

#include "engine/anim/curve.h"
#include "engine/core/object.h"
#include "engine/physics/physics.h"

namespace zest::game {

class GameManager;

// Curve playback shared by the wheel and the fruit: forwards and backwards along a speed curve,
// the spin flipping each time the playback turns.
struct SpinCurvePlayer {
    bool useCurves = false;
    int indexCurves = 0;
    int dauCurves = 1;
    float timeCurves = 0;
    int speedCurves = 0;
    void Begin(const std::vector<AnimationCurve>& curves);
    // Advances by dt and returns the motor speed to apply.
    float Step(const std::vector<AnimationCurve>& curves, float dt);
};

class RandomRotation : public ComponentOf<RandomRotation> {
public:
    std::vector<float> RotSpeed;  // presets used when a drawn speed is too slow
    std::vector<AnimationCurve> animationCurves;

    void CreateSpin();
    void RanAng();
    void Invokes();
    int typeSpin() const { return typeSpin_; }
    bool useCurves() const { return curve_.useCurves; }
    int dauCurves() const { return curve_.dauCurves; }
    float motorSpeed() const;
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
    void Update() override;

private:
    HingeJoint2D* hinge_ = nullptr;
    JointMotor2D mot_{};
    SpinCurvePlayer curve_;
    int typeSpin_ = 0;
};

class FruitBlastScript : public ComponentOf<FruitBlastScript> {
public:
    int xScore = 1;
    std::vector<AnimationCurve> animationCurves;

    int typeSpin() const { return typeSpin_; }
    bool useCurves() const { return curve_.useCurves; }

    // The half pushes (applied as forces over one physics step) and the torque range.
    static constexpr float kPushUp = 200;
    static constexpr float kPushSide = 500;

protected:
    void Start() override;
    void Update() override;
    void OnTriggerEnter2D(GameObject& other) override;

private:
    void Explode(class KnifeScript& knife);
    void Cut(class KnifeScript& knife);

    HingeJoint2D* hinge_ = nullptr;
    JointMotor2D mot_{};
    Ref<GameManager> gm_;
    SpinCurvePlayer curve_;
    int typeSpin_ = 0;
};

}  // namespace zest::game
