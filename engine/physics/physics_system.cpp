// The physics system: owns the b2World, keeps Box2D in step with the components, and turns
// sensor contacts into trigger calls after each step.
#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/physics/physics.h"

namespace zest {

namespace {

// Box2D user data carries our generation-checked handles, so a stale fixture can never reach a
// freed component.
static_assert(sizeof(uintptr_t) >= 8, "handles are packed into Box2D's pointer-sized user data");
uintptr_t Pack(ObjectTable::Id id) { return (uintptr_t(id.index) << 32) | id.generation; }
ObjectTable::Id Unpack(uintptr_t p) { return {uint32_t(p >> 32), uint32_t(p & 0xffffffffu)}; }

Collider2D* ColliderOf(b2Fixture* f) {
    return f ? Ref<Collider2D>::FromRaw(Unpack(f->GetUserData().pointer)).get() : nullptr;
}
HingeJoint2D* HingeOf(b2Joint* j) {
    return j ? Ref<HingeJoint2D>::FromRaw(Unpack(j->GetUserData().pointer)).get() : nullptr;
}

b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }

// Our fixtures carry their collider's layer in Box2D's filter data (our contact filter replaces
// Box2D's, so nothing else reads it): the filter runs for every new pair in the broad phase and
// must not look its colliders up.
bool IsOurs(b2Fixture* f) { return f->GetUserData().pointer != 0; }
int LayerOf(const b2Fixture* f) { return f->GetFilterData().categoryBits; }
void SetLayer(b2Fixture* f, int layer) {
    b2Filter filter = f->GetFilterData();
    filter.categoryBits = uint16(layer);
    f->SetFilterData(filter);  // refilters the fixture's contacts
}

b2BodyType ToB2(BodyType t) {
    switch (t) {
        case BodyType::Static:
            return b2_staticBody;
        case BodyType::Kinematic:
            return b2_kinematicBody;
        case BodyType::Dynamic:
            break;
    }
    return b2_dynamicBody;
}

int ClampLayer(int layer) { return std::clamp(layer, 0, kPhysicsLayerCount - 1); }

// Most angles are in range already, and remainder leaves those as they are (180 included).
float WrapDegrees(float d) { return std::fabs(d) <= 180.f ? d : std::remainder(d, 360.f); }

// Code moved the object when its pose differs from what the body last wrote; the tolerance
// absorbs the round trip through the parents' transforms.
bool SamePose(Vec2 p, float r, Vec2 q, float s) {
    Vec2 d = p - q;
    return d.x * d.x + d.y * d.y < 1e-8f && std::fabs(WrapDegrees(r - s)) < 1e-3f;
}

int Depth(const GameObject& o) {
    int d = 0;
    for (const GameObject* p = o.parent(); p; p = p->parent()) ++d;
    return d;
}

using PairKey = std::pair<uintptr_t, uintptr_t>;
PairKey KeyOf(const Collider2D& a, const Collider2D& b) {
    uintptr_t x = Pack(a.Id()), y = Pack(b.Id());
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

double Cross(Vec2 o, Vec2 a, Vec2 b) { return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x); }

// Convex hull (monotone chain), counter-clockwise. Box2D would assert on a degenerate polygon, so
// we decide here whether there is a polygon at all.
std::vector<Vec2> ConvexHull(std::vector<Vec2> pts) {
    std::sort(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const float weld = 0.5f * b2_linearSlop;
    std::vector<Vec2> unique;
    for (Vec2 p : pts) {
        bool near = false;
        for (Vec2 q : unique)
            if ((p - q).x * (p - q).x + (p - q).y * (p - q).y < weld * weld) near = true;
        if (!near) unique.push_back(p);
    }
    if (unique.size() < 3) return {};
    std::vector<Vec2> hull(2 * unique.size());
    size_t k = 0;
    for (size_t i = 0; i < unique.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], unique[i]) <= 0) --k;
        hull[k++] = unique[i];
    }
    for (size_t i = unique.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], unique[i - 1]) <= 0) --k;
        hull[k++] = unique[i - 1];
    }
    hull.resize(k - 1);
    double area = 0;
    for (size_t i = 1; i + 1 < hull.size(); ++i) area += Cross(hull[0], hull[i], hull[i + 1]);
    if (hull.size() < 3 || area * 0.5 < 1e-6) return {};
    return hull;
}

}  // namespace

// ---------------------------------------------------------------- internals

struct PhysicsSystem::Internals : b2ContactListener, b2ContactFilter, b2DestructionListener {
    explicit Internals(PhysicsSystem& s) : sys(s) {}

    struct Touch {
        bool reported = false;  // Box2D says the pair touches
        bool swept = false;     // our swept check found it first
        Ref<Collider2D> a, b;
    };
    struct Delivery {
        Ref<Collider2D> ca, cb;
        Ref<GameObject> oa, ob;
    };
    struct PrevPose {
        b2Body* body;
        b2Vec2 center;
        float angle;
        b2Transform xf;
    };

