#pragma once
// 2D physics as scene components, with Box2D 2.4 inside.
//
//   PhysicsSystem   one b2World per scene (scene.System<PhysicsSystem>()), stepped in fixed steps of
//                   scene.time.fixedDeltaTime from the frame's FixedUpdate phase.
//   Rigidbody2D     a body on its object: static, kinematic or dynamic.
//   Collider2D      BoxCollider2D, CircleCollider2D, PolygonCollider2D; isTrigger makes a sensor.
//                   A collider without a Rigidbody2D on its own object joins the nearest ancestor's
//                   body (compound shapes), else it gets a static body of its own.
//   HingeJoint2D    a revolute joint from this object's body to another body or to the world.
//
// Box2D objects are made lazily: in the first fixed update after the component was created while
// its object is active. A disabled or destroyed component, or a removed object, gives its Box2D
// objects back at once; an inactive object keeps its body, disabled, until it is active again.
//
// One fixed step:
//   sync   create what is missing, apply fields (type, drag, layer, trigger flag...), teleport
//          bodies whose objects code moved since the last write-back, apply queued forces;
//   step   b2World::Step; begin-contacts that involve a sensor are queued (Box2D forbids
//          changing the world inside its callbacks);
//   after  dynamic and kinematic bodies write their pose to their objects (parents first, z kept),
//          fast bodies are swept for sensor contacts Box2D's continuous collision does not see,
//          then the queued contacts go to both objects: every enabled component of each gets
//          OnTriggerEnter2D(other), in the order the contacts began.
//
// Units: metres = world units, kilograms, seconds. Angles on the component API are degrees
// (counter-clockwise positive, as on screen with y up); Box2D's radians stay inside.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/scene.h"

class b2Body;
class b2Fixture;
class b2Joint;
class b2World;

namespace zest {

constexpr int kPhysicsLayerCount = 32;
constexpr uint32_t kAllLayers = 0xffffffffu;

class Rigidbody2D;
class Collider2D;
class HingeJoint2D;

enum class BodyType { Static, Kinematic, Dynamic };
// Force: accumulated and applied over the next fixed step only (F·dt/m of velocity for a force F).
// Impulse: a change of momentum applied at once (J/m of velocity).
enum class ForceMode { Force, Impulse };

struct RaycastHit2D {
    Collider2D* collider = nullptr;  // valid until objects are removed at the end of the frame
    GameObject* object = nullptr;    // the collider's object
    Vec2 point;
    Vec2 normal;
    float distance = 0;
    explicit operator bool() const { return collider != nullptr; }
};

class PhysicsSystem : public SceneSystem {
public:
    explicit PhysicsSystem(Scene& scene);
    ~PhysicsSystem() override;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    void FixedUpdate(Scene&) override;
    void ObjectRemoved(Scene&, GameObject&) override;

    Vec2 gravity() const;
    void SetGravity(Vec2 g);

    // Collision matrix over the 32 object layers; symmetric, everything collides by default.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;

    // The closest collider along the ray whose object's layer is in layerMask; sensors count
    // unless queriesHitTriggers is off. Sees what the last fixed update built.
    RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = std::numeric_limits<float>::infinity(),
                         uint32_t layerMask = kAllLayers) const;

    bool queriesHitTriggers = true;
    int maxStepsPerFrame = 5;        // a long frame does at most this many steps; the rest is dropped
    bool continuousTriggers = true;  // the swept sensor check for fast bodies

    long long stepCount() const { return steps_; }
    int bodyCount() const;  // Box2D bodies alive, the world's own anchor body excluded
    int jointCount() const;
    b2World& world();  // for engine diagnostics; game code uses the components

    // Used by the components.
    void Register(Rigidbody2D& rb);
    void Register(Collider2D& c);
    void Register(HingeJoint2D& j);
    void ReleaseBody(Rigidbody2D& rb);
    void SuspendBody(Rigidbody2D& rb);
    void ReleaseFixture(Collider2D& c);
    void ReleaseJoint(HingeJoint2D& j);
    void ApplyMotor(HingeJoint2D& j);
    bool MotorAsApplied(const HingeJoint2D& j) const;

private:
    struct Internals;
    void Sync(bool beforeStep);
    void SyncBody(Rigidbody2D& rb);
    void SyncCollider(Collider2D& c);
    void SyncJoint(HingeJoint2D& j);
    void ApplyMass(Rigidbody2D& rb);
    void ApplyPending(Rigidbody2D& rb);
    void Step(float dt, double stepStart);
    void WriteBack();
    void SweepFastBodies();
    void DropSeparatedSweptTouches();
    void Deliver();
    void RefilterAll();

