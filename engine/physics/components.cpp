// The component side of physics: fields and queued requests. The Box2D work happens in the
// system (physics_system.cpp), at safe points between steps.
#include <box2d/box2d.h>

#include <cmath>

#include "engine/physics/physics.h"

namespace zest {

namespace {
// A component's own disable hook runs for three reasons; only a deactivated object keeps its body.
bool KeepsBodyWhileInactive(const Component& c) {
    // False when the component itself is switched off or its object is destroyed, so OnDisable
    // then releases the body instead of suspending it.
    return c.enabled() && !c.gameObject().activeInHierarchy() && !c.gameObject().destroyed();
}
}  // namespace

// ---------------------------------------------------------------- Rigidbody2D

void Rigidbody2D::Awake() {
    // Registering only lists the component; the body is made in a later Sync, once the object is
    // active.
    rt_.system = &scene().System<PhysicsSystem>();
    rt_.system->Register(*this);
}

void Rigidbody2D::OnDisable() {
    // The pointer is null until Awake has run, and again once the system's destructor has cleared
    // it.
    if (!rt_.system) return;
    if (KeepsBodyWhileInactive(*this))
        rt_.system->SuspendBody(*this);
    else
        rt_.system->ReleaseBody(*this);
}

void Rigidbody2D::OnDestroy() {
    // Also frees a body that OnDisable had only suspended; with no body left, ReleaseBody returns
    // at once.
    if (rt_.system) rt_.system->ReleaseBody(*this);
}

Vec2 Rigidbody2D::velocity() const {
    Vec2 v;
    // A queued velocity replaces the body's own, and queued impulses add to it: SetVelocity({2,
    // 0}), then an impulse of {3, 0} at mass 2, reads 3.5 along x. Queued forces do not show until
    // a step has run.
    if (rt_.pendingVelocity) {
        v = *rt_.pendingVelocity;
    } else if (rt_.body) {
        b2Vec2 b = rt_.body->GetLinearVelocity();
        v = {b.x, b.y};
    }
    // Queued impulses already count: to the game an impulse is immediate.
    if (bodyType == BodyType::Dynamic && mass > 0) v = v + rt_.pendingImpulse * (1.f / mass);
    return v;
}

void Rigidbody2D::SetVelocity(Vec2 v) {
    rt_.pendingVelocity = v;
    // ApplyPending sets the velocity first and adds impulses after it, so an impulse queued before
    // this call would otherwise still be added on top.
    rt_.pendingImpulse = {};
    rt_.anyPending = true;
}

float Rigidbody2D::angularVelocity() const {
    float w = 0;
    if (rt_.pendingAngularVelocity)
        w = *rt_.pendingAngularVelocity;
    else if (rt_.body)
        w = rt_.body->GetAngularVelocity();
    // The inertia comes from the Box2D body, so an impulse queued before that exists is not in the
    // reading yet.
    if (rt_.pendingAngularImpulse != 0 && rt_.body && rt_.body->GetInertia() > 0)
        w += rt_.pendingAngularImpulse / rt_.body->GetInertia();
    return w * kRadToDeg;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
    // Kept in radians, because ApplyPending hands it to Box2D unconverted.
    rt_.pendingAngularVelocity = degreesPerSecond * kDegToRad;
    rt_.pendingAngularImpulse = 0;
    rt_.anyPending = true;
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode mode) {
    rt_.anyPending = true;
    if (mode == ForceMode::Force)
        rt_.pendingForce = rt_.pendingForce + force;
    else
        rt_.pendingImpulse = rt_.pendingImpulse + force;
}

void Rigidbody2D::AddTorque(float torque, ForceMode mode) {
    rt_.anyPending = true;
    if (mode == ForceMode::Force)
        rt_.pendingTorque += torque;
    else
        rt_.pendingAngularImpulse += torque;
}

void Rigidbody2D::WakeUp() {
    if (rt_.body) rt_.body->SetAwake(true);
}

// ---------------------------------------------------------------- colliders

void Collider2D::Awake() {
    rt_.system = &scene().System<PhysicsSystem>();
    rt_.system->Register(*this);
}

void Collider2D::OnDisable() {
    // Unlike a rigidbody, a collider keeps nothing while inactive: its fixture and any static body
    // of its own go, and SyncCollider builds them anew.
    if (rt_.system) rt_.system->ReleaseFixture(*this);
}

void Collider2D::OnDestroy() {
    if (rt_.system) rt_.system->ReleaseFixture(*this);
}

bool Collider2D::OverlapPoint(Vec2 world) const {
    // Tests the fixture as last synced, so a move or resize made since then is not seen yet.
    return rt_.fixture && rt_.fixture->TestPoint(b2Vec2(world.x, world.y));
}

ColliderShape BoxCollider2D::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Polygon;
    float hx = size.x * 0.5f, hy = size.y * 0.5f;
    // Counter-clockwise from the lower left; ShapeIs compares corner by corner and relies on this
    // order. Size {2, 1} with offset {0.5, 0} spans x -0.5 to 1.5.
    s.points = {offset + Vec2{-hx, -hy}, offset + Vec2{hx, -hy}, offset + Vec2{hx, hy}, offset + Vec2{-hx, hy}};
    return s;
}