    PhysicsSystem& sys;
    std::unique_ptr<b2World> world;
    b2Body* ground = nullptr;  // the world end of hinges with no connected body
    std::vector<Ref<Rigidbody2D>> bodies;
    std::vector<Ref<Collider2D>> colliders;
    std::vector<Ref<HingeJoint2D>> joints;
    std::map<PairKey, Touch> touching;  // sensor pairs in contact; a pair is delivered when it enters
    std::vector<Delivery> queued;
    std::vector<Delivery> delivering;       // the batch being delivered
    std::vector<Ref<Component>> receivers;  // the components one delivery goes to
    std::vector<PrevPose> prev;             // poses at the start of the step, in the world's body order
    // The same sorted by body, made the first time a step looks a body up.
    std::vector<const PrevPose*> prevByBody;
    bool prevSorted = false;
    int prevLookups = 0;  // made this step without the sorted list
    struct Launch {
        b2Body* body;
        double start;  // scene time its pushes took hold
    };
    std::vector<Launch> launches;  // bodies pushed before this step at a moment of their own
    // The last sync's lists with what is gone left out (see Sync).
    std::vector<Rigidbody2D*> liveBodies;
    std::vector<Collider2D*> liveColliders;
    std::vector<HingeJoint2D*> liveJoints;
    bool listsChanged = true;  // a component joined since the lists were made
    uint64_t listsEpoch = 0;   // the scene's structure epoch when they were made
    // Depth and body of the bodies written back, as listed and as sorted parents first: while
    // the list stays the same the sorted one is reused.
    std::vector<std::pair<int, Rigidbody2D*>> written, writeOrder, scratchWritten;
    // The bodies written back last step, and the structure epoch their depths were counted in.
    std::vector<Rigidbody2D*> moving, scratchMoving;
    uint64_t movingEpoch = 0;
    bool movingChanged = true;      // a body was made, removed, switched on or off, or retyped
    std::vector<b2Fixture*> found;  // reused by the swept check's queries
    struct Hit {
        float t;
        Collider2D* a;
        Collider2D* b;
    };
    std::vector<Hit> hits;      // the swept check's, in the order found
    uint32_t sensorLayers = 0;  // the layers some sensor is on, as of the last sync

    void Begin(Collider2D& a, Collider2D& b, bool fromBox2D) {
        auto [it, fresh] = touching.try_emplace(KeyOf(a, b));
        if (fromBox2D)
            it->second.reported = true;
        else
            it->second.swept = true;
        if (!fresh) return;
        it->second.a = &a;
        it->second.b = &b;
        queued.push_back({&a, &b, &a.gameObject(), &b.gameObject()});
    }

    void Forget(const Collider2D& c) {
        uintptr_t id = Pack(c.Id());
        for (auto it = touching.begin(); it != touching.end();)
            it = (it->first.first == id || it->first.second == id) ? touching.erase(it) : std::next(it);
    }

    const PrevPose* FindPrev(const b2Body* b) {
        // A step seldom asks more than a few times: those are looked for in a walk.
        if (!prevSorted && prevLookups < 4) {
            ++prevLookups;
            for (const PrevPose& p : prev)
                if (p.body == b) return &p;
            return nullptr;
        }
        auto byBody = [](const PrevPose* x, const PrevPose* y) { return std::less<const b2Body*>()(x->body, y->body); };
        if (!prevSorted) {
            prevByBody.clear();
            for (const PrevPose& p : prev) prevByBody.push_back(&p);
            std::sort(prevByBody.begin(), prevByBody.end(), byBody);
            prevSorted = true;
        }
        auto it = std::lower_bound(prevByBody.begin(), prevByBody.end(), b, [](const PrevPose* p, const b2Body* x) {
            return std::less<const b2Body*>()(p->body, x);
        });
        return it != prevByBody.end() && (*it)->body == b ? *it : nullptr;
    }

    // b2ContactListener: runs inside the step, so it only records.
    void BeginContact(b2Contact* contact) override {
        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        if (!fa->IsSensor() && !fb->IsSensor()) return;  // solid contacts just collide
        Collider2D* a = ColliderOf(fa);
        Collider2D* b = ColliderOf(fb);
        if (a && b) Begin(*a, *b, true);
    }
    void EndContact(b2Contact* contact) override {
        Collider2D* a = ColliderOf(contact->GetFixtureA());
        Collider2D* b = ColliderOf(contact->GetFixtureB());
        if (a && b) touching.erase(KeyOf(*a, *b));
    }

    // b2ContactFilter: the layer matrix. Box2D's 16 category bits cannot hold 32 layers.
    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
        if (!IsOurs(fa) || !IsOurs(fb)) return true;
        return ((sys.ignore_[LayerOf(fa)] >> LayerOf(fb)) & 1u) == 0;
    }

    // b2DestructionListener: a body going takes its fixtures and joints along; forget them.
    void SayGoodbye(b2Joint* joint) override {
        if (HingeJoint2D* h = HingeOf(joint); h && h->rt_.joint == joint) h->rt_.joint = nullptr;
    }
    void SayGoodbye(b2Fixture* fixture) override {
        if (Collider2D* c = ColliderOf(fixture); c && c->rt_.fixture == fixture) {
            Forget(*c);
            c->rt_.fixture = nullptr;
            c->rt_.SetAttached(nullptr);
        }
    }
};

// ---------------------------------------------------------------- system

PhysicsSystem::PhysicsSystem(Scene& scene) : scene_(scene), in_(std::make_unique<Internals>(*this)) {
    in_->world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
    in_->world->SetContactListener(in_.get());
    in_->world->SetContactFilter(in_.get());
    in_->world->SetDestructionListener(in_.get());
    b2BodyDef groundDef;
    in_->ground = in_->world->CreateBody(&groundDef);
}