    Scene& scene_;
    std::unique_ptr<Internals> in_;
    uint32_t ignore_[kPhysicsLayerCount] = {};
    double accumulator_ = 0;
    long long steps_ = 0;
};

class Rigidbody2D : public ComponentOf<Rigidbody2D> {
public:
    using BodyType = zest::BodyType;
    using ForceMode = zest::ForceMode;

    BodyType bodyType = BodyType::Dynamic;  // may change at run time
    float mass = 1;                         // kg, the whole body (compound shapes included)
    float linearDrag = 0;                   // Box2D linear damping, 1/s
    float angularDrag = 0.05f;              // Box2D angular damping, 1/s
    float gravityScale = 1;
    bool freezeRotation = false;
    bool bullet = false;  // continuous collision against solids, and the swept sensor check

    Vec2 velocity() const;
    void SetVelocity(Vec2 v);
    float angularVelocity() const;  // degrees per second, counter-clockwise positive
    void SetAngularVelocity(float degreesPerSecond);
    void AddForce(Vec2 force, ForceMode mode = ForceMode::Force);  // newtons, or N·s for Impulse
    // The forces given since the last step took hold at this moment of scene time (game
    // clock), not at the next step: a push given between two steps (a tap read a frame later)
    // leaves that step with the body where it would be had it flown free from that moment.
    // Free flight under gravity carries it the difference (drag is left out over so short a time).
    void StartMotionAt(double sceneTime) {
        rt_.pendingStart = sceneTime;
        rt_.anyPending = true;
    }
    // Box2D's torque units: N·m (kg·m²/s²) for Force, kg·m²/s for Impulse; the spin it gives
    // depends on the body's rotational inertia, which scales with mass.
    void AddTorque(float torque, ForceMode mode = ForceMode::Force);
    void WakeUp();

    bool hasBody() const { return rt_.body != nullptr; }
    b2Body* body() const { return rt_.body; }

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class PhysicsSystem;
    struct Runtime {
        Runtime() = default;
        Runtime(const Runtime&) {}  // a clone gets its own body
        Runtime& operator=(const Runtime&) { return *this; }
        PhysicsSystem* system = nullptr;
        b2Body* body = nullptr;
        Vec2 lastPosition;
        float lastRotation = 0;
        BodyType appliedType = BodyType::Dynamic;
        bool appliedFreeze = false;
        float appliedMass = 0;
        bool massDirty = true;
        std::optional<Vec2> pendingVelocity;
        std::optional<float> pendingAngularVelocity;  // rad/s
        Vec2 pendingImpulse, pendingForce;
        float pendingAngularImpulse = 0, pendingTorque = 0;
        std::optional<double> pendingStart;
        bool anyPending = false;  // some request above waits for the next step
    };
    Runtime rt_;
};

// What a collider looks like in its own object's local space (before the object's scale).
struct ColliderShape {
    enum class Kind { None, Circle, Polygon } kind = Kind::None;
    Vec2 center;               // circle
    float radius = 0;          // circle
    std::vector<Vec2> points;  // polygon, any winding
    bool operator==(const ColliderShape&) const = default;
};

class Collider2D : public Component {
public:
    bool isTrigger = false;  // a sensor: reports contacts, collides with nothing; may change at run time
    Vec2 offset;             // in this object's local space

    // The body this collider is part of (nullptr while it has no fixture or sits on its own static body).
    Rigidbody2D* attachedRigidbody() const { return rt_.attached.get(); }
    bool hasFixture() const { return rt_.fixture != nullptr; }
    bool OverlapPoint(Vec2 world) const;

