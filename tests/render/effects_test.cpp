/*
 * Drives camera shake, particle bursts, the choice of main camera and sprite visibility through a
 * Scene stepped by hand, with no renderer involved. Each test builds its own scene, adds
 * components to objects and reads their state back after Frame, Advance or Emit. A component comes
 * alive as soon as it is added, unless the scene is between BeginLoad and EndLoad. Random is
 * shared state, so the tests that compare two runs seed it again before each one.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "engine/render/shake.h"

using namespace zest;

namespace {

constexpr float kStep = 1 / 60.f;

TEST(CameraShake, RampsUpThenSettlesBackToExactlyZero) {
    Scene scene;
    auto& camObj = scene.CreateObject("cam");
    auto& cam = camObj.AddComponent<Camera>();
    auto& shaker = camObj.AddComponent<CameraShaker>();
    scene.Frame(kStep);
    EXPECT_EQ(cam.shakeOffset, Vec3::Zero());

    // A fixed seed gives the same noise on every run, so the bounds on peak and jump below do not
    // hang on luck.
    Random::Seed(7);
    shaker.ShakeOnce(3, 8, 0.2f, 0.5f);
    float peak = 0, biggestJump = 0, rollPeak = 0;
    Vec3 last = cam.shakeOffset;
    int frames = 0;
    // The cap of 200 frames, about 3.3 s, ends the loop even if the shake never does; a shake of
    // 0.2 + 0.5 s should leave after about 42.
    for (; frames < 200 && shaker.ActiveShakes() > 0; ++frames) {
        scene.Frame(kStep);
        Vec3 o = cam.shakeOffset;
        peak = std::max(peak, std::sqrt(o.SqrMagnitude()));
        rollPeak = std::max(rollPeak, std::fabs(cam.shakeRotation));
        biggestJump = std::max(biggestJump, std::sqrt((o - last).SqrMagnitude()));
        last = o;
    }
    EXPECT_GT(peak, 0.05f);
    // With each axis held to 3 × 0.1 = 0.3, the length over three axes could reach about 0.52, so
    // the limit of 0.6 leaves a little room.
    EXPECT_LT(peak, 3 * 0.1f * 2);  // magnitude × position influence, per axis
    EXPECT_GT(rollPeak, 0.3f);
    EXPECT_LT(biggestJump, peak * 0.6f);           // smooth noise, not a new random spot each frame
    EXPECT_NEAR(frames * kStep, 0.7f, 2 * kStep);  // ends after fade in + fade out
    // Compared exactly, since any remainder would leave the camera off its place for good.
    EXPECT_EQ(cam.shakeOffset, Vec3::Zero());
    EXPECT_EQ(cam.shakeRotation, 0);
}

TEST(CameraShake, ShakesAddUpAndFadeIn) {
    Scene scene;
    auto& camObj = scene.CreateObject("cam");
    auto& cam = camObj.AddComponent<Camera>();
    auto& shaker = camObj.AddComponent<CameraShaker>();
    shaker.ShakeOnce(2, 5, 1.0f, 1.0f);
    // Advance moves the shaker without a scene frame, so the time that passes is exactly the time
    // given here.
    shaker.Advance(0.01f);  // 1 % into its fade in: barely moving
    EXPECT_LT(std::sqrt(cam.shakeOffset.SqrMagnitude()), 0.01f);

    // Two identical shakes give twice the offset of one.
    Random::Seed(3);
    shaker.StopAll();
    shaker.ShakeOnce(2, 5, 0, 1);
    shaker.Advance(0.3f);
    Vec3 one = cam.shakeOffset;
    Random::Seed(3);
    shaker.StopAll();
    shaker.ShakeOnce(2, 5, 0, 1);
    // Seeding again between the two calls gives the second shake the same random draws as the
    // first; otherwise they would move differently and the sum would not be double.
    Random::Seed(3);
    shaker.ShakeOnce(2, 5, 0, 1);
    shaker.Advance(0.3f);
    EXPECT_NEAR(cam.shakeOffset.x, 2 * one.x, 1e-5);
    EXPECT_NEAR(cam.shakeOffset.y, 2 * one.y, 1e-5);
    EXPECT_EQ(shaker.ActiveShakes(), 2);

    camObj.SetActive(false);  // a disabled shaker leaves the camera still
    EXPECT_EQ(cam.shakeOffset, Vec3::Zero());
}

TEST(Particles, BurstFlyFallAndDieWithinTheirLifetime) {
    Scene scene;
    auto& g = scene.CreateObject("burst");
    g.localPosition = {1, 2, 0};
    auto& b = g.AddComponent<ParticleBurst>();  // plays on enable
    EXPECT_EQ(b.AliveCount(), 18);
    // Particles are held in world space: they start at the object's position, not at zero.
    for (auto& p : b.particles()) EXPECT_EQ(p.position, Vec2(1, 2));

    float spread = 0, sumY = 0;
    for (int i = 0; i < 12; ++i) scene.Frame(kStep);  // 0.2 s
    ASSERT_EQ(b.AliveCount(), 18);                    // nobody dies before 70 % of the lifetime
    for (auto& p : b.particles()) {
        spread = std::max(spread, std::hypot(p.position.x - 1, p.position.y - 2));
        sumY += p.velocity.y;
    }
    EXPECT_GT(spread, 0.3f);
    // Speed 3 for 0.2 s gives 0.6 and gravity of 6 adds 0.12, so no particle may be further than
    // 0.72 from the start, give or take rounding.
    EXPECT_LE(spread, 3 * 0.2f + 0.5f * 6 * 0.2f * 0.2f + 1e-3f);  // full speed plus the fall
    // Only the average is tested: in 0.2 s gravity takes 1.2 off the upward speed, so a particle
    // sent straight up at 3 is still rising.
    EXPECT_LT(sumY / 18, 0);                                       // gravity pulls them down on average

    // Starts at 12 for the frames already run, so the total measures the whole life of the burst:
    // between 0.42 s and 0.6 s, plus one step.
    int frames = 12;
    while (b.AliveCount() > 0 && frames < 100) scene.Frame(kStep), ++frames;
    EXPECT_EQ(b.AliveCount(), 0);
    EXPECT_LE(frames * kStep, 0.6f + kStep);
    EXPECT_GT(frames * kStep, 0.6f * 0.7f);

    // The count is read when Emit runs, and the old burst is gone by now, so all five are new.
    b.count = 5;
    b.Emit();
    EXPECT_EQ(b.AliveCount(), 5);
}

TEST(Particles, SameSeedSameBurst) {
    auto run = [] {
        Random::Seed(42);
        Scene scene;
        auto& b = scene.CreateObject("b").AddComponent<ParticleBurst>();
        for (int i = 0; i < 10; ++i) scene.Frame(kStep);
        return b.particles().front().position;
    };
    Vec2 a = run(), b = run();
    EXPECT_EQ(a, b);
}

TEST(Particles, NoPlayOnEnableWaitsForEmit) {
    Scene scene;
    // Loading holds back the enable until EndLoad, which leaves time to clear playOnEnable; added
    // outside a load, the burst would already have played.
    scene.BeginLoad();
    auto& b = scene.CreateObject("b").AddComponent<ParticleBurst>();
    b.playOnEnable = false;
    scene.EndLoad();
    EXPECT_EQ(b.AliveCount(), 0);
    b.Emit();
    EXPECT_EQ(b.AliveCount(), 18);
    b.gameObject().SetActive(false);
    EXPECT_EQ(b.AliveCount(), 0);
}

TEST(Camera, MainPrefersTheTaggedCamera) {
    Scene scene;
    auto& first = scene.CreateObject("first").AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(scene), &first);
    auto& tagged = scene.CreateObject("tagged");
    tagged.tag = "MainCamera";
    auto& main = tagged.AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(scene), &main);
    tagged.SetActive(false);
    EXPECT_EQ(Camera::Main(scene), &first);
}

TEST(Camera, SpriteVisibility) {
    Scene scene;
    auto& cam = scene.CreateObject("cam");
    cam.tag = "MainCamera";
    cam.AddComponent<Camera>();  // sees x in ±2.8125, y in ±5
    auto& g = scene.CreateObject("s");
    auto& sr = g.AddComponent<SpriteRenderer>();
    EXPECT_FALSE(sr.IsVisible());  // nothing to show
    SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 100, 20, 32, SDL_PIXELFORMAT_RGBA32);
    sr.sprite = Sprites::FromSurface("bar", pic);  // 1 × 0.2 world units

    struct Case {
        Vec3 position;
        float rotation;
        Vec3 camera;
        bool visible;
    } cases[] = {
        {{0, 0, 0}, 0, {0, 0, -10}, true},      {{3.2f, 0, 0}, 0, {0, 0, -10}, true},  // left edge at 2.7 still inside
        {{3.4f, 0, 0}, 0, {0, 0, -10}, false},                                         // left edge at 2.9
        {{3.4f, 0, 0}, 0, {1, 0, -10}, true},                                          // the camera moved over
        {{0, 5.15f, 0}, 0, {0, 0, -10}, false},                                        // bottom edge at 5.05
        {{0, 5.15f, 0}, 90, {0, 0, -10}, true},  // upright it reaches down to 4.65
    };
    for (const Case& c : cases) {
        // All three values are set for each case, so none leans on the one before, and no frame
        // runs in between: IsVisible has to answer from the transforms as they are now.
        g.localPosition = c.position;
        g.localEuler.z = c.rotation;
        cam.localPosition = c.camera;
        EXPECT_EQ(sr.IsVisible(), c.visible) << c.position.x << "," << c.position.y << " rot " << c.rotation;
    }
    // Back in the middle of the view, so only being disabled can hide it.
    g.localPosition = {};
    sr.SetEnabled(false);
    EXPECT_FALSE(sr.IsVisible());
}

}  // namespace