PhysicsSystem::~PhysicsSystem() {
    // The scene removes its objects before its systems, so normally nothing is left; a component
    // that outlives us must not keep pointers into the freed world.
    for (auto& r : in_->bodies)
        if (Rigidbody2D* rb = r.get()) rb->rt_.body = nullptr, rb->rt_.system = nullptr;
    for (auto& r : in_->colliders)
        if (Collider2D* c = r.get()) c->rt_.fixture = nullptr, c->rt_.ownBody = nullptr, c->rt_.system = nullptr;
    for (auto& r : in_->joints)
        if (HingeJoint2D* j = r.get()) j->rt_.joint = nullptr, j->rt_.system = nullptr;
    in_->world->SetContactListener(nullptr);
    in_->world->SetDestructionListener(nullptr);
    in_->world->SetContactFilter(nullptr);
    in_->world.reset();
}

b2World& PhysicsSystem::world() { return *in_->world; }
int PhysicsSystem::bodyCount() const { return in_->world->GetBodyCount() - 1; }
int PhysicsSystem::jointCount() const { return in_->world->GetJointCount(); }

Vec2 PhysicsSystem::gravity() const {
    b2Vec2 g = in_->world->GetGravity();
    return {g.x, g.y};
}

void PhysicsSystem::SetGravity(Vec2 g) {
    in_->world->SetGravity(ToB2(g));
    for (b2Body* b = in_->world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

void PhysicsSystem::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || b < 0 || a >= kPhysicsLayerCount || b >= kPhysicsLayerCount) {
        Log::Warning("physics: no such layer pair " + std::to_string(a) + ", " + std::to_string(b));
        return;
    }
    if (ignore) {
        ignore_[a] |= 1u << b;
        ignore_[b] |= 1u << a;
    } else {
        ignore_[a] &= ~(1u << b);
        ignore_[b] &= ~(1u << a);
    }
    RefilterAll();
}

bool PhysicsSystem::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || b < 0 || a >= kPhysicsLayerCount || b >= kPhysicsLayerCount) return false;
    return (ignore_[a] >> b) & 1u;
}

void PhysicsSystem::RefilterAll() {
    for (auto& r : in_->colliders)
        if (Collider2D* c = r.get(); c && c->rt_.fixture) c->rt_.fixture->Refilter();
}

void PhysicsSystem::Register(Rigidbody2D& rb) {
    in_->bodies.emplace_back(&rb);
    in_->listsChanged = true;
}
void PhysicsSystem::Register(Collider2D& c) {
    in_->colliders.emplace_back(&c);
    in_->listsChanged = true;
}
void PhysicsSystem::Register(HingeJoint2D& j) {
    in_->joints.emplace_back(&j);
    in_->listsChanged = true;
}

// ---------------------------------------------------------------- giving Box2D objects back

void PhysicsSystem::ReleaseJoint(HingeJoint2D& j) {
    if (!j.rt_.joint) return;
    b2Joint* joint = j.rt_.joint;
    j.rt_.joint = nullptr;
    in_->world->DestroyJoint(joint);
}

void PhysicsSystem::ReleaseFixture(Collider2D& c) {
    auto& rt = c.rt_;
    if (rt.fixture) {
        in_->Forget(c);
        if (Rigidbody2D* rb = rt.attached.get()) rb->rt_.massDirty = true;
        b2Fixture* f = rt.fixture;
        rt.fixture = nullptr;
        f->GetBody()->DestroyFixture(f);
    }
    if (rt.ownBody) {
        b2Body* b = rt.ownBody;
        rt.ownBody = nullptr;
        in_->world->DestroyBody(b);
    }
    rt.SetAttached(nullptr);
}

void PhysicsSystem::ReleaseBody(Rigidbody2D& rb) {
    b2Body* b = rb.rt_.body;
    if (!b) return;
    // Joints first: Box2D would drop them silently with the body.
    for (auto& r : in_->joints)
        if (HingeJoint2D* j = r.get(); j && j->rt_.joint)
            if (j->rt_.joint->GetBodyA() == b || j->rt_.joint->GetBodyB() == b) ReleaseJoint(*j);
    for (b2Fixture* f = b->GetFixtureList(); f;) {
        b2Fixture* next = f->GetNext();
        if (Collider2D* c = ColliderOf(f); c && c->rt_.fixture == f)
            ReleaseFixture(*c);  // the collider finds another body at the next sync
        else
            b->DestroyFixture(f);
        f = next;
    }
    rb.rt_.body = nullptr;
    rb.rt_.massDirty = true;
    in_->movingChanged = true;
    in_->world->DestroyBody(b);
}

void PhysicsSystem::SuspendBody(Rigidbody2D& rb) {
    if (!rb.rt_.body) return;
    rb.rt_.body->SetEnabled(false);
    in_->movingChanged = true;
}

void PhysicsSystem::ObjectRemoved(Scene&, GameObject& g) {
    // The destroy hooks have normally done this already; stay safe if one was skipped.
    for (auto& c : g.components()) {
        if (auto* j = dynamic_cast<HingeJoint2D*>(c.get())) ReleaseJoint(*j);
        if (auto* col = dynamic_cast<Collider2D*>(c.get())) ReleaseFixture(*col);
        if (auto* rb = dynamic_cast<Rigidbody2D*>(c.get())) ReleaseBody(*rb);
    }
}

// ---------------------------------------------------------------- sync