    virtual ColliderShape Shape() const = 0;

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Shape() == built, asked every fixed step; the shapes below answer without building a copy.
    virtual bool ShapeIs(const ColliderShape& built) const { return Shape() == built; }
    // Shape() was just built into a fixture (or found unusable).
    virtual void ShapeBuilt() {}

private:
    friend class PhysicsSystem;
    struct Runtime {
        Runtime() = default;
        Runtime(const Runtime&) {}
        Runtime& operator=(const Runtime&) { return *this; }
        PhysicsSystem* system = nullptr;
        b2Fixture* fixture = nullptr;
        b2Body* ownBody = nullptr;  // the static body of a collider with no Rigidbody2D above it
        Ref<Rigidbody2D> attached;
        // attached, as resolved in a structure epoch of the scene (the same while it lasts).
        Rigidbody2D* attachedSeen = nullptr;
        uint64_t attachedEpoch = ~uint64_t(0);
        void SetAttached(Rigidbody2D* rb) {
            attached = rb;
            attachedEpoch = ~uint64_t(0);
        }
        Rigidbody2D* Attached(uint64_t epoch) {
            if (attachedEpoch != epoch) attachedSeen = attached.get(), attachedEpoch = epoch;
            return attachedSeen;
        }
        Vec2 lastPosition;  // own body's last pose
        float lastRotation = 0;
        int layer = 0;  // what the contact filter sees
        ColliderShape built;
        bool buildFailed = false;
    };
    Runtime rt_;
};

class BoxCollider2D : public ComponentOf<BoxCollider2D, Collider2D> {
public:
    Vec2 size{1, 1};
    ColliderShape Shape() const override;

protected:
    bool ShapeIs(const ColliderShape& built) const override;
    void ShapeBuilt() override;

private:
    // The fields of the last built shape, kept while they were all finite: finite fields equal
    // to these make the same corners (no NaN can come of them), so the shape is unchanged.
    struct Fields {
        Vec2 offset, size;
    };
    FreshOnClone<std::optional<Fields>> builtFrom_;
};

class CircleCollider2D : public ComponentOf<CircleCollider2D, Collider2D> {
public:
    float radius = 0.5f;
    ColliderShape Shape() const override;

protected:
    bool ShapeIs(const ColliderShape& built) const override;
};

// A convex polygon of 3 to 8 points (Box2D's limit) in this object's local space; the hull of the
// points is used. Fewer points, more, or a shape with no area make no fixture (logged once).
class PolygonCollider2D : public ComponentOf<PolygonCollider2D, Collider2D> {
public:
    std::vector<Vec2> points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    ColliderShape Shape() const override;

protected:
    bool ShapeIs(const ColliderShape& built) const override;
};

struct JointMotor2D {
    float motorSpeed = 0;          // degrees per second, positive = counter-clockwise
    float maxMotorTorque = 10000;  // N·m
};

// Sits on the object of the body it moves (that object needs a Rigidbody2D). The joint turns this
// body relative to the connected one, so a positive motor speed spins this body counter-clockwise.
class HingeJoint2D : public ComponentOf<HingeJoint2D> {
public:
    Vec2 anchor;                     // local point on this object
    Ref<Rigidbody2D> connectedBody;  // empty = the world
    // Local point on the connected body's object (a world point when connected to the world).
    // Unset: wherever the anchor is when the joint is made.
    std::optional<Vec2> connectedAnchor;
    bool useMotor = false;
    bool enableCollision = false;  // between the two joined bodies

    JointMotor2D motor() const { return motor_; }
    void SetMotor(JointMotor2D m);
    // Re-makes the joint against the new body at the next fixed update.
    void SetConnectedBody(Rigidbody2D* body);
    float jointSpeed() const;  // degrees per second of this body relative to the connected one
    bool hasJoint() const { return rt_.joint != nullptr; }

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class PhysicsSystem;
    struct Runtime {
        Runtime() = default;
        Runtime(const Runtime&) {}
        Runtime& operator=(const Runtime&) { return *this; }
        PhysicsSystem* system = nullptr;
        b2Joint* joint = nullptr;
        ObjectTable::Id connectedUsed{};
        bool motorOn = false;  // what the joint's motor switch was last set to
        bool warned = false;
    };
    JointMotor2D motor_;
    Runtime rt_;
};

}  // namespace zest
