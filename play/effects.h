#pragma once
// Small scene effects: floating score labels, animations that replay when shown again, the
// units of a tossing container, and flying coins.
#include <string>

#include "engine/core/object.h"

namespace zest::game {

// Rises and fades its first text (the "+n" label over a cut fruit).
class FloatingLabel : public ComponentOf<FloatingLabel> {
public:
    float riseSpeed = 1.1f;  // world units per second
    float fadeAfter = 1.0f;  // seconds before it starts to fade
    float fadeTime = 0.8f;

protected:
    void OnEnable() override { age_ = 0; }
    void Update() override;

private:
    float age_ = 0;
};

// The red edge of the screen when a life is lost (on the object with the flash's picture). In
// full it shows at once at full strength; with reduced flashing it swells to a faint tint and
// fades again over the time the flash is up, so nothing flashes.
class SoftFlash : public ComponentOf<SoftFlash> {
public:
    float duration = 0.6f;     // seconds the flash is up
    float calmOpacity = 0.3f;  // the strongest it gets with reduced flashing

protected:
    void OnEnable() override;
    void Update() override;

private:
    void Apply();
    float age_ = 0;
    bool calm_ = false;
};

// Plays an animator state from its beginning each time the object is shown.
class ReplayOnEnable : public ComponentOf<ReplayOnEnable> {
public:
    std::string state;

protected:
    void OnEnable() override;
};

// One unit of a tossing container: it flies along its animation, carrying its fruit or bomb,
// which is moved by the flight rather than by the physics (a kinematic body) and spins as it goes.
class TossUnit : public ComponentOf<TossUnit> {
public:
    float spin = 240;  // degrees per second
    std::string flightState = "Fly";

protected:
    void Start() override;
    void OnEnable() override;
    void Update() override;

private:
    bool flown_ = false;
};

// A coin paid by a drink: it pops out and flies to the coin counter, where the counter banks
// it. Without a counter to reach it leaves after a while.
class CoinFly : public ComponentOf<CoinFly> {
public:
    Ref<GameObject> target;  // the counter (its world position)
    float duration = 0.75f;
    float lifetime = 3.0f;

protected:
    void Start() override;
    void Update() override;

private:
    Vec3 from_;
    float age_ = 0;
    float side_ = 1;
};

}  // namespace zest::game

namespace zest::game {

// Lays its children out in a row, `spacing` canvas units apart from the first one's place
// (the life icons, whose count is decided at run time).
class RowLayout : public ComponentOf<RowLayout> {
public:
    float spacing = 50;

protected:
    void Update() override;
};

}  // namespace zest::game