void PhysicsSystem::Sync(bool beforeStep) {
    // Drops what is gone and resolves the rest once. No game code runs from here to the end of
    // the write-back, so the plain pointers stay good that long.
    auto live = [](auto& refs, auto& out) {
        out.clear();
        size_t keep = 0;
        for (size_t i = 0; i < refs.size(); ++i)
            if (auto* p = refs[i].get()) {
                out.push_back(p);
                if (keep != i) refs[keep] = refs[i];
                ++keep;
            }
        refs.resize(keep);
    };
    // Until the scene frees something or a component joins, the lists stay as they were.
    if (in_->listsChanged || in_->listsEpoch != scene_.structureEpoch()) {
        live(in_->bodies, in_->liveBodies);
        in_->movingChanged = true;
        live(in_->colliders, in_->liveColliders);
        live(in_->joints, in_->liveJoints);
        in_->listsChanged = false;
        in_->listsEpoch = scene_.structureEpoch();
    }
    for (Rigidbody2D* rb : in_->liveBodies) SyncBody(*rb);
    in_->sensorLayers = 0;
    for (Collider2D* c : in_->liveColliders) {
        SyncCollider(*c);
        if (c->rt_.fixture && c->rt_.fixture->IsSensor()) in_->sensorLayers |= 1u << c->rt_.layer;
    }
    for (Rigidbody2D* rb : in_->liveBodies) {
        if (!rb->rt_.body) continue;
        if (rb->rt_.massDirty) ApplyMass(*rb);
        if (beforeStep && rb->rt_.anyPending) ApplyPending(*rb);
    }
    for (HingeJoint2D* j : in_->liveJoints) {
        // The usual step: the joint stands as made, only its motor may have changed.
        if (j->rt_.joint && j->IsActiveAndEnabled() && j->connectedBody.RawId() == j->rt_.connectedUsed) {
            if (!MotorAsApplied(*j)) ApplyMotor(*j);
            continue;
        }
        SyncJoint(*j);
    }
}

void PhysicsSystem::SyncBody(Rigidbody2D& rb) {
    auto& rt = rb.rt_;
    if (!rb.IsActiveAndEnabled()) return;  // an inactive object's body stays disabled
    GameObject& o = rb.gameObject();
    Vec2 pos;
    float rot;
    o.GetPose2D(pos, rot);
    if (!rt.body) {
        b2BodyDef def;
        def.type = ToB2(rb.bodyType);
        def.position = ToB2(pos);
        def.angle = rot * kDegToRad;
        def.fixedRotation = rb.freezeRotation;
        def.bullet = rb.bullet;
        def.userData.pointer = Pack(rb.Id());
        rt.body = in_->world->CreateBody(&def);
        in_->movingChanged = true;
        rt.appliedType = rb.bodyType;
        rt.appliedFreeze = rb.freezeRotation;
        rt.massDirty = true;
        rt.lastPosition = pos;
        rt.lastRotation = rot;
    } else {
        if (!rt.body->IsEnabled()) {
            rt.body->SetEnabled(true);
            in_->movingChanged = true;
        }
        if (!SamePose(pos, rot, rt.lastPosition, rt.lastRotation)) {
            rt.body->SetTransform(ToB2(pos), rot * kDegToRad);
            rt.body->SetAwake(true);
            rt.lastPosition = pos;
            rt.lastRotation = rot;
        }
        if (rt.appliedType != rb.bodyType) {
            rt.body->SetType(ToB2(rb.bodyType));
            in_->movingChanged = true;
            rt.appliedType = rb.bodyType;
            rt.massDirty = true;
        }
        if (rt.appliedFreeze != rb.freezeRotation) {
            rt.body->SetFixedRotation(rb.freezeRotation);
            rt.appliedFreeze = rb.freezeRotation;
            rt.massDirty = true;
        }
    }
    rt.body->SetLinearDamping(std::max(0.f, rb.linearDrag));
    rt.body->SetAngularDamping(std::max(0.f, rb.angularDrag));
    rt.body->SetGravityScale(rb.gravityScale);
    rt.body->SetBullet(rb.bullet);
    if (rb.mass != rt.appliedMass) rt.massDirty = true;
}

void PhysicsSystem::ApplyMass(Rigidbody2D& rb) {
    auto& rt = rb.rt_;
    if (!rt.massDirty) return;
    rt.massDirty = false;
    rt.appliedMass = rb.mass;
    if (rt.body->GetType() != b2_dynamicBody) return;
    // Box2D spreads density over the shapes; keep its centre and inertia shape, scaled to our mass.
    rt.body->ResetMassData();
    b2MassData md;
    rt.body->GetMassData(&md);
    float m = std::max(rb.mass, 1e-4f);
    if (md.I > 0 && md.mass > 0) {
        md.I *= m / md.mass;
    } else {
        md.center.SetZero();
        md.I = m * 0.1f;  // a body without shapes still needs some inertia to hinge
    }
    md.mass = m;
    rt.body->SetMassData(&md);
}

void PhysicsSystem::ApplyPending(Rigidbody2D& rb) {
    auto& rt = rb.rt_;
    if (!rt.anyPending) return;
    rt.anyPending = false;
    b2Body* b = rt.body;
    bool touched = false;
    if (b->GetType() != b2_staticBody) {
        if (rt.pendingVelocity) b->SetLinearVelocity(ToB2(*rt.pendingVelocity)), touched = true;
        if (rt.pendingAngularVelocity) b->SetAngularVelocity(*rt.pendingAngularVelocity), touched = true;
    }
    if (b->GetType() == b2_dynamicBody) {
        if (rt.pendingImpulse.x != 0 || rt.pendingImpulse.y != 0)
            b->ApplyLinearImpulseToCenter(ToB2(rt.pendingImpulse), true), touched = true;
        if (rt.pendingAngularImpulse != 0) b->ApplyAngularImpulse(rt.pendingAngularImpulse, true), touched = true;
        // Box2D clears forces after every step, so a force acts over exactly this one.
        if (rt.pendingForce.x != 0 || rt.pendingForce.y != 0)
            b->ApplyForceToCenter(ToB2(rt.pendingForce), true), touched = true;
        if (rt.pendingTorque != 0) b->ApplyTorque(rt.pendingTorque, true), touched = true;
    }
    if (touched) b->SetAwake(true);
    if (rt.pendingStart && b->GetType() == b2_dynamicBody) in_->launches.push_back({b, *rt.pendingStart});
    rt.pendingStart.reset();
    rt.pendingVelocity.reset();
    rt.pendingAngularVelocity.reset();
    rt.pendingImpulse = rt.pendingForce = {};
    rt.pendingAngularImpulse = rt.pendingTorque = 0;
}

