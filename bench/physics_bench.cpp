// Cost of one frame of physics in a scene shaped like a busy level: a few motor-driven wheels
// with hinged fruit, some falling halves and a fast knife swept every step.
#include <benchmark/benchmark.h>

#include "engine/core/scene.h"
#include "engine/physics/physics.h"

using namespace zest;

namespace {

void BuildLevel(Scene& scene, int wheels, int fruitPerWheel, int halves) {
    for (int w = 0; w < wheels; ++w) {
        GameObject& wheel = scene.CreateObject("Wheel");
        wheel.SetPosition({float(w % 3) * 3 - 3, float(w / 3) * 3 + 2, 0});
        auto& wrb = wheel.AddComponent<Rigidbody2D>();
        wheel.AddComponent<CircleCollider2D>().radius = 1;
        auto& axle = wheel.AddComponent<HingeJoint2D>();
        axle.useMotor = true;
        axle.SetMotor({w % 2 ? 120.f : -90.f, 1000});
        for (int f = 0; f < fruitPerWheel; ++f) {
            GameObject& fruit = scene.CreateObject("Fruit", &wheel);
            Vec2 at = Rotate({1.4f, 0}, 360.f * float(f) / float(fruitPerWheel));
            fruit.SetPosition({wheel.Position().x + at.x, wheel.Position().y + at.y, 0});
            fruit.AddComponent<Rigidbody2D>();
            auto& c = fruit.AddComponent<CircleCollider2D>();
            c.radius = 0.4f;
            c.isTrigger = true;
            fruit.AddComponent<HingeJoint2D>().connectedBody = &wrb;
        }
    }
    for (int h = 0; h < halves; ++h) {
        GameObject& half = scene.CreateObject("Half");
        half.SetPosition({float(h % 10) - 5, float(h / 10) + 12, 0});
        half.layer = 8;
        half.AddComponent<Rigidbody2D>();
        half.AddComponent<BoxCollider2D>().size = {0.4f, 0.3f};
    }
}

void BM_PhysicsFrame(benchmark::State& state) {
    Scene scene;
    auto& physics = scene.System<PhysicsSystem>();
    physics.IgnoreLayerCollision(8, 8);
    physics.IgnoreLayerCollision(8, 0);
    BuildLevel(scene, int(state.range(0)), 6, int(state.range(1)));
    GameObject& knife = scene.CreateObject("Knife");
    auto& rb = knife.AddComponent<Rigidbody2D>();
    rb.gravityScale = 0;
    rb.bullet = true;
    auto& box = knife.AddComponent<BoxCollider2D>();
    box.size = {0.25f, 1.4f};
    box.isTrigger = true;
    long long frames = 0;
    for (auto _ : state) {
        if (frames % 30 == 0) {  // a new throw every half second
            knife.SetPosition({0, -4, 0});
            rb.SetVelocity({0, 35});
        }
        scene.Frame(1 / 60.f);
        ++frames;
    }
    state.counters["bodies"] = physics.bodyCount();
    state.counters["steps/frame"] = double(physics.stepCount()) / double(frames);
}
BENCHMARK(BM_PhysicsFrame)->Args({3, 20})->Args({6, 60})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
