#pragma once
// Small motion components that any object may carry. Each records a start value at its start
// step and then, every frame, with t the seconds since the scene was loaded, writes a new value
// per axis. All share the scene clock, so objects that carry the same motion move in phase.
#include "engine/core/object.h"

namespace zest::game {

class TrignometricMovement : public ComponentOf<TrignometricMovement> {
public:
    Vec3 Distance;
    Vec3 MovementFrequency;  // radians per second
    bool circular = false;
    Vec3 Moveposition() const { return moveposition_; }
    Vec3 startPosition() const { return startPosition_; }

protected:
    void Start() override;
    void Update() override;

private:
    Vec3 moveposition_;
    Vec3 startPosition_;
};

class TrignometricTanMovement : public ComponentOf<TrignometricTanMovement> {
public:
    Vec3 Distance;
    Vec3 MovementFrequency;
    bool circular = false;  // not used by the tangent motion
    Vec3 Moveposition() const { return moveposition_; }

protected:
    void Start() override;
    void Update() override;

private:
    Vec3 moveposition_;
    Vec3 startPosition_;
};

class TrignometricRotation : public ComponentOf<TrignometricRotation> {
public:
    Vec3 AngleLimit;
    Vec3 RotationFrequency;
    Vec3 FinalRotation() const { return finalRotation_; }

protected:
    void Start() override;
    void Update() override;

private:
    Vec3 finalRotation_;
    Vec3 startRotation_;
};

class TrignometricScale : public ComponentOf<TrignometricScale> {
public:
    Vec3 ScaleLimit;
    Vec3 ScaleFrequency;
    Vec3 FinalScale() const { return finalScale_; }

protected:
    void Start() override;
    void Update() override;

private:
    Vec3 finalScale_;
    Vec3 startRotation_;  // holds the start scale
};

// Spins its object while it waits (knife designs that spin, their pictures in the shop).
class RotateWeapon : public ComponentOf<RotateWeapon> {
public:
    float speedRotate = -200;  // degrees per second; negative turns clockwise

protected:
    void Update() override;
};

}  // namespace zest::game
