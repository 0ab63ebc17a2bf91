// Cost of one frame of physics in a scene shaped like a busy level: a few motor-driven wheels
// with hinged fruit, some falling halves and a fast knife swept every step. Beside it, the same
// world built and stepped with Box2D alone, so one run shows what our physics layer adds.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene.h"
#include "engine/physics/physics.h"

using namespace zest;

namespace {

// Halves fall from here and are dropped again every kDropFrames frames, as cut fruit leaves the
// screen and new halves come: the cost of a frame stays the same however long a run lasts (halves
// falling for ever grow ever larger swept boxes in the broad phase), so both sides, which run
// different numbers of frames, step the same world.
constexpr int kDropFrames = 120;
Vec2 HalfStart(int h) { return {float(h % 10) - 5, float(h / 10) + 12}; }

// The state both sides time: every body awake (halves falling, wheels driven, the knife in
// flight) and at least one turning body per wheel. Empty when reached, else what is missing.
std::string WhyNotBusy(const b2World& world, int wheels, int bodies) {
    int awake = 0, turning = 0, dynamic = 0;
    for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        if (b->GetType() != b2_dynamicBody) continue;
        ++dynamic;
        awake += b->IsAwake() ? 1 : 0;
        turning += std::abs(b->GetAngularVelocity()) > 0.5f ? 1 : 0;
    }
    if (dynamic != bodies)
        return "the world holds " + std::to_string(dynamic) + " bodies, not " + std::to_string(bodies);
    if (awake != bodies) return std::to_string(bodies - awake) + " bodies are asleep";
    if (turning < wheels) return "the wheels are not turning";
    return {};
}

std::vector<GameObject*> BuildLevel(Scene& scene, int wheels, int fruitPerWheel, int halves) {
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
    std::vector<GameObject*> made;
    for (int h = 0; h < halves; ++h) {
        GameObject& half = scene.CreateObject("Half");
        made.push_back(&half);
        half.SetPosition({HalfStart(h).x, HalfStart(h).y, 0});
        half.layer = 8;
        half.AddComponent<Rigidbody2D>();
        half.AddComponent<BoxCollider2D>().size = {0.4f, 0.3f};
    }
    return made;
}

void BM_PhysicsFrame(benchmark::State& state) {
    Scene scene;
    auto& physics = scene.System<PhysicsSystem>();
    physics.IgnoreLayerCollision(8, 8);
    physics.IgnoreLayerCollision(8, 0);
    const std::vector<GameObject*> halves = BuildLevel(scene, int(state.range(0)), 6, int(state.range(1)));
    GameObject& knife = scene.CreateObject("Knife");
    auto& rb = knife.AddComponent<Rigidbody2D>();
    rb.gravityScale = 0;
    rb.bullet = true;
    auto& box = knife.AddComponent<BoxCollider2D>();
    box.size = {0.25f, 1.4f};
    box.isTrigger = true;
    long long frames = 0;
    auto frame = [&] {
        if (frames % 30 == 0) {  // a new throw every half second
            knife.SetPosition({0, -4, 0});
            rb.SetVelocity({0, 35});
        }
        if (frames % kDropFrames == 0)
            for (size_t h = 0; h < halves.size(); ++h) {
                Vec2 at = HalfStart(int(h));
                halves[h]->SetPosition({at.x, at.y, 0});
                halves[h]->SetRotation(0);
                auto* half = halves[h]->GetComponent<Rigidbody2D>();
                half->SetVelocity({});
                half->SetAngularVelocity(0);
            }
        scene.Frame(1 / 60.f);
        ++frames;
    };
    for (int i = 0; i < 20; ++i) frame();  // the wheels spin up, the halves start falling
    const int wheels = int(state.range(0));
    if (std::string why = WhyNotBusy(physics.world(), wheels, wheels * 7 + int(state.range(1)) + 1); !why.empty())
        return state.SkipWithError(why.c_str());
    for (auto _ : state) frame();
    int awake = 0;
    for (b2Body* b = physics.world().GetBodyList(); b; b = b->GetNext()) awake += b->IsAwake() ? 1 : 0;
    state.counters["awake"] = awake;
    state.counters["contacts"] = physics.world().GetContactCount();
    state.counters["bodies"] = physics.bodyCount();
    state.counters["steps/frame"] = double(physics.stepCount()) / double(frames);
}

// What a game on bare Box2D has to do beside the step: hear the sensor contacts begin (a
// trigger is why the knife has a sensor) and read the moving bodies' poses to draw them.
struct SensorBegins : b2ContactListener {
    std::vector<std::pair<b2Fixture*, b2Fixture*>> begun;
    void BeginContact(b2Contact* c) override {
        if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor())
            begun.emplace_back(c->GetFixtureA(), c->GetFixtureB());
    }
};

