/*
 * Moves, turns and scales objects along waves of the time since the level loaded. Start records
 * the base value and Update computes the result anew from it, so no error builds up and objects
 * with equal settings stay in step. RotateWeapon is the exception: it adds up its turn frame by
 * frame.
 */
#include "play/motion.h"

#include <cmath>

#include "engine/core/scene.h"

namespace zest::game {

namespace {
float T(const Component& c) { return float(c.scene().time.timeSinceLevelLoad); }
}  // namespace

void TrignometricMovement::Start() { startPosition_ = gameObject().localPosition; }

void TrignometricMovement::Update() {
    float t = T(*this);
    moveposition_.x = startPosition_.x + Distance.x * std::sin(t * MovementFrequency.x);
    // With circular set, equal x and y frequencies and a Distance of 2 on both give a circle of
    // radius 2 around the start; two sines would give a slanted line.
    float wave = circular ? std::cos(t * MovementFrequency.y) : std::sin(t * MovementFrequency.y);
    moveposition_.y = startPosition_.y + Distance.y * wave;
    moveposition_.z = startPosition_.z + Distance.z * std::sin(t * MovementFrequency.z);
    gameObject().localPosition = moveposition_;
}

void TrignometricTanMovement::Start() { startPosition_ = gameObject().localPosition; }

void TrignometricTanMovement::Update() {
    float t = T(*this);
    // The tangent has no bound, so Distance scales the motion without limiting it: at frequency 1
    // the object shoots away as t nears 1.57 and returns from the other side.
    moveposition_ = {startPosition_.x + std::tan(t * MovementFrequency.x) * Distance.x,
                     startPosition_.y + std::tan(t * MovementFrequency.y) * Distance.y,
                     startPosition_.z + std::tan(t * MovementFrequency.z) * Distance.z};
    gameObject().localPosition = moveposition_;
}

void TrignometricRotation::Start() { startRotation_ = gameObject().localEuler; }

void TrignometricRotation::Update() {
    // A zero limit or frequency means "not configured": leave the rotation alone.
    if (AngleLimit == Vec3::Zero() || RotationFrequency == Vec3::Zero()) return;
    float t = T(*this);
    finalRotation_ = {startRotation_.x + AngleLimit.x * std::sin(t * RotationFrequency.x),
                      startRotation_.y + AngleLimit.y * std::sin(t * RotationFrequency.y),
                      startRotation_.z + AngleLimit.z * std::sin(t * RotationFrequency.z)};
    gameObject().localEuler = finalRotation_;
}

// startRotation_ holds the base scale here. A ScaleLimit above the base takes the scale below zero
// for part of the wave.
void TrignometricScale::Start() { startRotation_ = gameObject().localScale; }

void TrignometricScale::Update() {
    float t = T(*this);
    finalScale_ = {startRotation_.x + ScaleLimit.x * std::sin(t * ScaleFrequency.x),
                   startRotation_.y + ScaleLimit.y * std::sin(t * ScaleFrequency.y),
                   startRotation_.z + ScaleLimit.z * std::sin(t * ScaleFrequency.z)};
    gameObject().localScale = finalScale_;
}

// Multiplying by deltaTime makes speedRotate a rate per second: at 90, a frame of 0.02 seconds
// adds 1.8.
void RotateWeapon::Update() { gameObject().localEuler.z += speedRotate * scene().time.deltaTime; }

}  // namespace zest::game
