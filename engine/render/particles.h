#pragma once
// Simple particle bursts: a puff of dots (or a sprite) thrown out from the object in every
// direction, falling with gravity and fading out over their lifetime. Simulated in world space
// by ParticleSystem after the frame steps (with the scene's frame duration) and drawn with the
// world, sorted like sprites. Directions and speeds come from zest::Random, so runs repeat.
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/sprite.h"

namespace zest {

class ParticleBurst : public ComponentOf<ParticleBurst> {
public:
    Color startColor = Color::White();
    int count = 18;         // particles per Emit
    float speed = 3;        // world units per second (each particle draws 60..100 % of it)
    float lifetime = 0.6f;  // seconds; each particle lives 70..100 % of it
    float size = 0.12f;     // world units across
    float gravity = -6;     // world units per second², along y
    SpriteRef sprite;       // none: a round dot
    bool playOnEnable = true;
    int sortingOrder = 0;  // sorts with sprite renderers

    struct Particle {
        Vec2 position;  // world
        Vec2 velocity;
        float age = 0;
        float life = 1;
    };
    void Emit();  // one burst at the object's world position
    void Clear() { particles_.clear(); }
    void Step(float dt);  // ParticleSystem calls this once per frame
    int AliveCount() const { return int(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }

protected:
    void OnEnable() override;
    void OnDisable() override { particles_.clear(); }

private:
    std::vector<Particle> particles_;
};

class ParticleSystem : public SceneSystem {
public:
    explicit ParticleSystem(Scene&) {}
    void LateUpdate(Scene& scene) override;
};

// The round dot bursts use when they have no sprite.
SpriteRef ParticleDotSprite();

}  // namespace zest