// The world of BM_PhysicsFrame in bare Box2D: the same bodies, shapes, joints, motors, masses,
// damping and layer rule, stepped at the same fixed rate from 1/60 s frames.
void BM_BareBox2DFrame(benchmark::State& state) {
    const int wheels = int(state.range(0)), fruitPerWheel = 6, halves = int(state.range(1));
    auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
    SensorBegins contacts;
    world->SetContactListener(&contacts);
    b2BodyDef groundDef;
    b2Body* ground = world->CreateBody(&groundDef);
    constexpr float kDegToRad = 3.14159265f / 180.f;
    constexpr uint16 kLayer0 = 1, kHalves = 2;  // halves touch neither each other nor layer 0
    auto body = [&](b2Vec2 at, bool bullet, float gravityScale) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = at;
        def.bullet = bullet;
        def.gravityScale = gravityScale;
        def.angularDamping = 0.05f;
        return world->CreateBody(&def);
    };
    auto fixture = [&](b2Body* b, const b2Shape& shape, bool sensor, uint16 category) {
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.density = 1;
        fd.friction = 0.4f;
        fd.isSensor = sensor;
        fd.filter.categoryBits = category;
        fd.filter.maskBits = category == kHalves ? uint16(0xFFFF & ~(kLayer0 | kHalves)) : 0xFFFF;
        b->CreateFixture(&fd);
        // Mass 1 kg whatever the shape, as the layer sets it.
        b2MassData md;
        b->GetMassData(&md);
        md.I *= 1.f / md.mass;
        md.mass = 1;
        b->SetMassData(&md);
    };
    auto hinge = [&](b2Body* a, b2Body* b, b2Vec2 anchor, bool motor, float speedDeg) {
        b2RevoluteJointDef def;
        def.Initialize(a, b, anchor);
        def.enableMotor = motor;
        def.motorSpeed = speedDeg * kDegToRad;
        def.maxMotorTorque = 1000;
        world->CreateJoint(&def);
    };
    for (int w = 0; w < wheels; ++w) {
        b2Vec2 at(float(w % 3) * 3 - 3, float(w / 3) * 3 + 2);
        b2Body* wheel = body(at, false, 1);
        b2CircleShape rim;
        rim.m_radius = 1;
        fixture(wheel, rim, false, kLayer0);
        hinge(ground, wheel, at, true, w % 2 ? 120.f : -90.f);
        for (int f = 0; f < fruitPerWheel; ++f) {
            float angle = 2 * 3.14159265f * float(f) / float(fruitPerWheel);
            b2Vec2 fat = at + b2Vec2(1.4f * std::cos(angle), 1.4f * std::sin(angle));
            b2Body* fruit = body(fat, false, 1);
            b2CircleShape skin;
            skin.m_radius = 0.4f;
            fixture(fruit, skin, true, kLayer0);
            hinge(wheel, fruit, fat, false, 0);
        }
    }
    std::vector<b2Body*> dropped;
    for (int h = 0; h < halves; ++h) {
        b2Body* half = body(b2Vec2(HalfStart(h).x, HalfStart(h).y), false, 1);
        dropped.push_back(half);
        b2PolygonShape box;
        box.SetAsBox(0.2f, 0.15f);
        fixture(half, box, false, kHalves);
    }
    b2Body* knife = body(b2Vec2(0, -4), true, 0);
    b2PolygonShape blade;
    blade.SetAsBox(0.125f, 0.7f);
    fixture(knife, blade, true, kLayer0);

    std::vector<b2Transform> poses;
    double accumulator = 0;
    long long frames = 0, steps = 0, begun = 0;
    auto frame = [&] {
        if (frames % 30 == 0) {
            knife->SetTransform(b2Vec2(0, -4), 0);
            knife->SetLinearVelocity(b2Vec2(0, 35));
            knife->SetAwake(true);
        }
        if (frames % kDropFrames == 0)
            for (size_t h = 0; h < dropped.size(); ++h) {
                dropped[h]->SetTransform(b2Vec2(HalfStart(int(h)).x, HalfStart(int(h)).y), 0);
                dropped[h]->SetLinearVelocity(b2Vec2_zero);
                dropped[h]->SetAngularVelocity(0);
                dropped[h]->SetAwake(true);
            }
        accumulator += 1 / 60.0;
        while (accumulator + 1e-6 >= 0.02) {
            accumulator -= 0.02;
            world->Step(0.02f, 8, 3);
            ++steps;
            poses.clear();
            for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
                if (b->GetType() != b2_staticBody && b->IsAwake()) poses.push_back(b->GetTransform());
            benchmark::DoNotOptimize(poses.data());
            begun += static_cast<long long>(contacts.begun.size());
            contacts.begun.clear();
        }
        ++frames;
    };
    for (int i = 0; i < 20; ++i) frame();  // the same start as the layer's side
    if (std::string why = WhyNotBusy(*world, wheels, wheels * (1 + fruitPerWheel) + halves + 1); !why.empty())
        return state.SkipWithError(why.c_str());
    for (auto _ : state) frame();
    world->SetContactListener(nullptr);
    int awake = 0;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) awake += b->IsAwake() ? 1 : 0;
    state.counters["awake"] = awake;
    state.counters["contacts"] = world->GetContactCount();
    state.counters["bodies"] = double(world->GetBodyCount() - 1);
    state.counters["steps/frame"] = double(steps) / double(frames);
    state.counters["sensor begins"] = double(begun);
}
// Each world on both sides one right after the other: on a shared machine the load drifts, and
// the two figures of a pair are compared.
BENCHMARK(BM_PhysicsFrame)->Args({3, 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBox2DFrame)->Args({3, 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsFrame)->Args({6, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBox2DFrame)->Args({6, 60})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