void PhysicsSystem::SyncCollider(Collider2D& c) {
    auto& rt = c.rt_;
    if (!c.IsActiveAndEnabled()) return;
    GameObject& o = c.gameObject();

    // The nearest body at or above this object; none = a static body of its own. A body on this
    // very object is the nearest there can be (a later one on it would not be the first found),
    // so the usual case needs no search.
    Rigidbody2D* const attached = rt.Attached(scene_.structureEpoch());
    Rigidbody2D* target = attached;
    if (!target || &target->gameObject() != &o || !target->IsActiveAndEnabled() || !target->rt_.body) {
        target = nullptr;
        for (GameObject* g = &o; g && !target; g = g->parent())
            if (auto* rb = g->GetComponent<Rigidbody2D>(); rb && rb->IsActiveAndEnabled() && rb->rt_.body) target = rb;
    }

    if (rt.fixture && (attached != target || !c.ShapeIs(rt.built))) ReleaseFixture(c);

    if (rt.fixture) {
        if (rt.fixture->IsSensor() != c.isTrigger) rt.fixture->SetSensor(c.isTrigger);
        if (rt.layer != ClampLayer(o.layer)) {
            rt.layer = ClampLayer(o.layer);
            SetLayer(rt.fixture, rt.layer);
        }
        if (rt.ownBody) {
            Vec2 pos;
            float rot;
            o.GetPose2D(pos, rot);
            if (!SamePose(pos, rot, rt.lastPosition, rt.lastRotation)) {
                rt.ownBody->SetTransform(ToB2(pos), rot * kDegToRad);
                rt.lastPosition = pos;
                rt.lastRotation = rot;
            }
        }
        return;
    }
    if (rt.buildFailed && c.ShapeIs(rt.built)) return;  // said so once already
    ColliderShape shape = c.Shape();

    // Shapes are fixed in body space from the object's pose and lossy scale at creation.
    b2Body* body = nullptr;
    b2Transform bodyXf;
    if (target) {
        body = target->rt_.body;
        bodyXf = body->GetTransform();
    } else {
        Vec2 pos = o.Position().xy();
        float rot = o.Rotation();
        bodyXf.Set(ToB2(pos), rot * kDegToRad);
        rt.lastPosition = pos;
        rt.lastRotation = rot;
    }
    auto toBody = [&](Vec2 local) {
        Vec3 w = o.TransformPoint({local.x, local.y, 0});
        return b2MulT(bodyXf, b2Vec2(w.x, w.y));
    };
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2Shape* made = nullptr;
    if (shape.kind == ColliderShape::Kind::Circle) {
        Vec3 s = o.LossyScale();
        circle.m_p = toBody(shape.center);
        circle.m_radius = shape.radius * std::max(std::fabs(s.x), std::fabs(s.y));
        if (circle.m_radius > b2_linearSlop) made = &circle;
    } else if (shape.kind == ColliderShape::Kind::Polygon && shape.points.size() >= 3 &&
               shape.points.size() <= size_t(b2_maxPolygonVertices)) {
        std::vector<Vec2> pts;
        for (Vec2 p : shape.points) {
            b2Vec2 q = toBody(p);
            pts.push_back({q.x, q.y});
        }
        std::vector<Vec2> hull = ConvexHull(pts);
        if (!hull.empty()) {
            std::vector<b2Vec2> v;
            for (Vec2 p : hull) v.push_back(ToB2(p));
            polygon.Set(v.data(), int32(v.size()));
            made = &polygon;
        }
    }
    rt.built = shape;
    c.ShapeBuilt();
    if (!made) {
        if (!rt.buildFailed)
            Log::Warning("physics: collider on " + o.Path() + " has no usable shape (a circle needs a radius, a " +
                         "polygon 3 to 8 points around some area)");
        rt.buildFailed = true;
        return;
    }
    rt.buildFailed = false;
    if (!target) {
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position = bodyXf.p;
        def.angle = bodyXf.q.GetAngle();
        rt.ownBody = in_->world->CreateBody(&def);
        body = rt.ownBody;
    }
    rt.layer = ClampLayer(o.layer);
    b2FixtureDef fd;
    fd.shape = made;
    fd.density = 1;
    fd.friction = 0.4f;
    fd.isSensor = c.isTrigger;
    fd.userData.pointer = Pack(c.Id());
    fd.filter.categoryBits = uint16(rt.layer);
    rt.fixture = body->CreateFixture(&fd);
    rt.SetAttached(target);
    if (target) target->rt_.massDirty = true;
}

namespace {
// The joint's motor holds the component's values (ApplyMotor would change nothing).
bool MotorHolds(const HingeJoint2D& j, const b2RevoluteJoint& joint, bool motorOn) {
    const JointMotor2D m = j.motor();
    return j.useMotor == motorOn && m.motorSpeed * kDegToRad == joint.GetMotorSpeed() &&
           std::max(0.f, m.maxMotorTorque) == joint.GetMaxMotorTorque();
}
}  // namespace

