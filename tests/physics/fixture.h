#pragma once
// Small scenes for the physics tests: a scene with its physics system, helpers that make bodies,
// and a component that writes down every trigger call it gets.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/physics/physics.h"

namespace zest::test {

constexpr float kStep = 0.02f;
constexpr float kG = 9.81f;

// Records trigger calls as "self<-other" into a shared log.
struct TriggerLog : ComponentOf<TriggerLog> {
    std::vector<std::string>* log = nullptr;
    std::function<void(TriggerLog&, GameObject&)> onTrigger;
    int calls = 0;
    bool worldLockedDuringCall = false;
    void OnTriggerEnter2D(GameObject& other) override {
        ++calls;
        if (auto* p = scene().FindSystem<PhysicsSystem>()) worldLockedDuringCall |= p->world().IsLocked();
        if (log) log->push_back(gameObject().name + "<-" + other.name);
        if (onTrigger) onTrigger(*this, other);
    }
};

class PhysicsScene : public ::testing::Test {
protected:
    Scene scene;
    PhysicsSystem& physics = scene.System<PhysicsSystem>();
    std::vector<std::string> log;

    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene.Frame(1 / 60.f);
    }
    // Frames until exactly `steps` more fixed steps have run.
    void Steps(long long steps) {
        long long target = physics.stepCount() + steps;
        while (physics.stepCount() < target) scene.Frame(1 / 60.f);
        ASSERT_EQ(physics.stepCount(), target) << "a frame ran more steps than asked for";
    }

    GameObject& Object(const std::string& name, Vec2 pos, GameObject* parent = nullptr) {
        GameObject& o = scene.CreateObject(name, parent);
        o.SetPosition({pos.x, pos.y, 0});
        return o;
    }
    Rigidbody2D& Body(GameObject& o, BodyType type = BodyType::Dynamic, float gravityScale = 1) {
        auto& rb = o.AddComponent<Rigidbody2D>();
        rb.bodyType = type;
        rb.gravityScale = gravityScale;
        return rb;
    }
    CircleCollider2D& Circle(GameObject& o, float radius, bool trigger = false) {
        auto& c = o.AddComponent<CircleCollider2D>();
        c.radius = radius;
        c.isTrigger = trigger;
        return c;
    }
    BoxCollider2D& Box(GameObject& o, Vec2 size, bool trigger = false) {
        auto& c = o.AddComponent<BoxCollider2D>();
        c.size = size;
        c.isTrigger = trigger;
        return c;
    }
    TriggerLog& Listen(GameObject& o) {
        auto& t = o.AddComponent<TriggerLog>();
        t.log = &log;
        return t;
    }
    // A static floor whose top is at y = 0.
    GameObject& Ground(int layer = 0) {
        GameObject& g = Object("Ground", {0, -0.5f});
        g.layer = layer;
        Box(g, {40, 1});
        return g;
    }
};

}  // namespace zest::test
