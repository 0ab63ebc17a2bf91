/*
 * Simulates bursts of particles and makes the round dot for them. Emit appends to the burst's own
 * list, so bursts can overlap; ParticleSystem then steps each burst with particles left, and Step
 * removes those that have reached their life. The dot is built on first use and shared afterwards.
 */
#include "engine/render/particles.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"

namespace zest {

void ParticleBurst::OnEnable() {
    scene().System<ParticleSystem>();  // make sure someone steps us
    if (playOnEnable) Emit();
}

void ParticleBurst::Emit() {
    scene().System<ParticleSystem>();
    Vec3 origin = gameObject().Position();
    for (int i = 0; i < count; ++i) {
        // Each particle draws angle, speed and life in this order; changing the order or number of
        // draws changes what a repeated run shows.
        float angle = Random::Range(0.f, 360.f) * kDegToRad;
        float v = speed * Random::Range(0.6f, 1.f);
        Particle p;
        p.position = origin.xy();
        p.velocity = {std::cos(angle) * v, std::sin(angle) * v};
        // Kept above zero because the renderer divides age by life to fade the particle.
        p.life = std::max(1e-3f, lifetime * Random::Range(0.7f, 1.f));
        particles_.push_back(p);
    }
}

void ParticleBurst::Step(float dt) {
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity.y += gravity * dt;
        // Uses the velocity gravity has just changed: from rest, with gravity -6 and dt 0.1, the
        // first step moves y by -0.06.
        p.position = p.position + p.velocity * dt;
    }
    particles_.erase(
        std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.life; }),
        particles_.end());
}

void ParticleSystem::LateUpdate(Scene& scene) {
    float dt = scene.time.deltaTime;
    for (ParticleBurst* b : scene.FindObjectsOfType<ParticleBurst>())
        if (b->AliveCount() > 0) b->Step(dt);
}

SpriteRef ParticleDotSprite() {
    static SpriteRef dot = [] {
        const int n = 32;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            // White disc with a soft one-pixel rim; the burst tints it.
            for (int y = 0; y < n; ++y) {
                auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
                for (int x = 0; x < n; ++x) {
                    float dx = x + 0.5f - n / 2.f, dy = y + 0.5f - n / 2.f;
                    // Alpha is full up to 15 pixels from the centre and zero from 16; at 15.5 it
                    // is 0.5, stored as 127.
                    float a = std::clamp(n / 2.f - std::sqrt(dx * dx + dy * dy), 0.f, 1.f);
                    row[x] = SDL_MapRGBA(s->format, 255, 255, 255, Uint8(a * 255));
                }
            }
        }
        return Sprites::FromSurface("particle-dot", s, float(n));
    }();
    return dot;
}

}  // namespace zest