bool PhysicsSystem::MotorAsApplied(const HingeJoint2D& j) const {
    return MotorHolds(j, *static_cast<const b2RevoluteJoint*>(j.rt_.joint), j.rt_.motorOn);
}

void PhysicsSystem::ApplyMotor(HingeJoint2D& j) {
    auto* joint = static_cast<b2RevoluteJoint*>(j.rt_.joint);
    if (!joint) return;
    // Each setter wakes the bodies only when the value differs; asked first, only the values
    // that changed go to Box2D. Only we switch our joints' motors.
    if (j.useMotor != j.rt_.motorOn) {
        joint->EnableMotor(j.useMotor);
        j.rt_.motorOn = j.useMotor;
    }
    const float speed = j.motor_.motorSpeed * kDegToRad;
    if (speed != joint->GetMotorSpeed()) joint->SetMotorSpeed(speed);
    const float torque = std::max(0.f, j.motor_.maxMotorTorque);
    if (torque != joint->GetMaxMotorTorque()) joint->SetMaxMotorTorque(torque);
}

void PhysicsSystem::SyncJoint(HingeJoint2D& j) {
    auto& rt = j.rt_;
    if (!j.IsActiveAndEnabled()) return;
    if (rt.joint && !(j.connectedBody.RawId() == rt.connectedUsed)) ReleaseJoint(j);  // field reassigned
    if (rt.joint) {
        if (!MotorAsApplied(j)) ApplyMotor(j);
        return;
    }
    Rigidbody2D* self = j.gameObject().GetComponent<Rigidbody2D>();
    if (!self) {
        if (!rt.warned) Log::Warning("physics: hinge on " + j.gameObject().Path() + " has no Rigidbody2D to turn");
        rt.warned = true;
        return;
    }
    if (!self->rt_.body || !self->IsActiveAndEnabled()) return;
    Rigidbody2D* other = j.connectedBody.get();  // a body that is gone reads as the world
    b2Body* a = in_->ground;
    if (other) {
        if (!other->IsActiveAndEnabled() || !other->rt_.body) return;  // wait for it
        a = other->rt_.body;
    }
    b2Body* b = self->rt_.body;
    if (a == b) {
        if (!rt.warned) Log::Warning("physics: hinge on " + j.gameObject().Path() + " is connected to its own body");
        rt.warned = true;
        return;
    }
    // Body A is the connected one, so the joint speed (and the motor) is this body's spin
    // relative to it: positive turns this body counter-clockwise.
    Vec3 anchor = j.gameObject().TransformPoint({j.anchor.x, j.anchor.y, 0});
    b2RevoluteJointDef def;
    def.Initialize(a, b, b2Vec2(anchor.x, anchor.y));
    if (j.connectedAnchor) {
        Vec2 p = *j.connectedAnchor;
        if (other) p = other->gameObject().TransformPoint({p.x, p.y, 0}).xy();
        def.localAnchorA = a->GetLocalPoint(ToB2(p));
    }
    def.enableMotor = j.useMotor;
    def.motorSpeed = j.motor_.motorSpeed * kDegToRad;
    def.maxMotorTorque = std::max(0.f, j.motor_.maxMotorTorque);
    def.collideConnected = j.enableCollision;
    def.userData.pointer = Pack(j.Id());
    rt.joint = in_->world->CreateJoint(&def);
    rt.connectedUsed = j.connectedBody.RawId();
    rt.motorOn = def.enableMotor;
}

// ---------------------------------------------------------------- stepping

void PhysicsSystem::FixedUpdate(Scene& scene) {
    float h = scene.time.fixedDeltaTime;
    if (h <= 0) return;
    accumulator_ += scene.time.deltaTime;
    int steps = 0;
    while (accumulator_ + 1e-6 >= h && steps < maxStepsPerFrame) {
        accumulator_ -= h;
        ++steps;
    }
    if (accumulator_ >= h) accumulator_ = std::fmod(accumulator_, double(h));  // a stall is not caught up
    if (steps == 0) {
        Sync(false);  // new bodies exist (for ray casts) even on a frame without a step
        return;
    }
    // The scene time the first step starts from: the time not yet stepped lies behind it.
    const double firstStart = scene.time.timeSinceLevelLoad - accumulator_ - double(steps) * h;
    for (int i = 0; i < steps; ++i) {
        Sync(true);
        Step(h, firstStart + double(i) * h);
    }
}

void PhysicsSystem::Step(float h, double stepStart) {
    in_->prev.clear();
    for (b2Body* b = in_->world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() != b2_staticBody)
            in_->prev.push_back({b, b->GetWorldCenter(), b->GetAngle(), b->GetTransform()});
    in_->prevSorted = false;
    in_->prevLookups = 0;

    in_->world->Step(h, 8, 3);
    ++steps_;
    // A body pushed at its own moment flew for h from the step's start: carry it on (or back)
    // by the difference. Before the write-back, so the swept check covers the whole way.
    for (const auto& l : in_->launches) {
        const float lead = float(std::clamp(stepStart - l.start, -double(h), double(scene_.time.maximumDeltaTime)));
        const b2Vec2 a = l.body->GetGravityScale() * in_->world->GetGravity();
        const b2Vec2 v = l.body->GetLinearVelocity();
        const b2Vec2 p = l.body->GetPosition() + lead * v + (0.5f * lead * lead) * a;
        l.body->SetTransform(p, l.body->GetAngle());
        l.body->SetLinearVelocity(v + lead * a);
    }
    in_->launches.clear();

    WriteBack();
    if (continuousTriggers) SweepFastBodies();
    DropSeparatedSweptTouches();
    Deliver();
}