namespace {
bool IsPolygon(const ColliderShape& s, size_t points) {
    return s.kind == ColliderShape::Kind::Polygon && s.center == Vec2{} && s.radius == 0 && s.points.size() == points;
}
}  // namespace

void BoxCollider2D::ShapeBuilt() {
    const bool finite =
        std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(size.x) && std::isfinite(size.y);
    builtFrom_ = finite ? std::optional<Fields>(Fields{offset, size}) : std::nullopt;
}

bool BoxCollider2D::ShapeIs(const ColliderShape& built) const {
    // Equal fields settle it without computing corners. A false result makes SyncCollider release
    // the fixture and build another.
    if (const auto& from = builtFrom_.get(); from && from->offset == offset && from->size == size) return true;
    if (!IsPolygon(built, 4)) return false;
    float hx = size.x * 0.5f, hy = size.y * 0.5f;
    const auto& p = built.points;
    return p[0] == offset + Vec2{-hx, -hy} && p[1] == offset + Vec2{hx, -hy} && p[2] == offset + Vec2{hx, hy} &&
           p[3] == offset + Vec2{-hx, hy};
}

ColliderShape CircleCollider2D::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Circle;
    s.center = offset;
    s.radius = radius;
    return s;
}

bool CircleCollider2D::ShapeIs(const ColliderShape& built) const {
    return built.kind == ColliderShape::Kind::Circle && built.center == offset && built.radius == radius &&
           built.points.empty();
}

bool PolygonCollider2D::ShapeIs(const ColliderShape& built) const {
    // The count is checked first, which keeps the indexing below in range.
    if (!IsPolygon(built, points.size())) return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (!(built.points[i] == points[i] + offset)) return false;
    return true;
}

ColliderShape PolygonCollider2D::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Polygon;
    s.points.reserve(points.size());
    // Points pass through unchecked; SyncCollider tests their count and takes the hull.
    for (Vec2 p : points) s.points.push_back(p + offset);
    return s;
}

// ---------------------------------------------------------------- HingeJoint2D

void HingeJoint2D::Awake() {
    rt_.system = &scene().System<PhysicsSystem>();
    rt_.system->Register(*this);
}

void HingeJoint2D::OnDisable() {
    if (rt_.system) rt_.system->ReleaseJoint(*this);
}

void HingeJoint2D::OnDestroy() {
    if (rt_.system) rt_.system->ReleaseJoint(*this);
}

void HingeJoint2D::SetMotor(JointMotor2D m) {
    motor_ = m;
    // With no joint yet the value just waits in motor_, which SyncJoint reads when it makes one.
    if (rt_.system && rt_.joint) rt_.system->ApplyMotor(*this);
}

void HingeJoint2D::SetConnectedBody(Rigidbody2D* body) {
    connectedBody = body;
    if (rt_.system && rt_.joint) rt_.system->ReleaseJoint(*this);
}

float HingeJoint2D::jointSpeed() const {
    if (!rt_.joint) return 0;
    // SyncJoint makes only revolute joints, which is what this cast relies on.
    return static_cast<b2RevoluteJoint*>(rt_.joint)->GetJointSpeed() * kRadToDeg;
}

}  // namespace zest