void PhysicsSystem::WriteBack() {
    // Parents first, so a child's world pose is set against its parent's new pose. The list is
    // kept between steps, and is most often in order already.
    // The same bodies under the same structure have the same depths: counted again only then.
    // Which bodies move changes only where this system makes, removes, switches or retypes one.
    if (in_->movingChanged || in_->movingEpoch != scene_.structureEpoch()) {
        in_->movingChanged = false;
        auto& moving = in_->scratchMoving;
        moving.clear();
        for (Rigidbody2D* rb : in_->liveBodies)
            if (rb->rt_.body && rb->rt_.body->IsEnabled() && rb->rt_.body->GetType() != b2_staticBody)
                moving.push_back(rb);
        if (moving != in_->moving || in_->movingEpoch != scene_.structureEpoch()) {
            in_->moving.swap(moving);
            in_->movingEpoch = scene_.structureEpoch();
            auto& listed = in_->scratchWritten;
            listed.clear();
            for (Rigidbody2D* rb : in_->moving) listed.emplace_back(Depth(rb->gameObject()), rb);
            if (listed != in_->written) {
                in_->written.swap(listed);
                in_->writeOrder = in_->written;
                std::stable_sort(in_->writeOrder.begin(), in_->writeOrder.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
            }
        }
    }
    for (auto& [depth, rb] : in_->writeOrder) {
        b2Body* b = rb->rt_.body;
        GameObject& o = rb->gameObject();
        Vec2 p{b->GetPosition().x, b->GetPosition().y};
        float deg = WrapDegrees(b->GetAngle() * kRadToDeg);
        o.SetPose2D(p, deg);
        rb->rt_.lastPosition = p;
        rb->rt_.lastRotation = deg;
    }
}

namespace {

struct CollectFixtures : b2QueryCallback {
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override {
        found.push_back(f);
        return true;
    }
};

b2Sweep SweepOf(const b2Body* b, const b2Vec2& c0, float a0) {
    b2Sweep s;
    s.localCenter = b->GetLocalCenter();
    s.c0 = c0;
    s.a0 = a0;
    s.c = b->GetWorldCenter();
    s.a = b->GetAngle();
    s.alpha0 = 0;
    return s;
}

// A lower bound of the smallest side of the boxes Box2D puts around a body made of circles
// (0 for any other shape): each box is the centre ± the radius, worked out in floats whose
// rounding stays far inside the margin for any centre within |x| + |y| of the origin. Where
// the bound settles the swept check's size test, the boxes need not be worked out.
float CirclesSmallestSideAtLeast(const b2Body* b) {
    float least = std::numeric_limits<float>::max();
    const b2Vec2 at = b->GetPosition();
    for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() != b2Shape::e_circle) return 0;
        const auto* c = static_cast<const b2CircleShape*>(f->GetShape());
        const float reach = std::fabs(at.x) + std::fabs(at.y) + std::fabs(c->m_p.x) + std::fabs(c->m_p.y);
        least = std::min(least, 2 * c->m_radius - 1e-6f * (reach + 2 * c->m_radius));
    }
    return least;
}

bool JoinedWithoutCollision(const b2Body* a, const b2Body* b) {
    for (const b2JointEdge* e = a->GetJointList(); e; e = e->next)
        if (e->other == b && !e->joint->GetCollideConnected()) return true;
    return false;
}

}  // namespace

// Box2D's continuous collision ignores sensors, and its own sensor contacts begin one step after
// the overlap happened. A thrown knife moves most of a fruit per step, so fast bodies are swept
// from their pose before the step to the one after: every shape crossed on the way is a contact.
void PhysicsSystem::SweepFastBodies() {
    auto& hits = in_->hits;
    hits.clear();
    CollectFixtures query;
    query.found.swap(in_->found);
    // Nothing has made or removed bodies since the step, so the poses before it are listed in the
    // order of this walk.
    size_t next = 0;
    for (b2Body* b = in_->world->GetBodyList(); b; b = b->GetNext()) {
        if (b->GetType() == b2_staticBody) continue;
        const size_t at = next++;
        if (!b->IsEnabled() || !b->GetFixtureList()) continue;
        // Only a sensor, or a solid on a layer that meets some sensor, can begin a trigger contact.
        bool canTrigger = false;
        for (b2Fixture* f = b->GetFixtureList(); f && !canTrigger; f = f->GetNext())
            if (IsOurs(f)) canTrigger = f->IsSensor() || (~ignore_[LayerOf(f)] & in_->sensorLayers) != 0;
        if (!canTrigger) continue;
        const Internals::PrevPose* pa =
            at < in_->prev.size() && in_->prev[at].body == b ? &in_->prev[at] : in_->FindPrev(b);
        if (!pa) continue;
        if (!b->IsBullet()) {  // a bullet is swept however far it went
            float moved = (b->GetWorldCenter() - pa->center).Length();
            if (moved <= 0.5f * CirclesSmallestSideAtLeast(b)) continue;  // most steps end here
            float smallest = std::numeric_limits<float>::max();
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                b2AABB box;
                f->GetShape()->ComputeAABB(&box, b->GetTransform(), 0);
                b2Vec2 e = box.upperBound - box.lowerBound;
                smallest = std::min({smallest, e.x, e.y});
            }
            if (moved <= 0.5f * smallest) continue;
        }
        b2Sweep sweepA = SweepOf(b, pa->center, pa->angle);
        for (b2Fixture* fa = b->GetFixtureList(); fa; fa = fa->GetNext()) {
            Collider2D* ca = ColliderOf(fa);
            if (!ca) continue;
            b2AABB from, to;
            fa->GetShape()->ComputeAABB(&from, pa->xf, 0);
            fa->GetShape()->ComputeAABB(&to, b->GetTransform(), 0);
            from.Combine(to);
            query.found.clear();
            in_->world->QueryAABB(&query, from);
            for (b2Fixture* fb : query.found) {
                b2Body* other = fb->GetBody();
                if (other == b || (!fa->IsSensor() && !fb->IsSensor())) continue;
                if (b->GetType() != b2_dynamicBody && other->GetType() != b2_dynamicBody) continue;
                if (JoinedWithoutCollision(b, other) || !in_->ShouldCollide(fa, fb)) continue;
                Collider2D* cb = ColliderOf(fb);
                if (!cb || in_->touching.count(KeyOf(*ca, *cb))) continue;
                b2TOIInput input;
                input.proxyA.Set(fa->GetShape(), 0);
                input.proxyB.Set(fb->GetShape(), 0);
                input.sweepA = sweepA;
                const Internals::PrevPose* pb = in_->FindPrev(other);
                input.sweepB = pb ? SweepOf(other, pb->center, pb->angle)
                                  : SweepOf(other, other->GetWorldCenter(), other->GetAngle());
                input.tMax = 1;
                b2TOIOutput out;
                b2TimeOfImpact(&out, &input);
                bool hit = out.state == b2TOIOutput::e_touching;
                if (out.state == b2TOIOutput::e_failed)  // rare; fall back to where they ended
                    hit = b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, b->GetTransform(), other->GetTransform());
                if (!hit) continue;
                in_->touching[KeyOf(*ca, *cb)] = {false, true, ca, cb};
                hits.push_back({out.state == b2TOIOutput::e_touching ? out.t : 1.f, ca, cb});
            }
        }
    }
    query.found.swap(in_->found);
    // In the order the shapes were reached during the step.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Internals::Hit& x, const Internals::Hit& y) { return x.t < y.t; });
    for (const Internals::Hit& h : hits) in_->queued.push_back({h.a, h.b, &h.a->gameObject(), &h.b->gameObject()});
}

// A pair found only by the sweep ends as soon as the shapes are apart again; one that still
// overlaps is picked up by Box2D at the next step (and not delivered twice).
void PhysicsSystem::DropSeparatedSweptTouches() {
    for (auto it = in_->touching.begin(); it != in_->touching.end();) {
        Internals::Touch& t = it->second;
        bool drop = false;
        if (t.swept && !t.reported) {
            Collider2D* a = t.a.get();
            Collider2D* b = t.b.get();
            if (!a || !b || !a->rt_.fixture || !b->rt_.fixture) {
                drop = true;
            } else {
                b2Fixture* fa = a->rt_.fixture;
                b2Fixture* fb = b->rt_.fixture;
                drop = !b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, fa->GetBody()->GetTransform(),
                                      fb->GetBody()->GetTransform());
            }
        }
        it = drop ? in_->touching.erase(it) : std::next(it);
    }
}

void PhysicsSystem::Deliver() {
    // The vectors are kept from step to step (no game code can deliver again from inside).
    auto& batch = in_->delivering;
    batch.clear();
    batch.swap(in_->queued);
    auto usable = [](Collider2D* c, GameObject* o) {
        return c && o && !o->destroyed() && c->IsActiveAndEnabled() && c->rt_.fixture;
    };
    auto send = [&comps = in_->receivers](GameObject& to, const Ref<GameObject>& other) {
        comps.clear();
        for (auto& c : to.components()) comps.emplace_back(c.get());
        for (auto& r : comps) {
            GameObject* o = other.get();
            if (!o) return;
            if (Component* c = r.get(); c && c->IsActiveAndEnabled()) c->EngineTrigger(*o);
        }
    };
    for (auto& d : batch) {
        // An earlier delivery may have disabled or destroyed either side.
        if (!usable(d.ca.get(), d.oa.get()) || !usable(d.cb.get(), d.ob.get())) continue;
        send(*d.oa, d.ob);
        if (GameObject* b = d.ob.get()) send(*b, d.oa);
    }
    batch.clear();
}

// ---------------------------------------------------------------- queries

RaycastHit2D PhysicsSystem::Raycast(Vec2 origin, Vec2 direction, float distance, uint32_t layerMask) const {
    RaycastHit2D hit;
    float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (len < 1e-9f || !(distance > 0)) return hit;
    float reach = std::min(distance, 1e5f);  // Box2D needs an end point
    Vec2 dir = direction * (1.f / len);
    struct Closest : b2RayCastCallback {
        uint32_t mask;
        bool triggers;
        b2Fixture* best = nullptr;
        b2Vec2 point, normal;
        float fraction = 1;
        float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fr) override {
            Collider2D* c = ColliderOf(f);
            if (!c || (f->IsSensor() && !triggers)) return -1;
            int layer = c->gameObject().layer;
            if (layer < 0 || layer >= kPhysicsLayerCount || !((mask >> layer) & 1u)) return -1;
            best = f;
            point = p;
            normal = n;
            fraction = fr;
            return fr;
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = queriesHitTriggers;
    in_->world->RayCast(&cb, ToB2(origin), ToB2(origin + dir * reach));
    if (!cb.best) return hit;
    hit.collider = ColliderOf(cb.best);
    hit.object = &hit.collider->gameObject();
    hit.point = {cb.point.x, cb.point.y};
    hit.normal = {cb.normal.x, cb.normal.y};
    hit.distance = cb.fraction * reach;
    return hit;
}

}  // namespace zest
