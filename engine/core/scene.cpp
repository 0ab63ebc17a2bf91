/*
 * Runs the scene: it owns the objects, passes activation down the tree to component hooks, derives
 * world poses through the parents, and steps each frame through its phases. Activation funnels
 * through RefreshActive, which compares the wanted state with the current one and calls the
 * Engine* entry points, whose flags keep a hook from running twice. Removal is split in two:
 * objects are marked while the scene is being walked and freed by RemoveDestroyed once the walk is
 * over, so plain pointers stay good during a frame. Handles to freed objects read as empty, and
 * the lists drop them later. Cached parents and roots hang on structureEpoch_, which has to be
 * raised whenever a parent link changes or an object is freed.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <unordered_map>

#include "engine/core/log.h"

namespace zest {

namespace {
// The static sits inside a function so that it is ready at first use, even if a scene is built
// during static initialisation.
Scene*& ActiveScene() {
    static Scene* s = nullptr;
    return s;
}
}  // namespace

// Without a scene the clock reads 0.
double RoutineSceneTime(Scene* s) { return s ? s->time.timeSinceLevelLoad : 0; }
long long RoutineSceneFrame(Scene* s) { return s ? s->time.frameCount : 0; }

// ---------------------------------------------------------------- Component

Scene& Component::scene() const { return owner_->scene(); }

// The flag is recorded in any case, but hooks run only for an owner that is active once loading is
// over. While loading, the change is picked up by EndLoad, and under an inactive owner by the next
// RefreshActive.
void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!owner_ || !owner_->activeInHierarchy() || owner_->scene().loading()) return;
    if (on) {
        // Attach and RefreshActive pass over disabled components, so one that was added disabled
        // gets its creation hook here, when it is first switched on.
        if (!created_) EngineCreate();
        EngineEnable();
    } else {
        EngineDisable();
    }
}

void Component::EngineCreate() {
    if (created_) return;
    // Set before the hook, so that a hook which leads back here, for example by toggling its own
    // object, does not run Awake() a second time.
    created_ = true;
    Awake();
}

void Component::EngineEnable() {
    if (live_) return;
    live_ = true;
    // A component that is enabled, disabled and enabled again before the start phase still has one
    // entry in the queue. RunStarts clears startQueued_ when it takes the entry out.
    if (!started_ && !startQueued_) {
        startQueued_ = true;
        scene().QueueStart(*this);
    }
    OnEnable();
}

void Component::EngineDisable() {
    if (!live_) return;
    // Cleared before the hook, so an OnDisable() that switches its own component or object off
    // again finds nothing left to do.
    live_ = false;
    OnDisable();
}

void Component::EngineStart() {
    if (started_) return;
    started_ = true;
    Start();
}

// A live component gets its disable hook before its destroy hook. One whose Awake() never ran,
// because its object was never active, gets no OnDestroy() either.
void Component::EngineDestroy() {
    EngineDisable();
    if (created_) OnDestroy();
}

// A repeat of -1 marks a single call: RunTimers repeats only timers whose repeat is 0 or more.
void Component::Invoke(std::string op, float delay) { scene().AddTimer(*this, std::move(op), delay, -1); }
void Component::InvokeRepeating(std::string op, float delay, float rate) {
    // The floor keeps the catch-up loop in RunTimers finite, since it adds the rate until the due
    // time has passed the present; a rate of 0 would never get there.
    scene().AddTimer(*this, std::move(op), delay, rate < 0.0001f ? 0.0001f : rate);
}
void Component::CancelInvoke(std::string_view op) { scene().CancelTimers(*this, op, false); }
// With the last argument true the name is ignored and all timers of this component are cancelled.
void Component::CancelInvoke() { scene().CancelTimers(*this, {}, true); }
bool Component::IsInvoking(std::string_view op) const { return scene().HasTimer(*this, op); }
void Component::StartRoutine(Routine r) { scene().AddRoutine(*this, std::move(r)); }

// ---------------------------------------------------------------- GameObject

GameObject* GameObject::GetChild(int index) const {
    // An index out of range gives null, and so does a child whose handle has become empty.
    if (index < 0 || index >= int(children_.size())) return nullptr;
    return children_[size_t(index)].get();
}

int GameObject::SiblingIndex() const {
    // A root has no sibling list to search and reports 0.
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return int(i);
    return 0;
}

// Names are joined from the root down: a Button in Panel in Menu gives "Menu/Panel/Button".
// FindPath takes the same form.
std::string GameObject::Path() const {
    if (!parent_) return name;
    return parent_->Path() + "/" + name;
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    // The owner comes first because hooks reach the scene through it, and registration comes
    // before the hooks so that type lookups made from Awake() already find the component.
    c->owner_ = this;
    Component& ref = *c;
    components_.push_back(std::move(c));
    scene_->RegisterComponent(ref);
    // During a load nothing runs here: EndLoad creates and enables the component together with the
    // rest of the tree.
    if (activeInHierarchy_ && !scene_->loading() && ref.enabled()) {
        ref.EngineCreate();
        ref.EngineEnable();
    }
}

void GameObject::RemoveComponent(Component* c) {
    if (!c || c->owner_ != this || c->removed_) return;
    // The disable hook runs at once, while GetComponent still finds the component. The destroy
    // hook and the freeing wait for RemoveDestroyed, because a walk may hold a plain pointer to
    // it.
    c->EngineDisable();
    c->removed_ = true;
    scene_->QueueRemoval(*this);
}

void GameObject::SetActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    if (scene_->loading()) {
        // Hierarchy flags are settled by EndLoad.
        return;
    }
    // A root is treated as if it had an active parent, so its own flag alone decides.
    bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
    RefreshActive(parentActive);
}

// Settles this object and everything below it. An object already in the right state runs no hooks,
// but its children are still visited, since one of them may have been added or moved and not be
// settled yet.
void GameObject::RefreshActive(bool parentActive) {
    bool now = parentActive && activeSelf_ && !destroyPending_;
    if (now != activeInHierarchy_) {
        // Changed before the hooks run, so they see the new state, and a nested SetActive() from a
        // hook compares against it.
        activeInHierarchy_ = now;
        // Snapshot: hooks may add components.
        std::vector<Ref<Component>> comps;
        // Handles rather than pointers: an entry whose component is gone by its turn reads as
        // empty and is skipped below.
        for (auto& c : components_) comps.emplace_back(c.get());
        for (auto& r : comps) {
            Component* c = r.get();
            if (!c || c->removed_ || !c->enabled()) continue;
            if (now) {
                if (!activeInHierarchy_) break;  // a hook deactivated us again
                c->EngineCreate();
                // Checked again because Awake() may have deactivated the object, in which case the
                // enable hook must not follow.
                if (activeInHierarchy_) c->EngineEnable();
            } else {
                c->EngineDisable();
            }
        }
    }
    // Copied because a hook may re-parent or add children while the loop runs. The flag passed
    // down is read afresh for each child, so a change made by a child's hook reaches the ones
    // after it.
    auto kids = children_;
    for (auto& k : kids)
        if (k) k->RefreshActive(activeInHierarchy_);
}

GameObject* GameObject::Root() {
    GameObject* g = this;
    while (g->parent_) g = g->parent_.get();
    return g;
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_.get()) return;
    // Walks up from the new parent. Meeting this object on the way means the new parent lies below
    // it, and the call then changes nothing.
    for (GameObject* p = newParent; p; p = p->parent()) {
        if (p == this) return;  // would make a cycle
    }
    // The world pose is taken while the old parent is still linked, because it is derived through
    // that link.
    Vec3 wp = Position();
    float wr = Rotation();
    Vec3 ws = LossyScale();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove_if(sib.begin(), sib.end(), [this](const Ref<GameObject>& r) { return r.get() == this; }),
                  sib.end());
    }
    parent_ = Ref<GameObject>(newParent);
    // Has to come before the pose is set below: SetPosition and SetRotation go through
    // CachedParent, which would otherwise still answer with the old parent.
    ++scene_->structureEpoch_;
    if (newParent) newParent->children_.emplace_back(this);
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        // World scale 6 under a parent of scale 2 becomes local scale 3. On an axis where the
        // parent's scale is 0 no quotient exists, and the world value is stored as it is.
        Vec3 ps = newParent ? newParent->LossyScale() : Vec3::One();
        localScale = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
    }
    // The new parent may differ in activity, so moving an active object under an inactive one runs
    // its disable hooks here.
    if (!scene_->loading()) RefreshActive(newParent ? newParent->activeInHierarchy_ : true);
}

// The key is the raw bit pattern, not the float value, so RotateKept reuses the pair only for an
// identical angle and 0 and -0 count as different.
void GameObject::Turn::Take(float degrees, uint32_t bits) {
    known = true;
    degreeBits = bits;
    c = std::cos(degrees * kDegToRad);
    s = std::sin(degrees * kDegToRad);
}

size_t KnownCasts::Slot(const std::type_info* type, size_t size) const {
    // The low four address bits are dropped, as aligned objects hardly differ in them, and the
    // mask keeps the rest in range: address 0x1230 in a table of 32 gives 0x123 & 31, slot 3.
    return (reinterpret_cast<uintptr_t>(type) >> 4) & (size - 1);  // size is a power of two
}

const ptrdiff_t* KnownCasts::Find(const std::type_info* type) const {
    const size_t mask = slots_.size() - 1;
    // Steps on from the home slot, wrapping at the end. The loop ends because Add leaves at least
    // half of the slots empty, and an empty slot proves the type was not added.
    for (size_t i = Slot(type, slots_.size());; i = (i + 1) & mask) {
        if (slots_[i].type == type) return &slots_[i].offset;
        if (!slots_[i].type) return nullptr;
    }
}

void KnownCasts::Add(const std::type_info* type, ptrdiff_t offset) {
    // In a table of 32, sixteen entries fit, and the seventeenth doubles it to 64 first because 2
    // * 17 exceeds 32.
    if (2 * (used_ + 1) > slots_.size()) {
        // After the swap the old entries are in the local vector and slots_ is empty. Each is
        // added again because its slot depends on the table size, and used_ is counted up anew on
        // the way.
        std::vector<Known> old(slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Known& k : old)
            if (k.type) Add(k.type, k.offset);
    }
    const size_t mask = slots_.size() - 1;
    // Looks for a free slot without checking for the type itself, so a caller must have had null
    // from Find first, as ComponentAs does.
    size_t i = Slot(type, slots_.size());
    while (slots_[i].type) i = (i + 1) & mask;
    slots_[i] = {type, offset};
    ++used_;
}

GameObject::~GameObject() {
    if (scene_) ++scene_->structureEpoch_;  // pointers to this object must be looked up again
}

// Stores the answer with the epoch it holds for. Null is stored too, so a root does not resolve
// its handle again on each pose read.
GameObject* GameObject::ResolveParent() const {
    parentSeen_ = parent_.get();
    parentEpoch_ = *structureEpoch_;
    return parentSeen_;
}

// Scales, turns, then moves the point, and hands the result to the parent. With scale 2, a 90
// degree turn and position (5, 0), local (1, 0) becomes (2, 0), then (0, 2), then (5, 2). z is
// scaled and moved but not turned.
Vec3 GameObject::TransformPoint(Vec3 local) const {
    Vec3 s = localScale;
    Vec2 p = Turned({local.x * s.x, local.y * s.y});
    Vec3 mine{localPosition.x + p.x, localPosition.y + p.y, localPosition.z + local.z * s.z};
    const GameObject* up = CachedParent();
    return up ? up->TransformPoint(mine) : mine;
}

// Undoes TransformPoint in reverse order, starting at the root: (5, 2) in the example there goes
// to (0, 2), back to (2, 0), then to (1, 0). An axis with scale 0 cannot be undone and gives 0
// instead of a division by zero.
Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
    const GameObject* up = CachedParent();
    Vec3 inParent = up ? up->InverseTransformPoint(world) : world;
    Vec3 d = inParent - localPosition;
    Vec2 p = Unturned({d.x, d.y});
    Vec3 s = localScale;
    return {s.x != 0 ? p.x / s.x : 0, s.y != 0 ? p.y / s.y : 0, s.z != 0 ? d.z / s.z : 0};
}

Vec3 GameObject::Position() const {
    const GameObject* up = CachedParent();
    return up ? up->TransformPoint(localPosition) : localPosition;
}

void GameObject::SetPosition(Vec3 world) {
    const GameObject* up = CachedParent();
    localPosition = up ? up->InverseTransformPoint(world) : world;
}

// Angles add up along the parents and are not wrapped: 200 under a parent at 200 reads 400.
float GameObject::Rotation() const {
    const GameObject* up = CachedParent();
    return localEuler.z + (up ? up->Rotation() : 0.f);
}

void GameObject::SetRotation(float worldZ) {
    const GameObject* up = CachedParent();
    // The parents' sum is taken off, so a world angle of 75 under a parent at 45 stores 30.
    localEuler.z = worldZ - (up ? up->Rotation() : 0.f);
}

namespace {
// Parents deeper than this take the general (recursive) way; no scene comes near it.
constexpr int kPoseChain = 32;
}  // namespace

// Keeps the arithmetic and its order as in TransformPoint and Rotation(), so that both ways give
// the same floats. Adding 0.f matters for that as well: it turns -0 into 0, as Rotation() does for
// a root.
void GameObject::GetPose2DUnder(const GameObject* up, Vec2& position, float& rotation) const {
    if (!up->CachedParent()) {  // the usual case: a child of a root
        Vec3 s = up->localScale;
        Vec2 p = up->Turned({localPosition.x * s.x, localPosition.y * s.y});
        position = {up->localPosition.x + p.x, up->localPosition.y + p.y};
        rotation = localEuler.z + (up->localEuler.z + 0.f);
        return;
    }
    GetPose2DDeep(up, position, rotation);
}

void GameObject::GetPose2DDeep(const GameObject* up, Vec2& position, float& rotation) const {
    // Position(): each parent in turn, nearest first, scales, turns and moves the point.
    const GameObject* chain[kPoseChain];
    int n = 0;
    Vec2 point = localPosition.xy();
    for (const GameObject* g = up; g; g = g->CachedParent()) {
        // Tested before the write, so the array never overflows: 32 parents fit, and meeting a
        // 33rd hands the whole job to the recursive methods.
        if (n == kPoseChain) {
            position = Position().xy();
            rotation = Rotation();
            return;
        }
        chain[n++] = g;
        Vec3 s = g->localScale;
        Vec2 p = g->Turned({point.x * s.x, point.y * s.y});
        point = {g->localPosition.x + p.x, g->localPosition.y + p.y};
    }
    position = point;
    // Rotation() adds up from the root down.
    float above = 0.f;
    // Float sums depend on their order, so the chain is added from its far end to match the
    // recursion.
    for (int i = n; i-- > 0;) above = chain[i]->localEuler.z + above;
    rotation = localEuler.z + above;
}

void GameObject::SetPose2DUnder(GameObject* up, Vec2 position, float rotation) {
    if (!up->CachedParent()) {  // the usual case, as below with one parent
        // z is carried up to world space and back down, as SetPosition would do. With parent z 1,
        // parent scale 2 and local z 3, world z is 7, the difference 6, and the stored value 3
        // again.
        float z = up->localPosition.z + localPosition.z * up->localScale.z;
        Vec3 d = Vec3{position.x, position.y, z} - up->localPosition;
        Vec2 p = up->Unturned({d.x, d.y});
        Vec3 s = up->localScale;
        localPosition = {s.x != 0 ? p.x / s.x : 0, s.y != 0 ? p.y / s.y : 0, s.z != 0 ? d.z / s.z : 0};
        localEuler.z = rotation - (up->localEuler.z + 0.f);
        return;
    }
    SetPose2DDeep(up, position, rotation);
}

// The parents are gathered first because the chain is needed both ways: from the nearest up for z,
// from the root down for the point and the angle.
void GameObject::SetPose2DDeep(GameObject* up, Vec2 position, float rotation) {
    GameObject* chain[kPoseChain];
    int n = 0;
    for (GameObject* g = up; g; g = g->CachedParent()) {
        if (n == kPoseChain) {
            // The present world z is read before SetPosition replaces the local position.
            SetPosition({position.x, position.y, Position().z});
            SetRotation(rotation);
            return;
        }
        chain[n++] = g;
    }
    // Position().z, as the parents carry it up.
    float z = localPosition.z;
    for (int i = 0; i < n; ++i) z = chain[i]->localPosition.z + z * chain[i]->localScale.z;
    // InverseTransformPoint of the parent: from the root down.
    Vec3 point{position.x, position.y, z};
    for (int i = n; i-- > 0;) {
        const GameObject* g = chain[i];
        Vec3 d = point - g->localPosition;
        Vec2 p = g->Unturned({d.x, d.y});
        Vec3 s = g->localScale;
        point = {s.x != 0 ? p.x / s.x : 0, s.y != 0 ? p.y / s.y : 0, s.z != 0 ? d.z / s.z : 0};
    }
    localPosition = point;
    float above = 0.f;
    for (int i = n; i-- > 0;) above = chain[i]->localEuler.z + above;
    localEuler.z = rotation - above;
}

// Combines the scales along the parents and takes no account of their rotation.
Vec3 GameObject::LossyScale() const {
    const GameObject* up = CachedParent();
    return up ? up->LossyScale().Scaled(localScale) : localScale;
}

// ---------------------------------------------------------------- Scene

Scene::Scene() {
    // Scenes can nest: the one that was active is remembered so that the destructor can bring it
    // back.
    previousActive_ = ActiveScene();
    ActiveScene() = this;
}

Scene::~Scene() {
    // Destroy hooks run for what is left, then the objects go.
    ++walking_;
    // With walking_ raised, a DestroyImmediate called from a hook only marks its object instead of
    // erasing from the list being looped over.
    for (auto& o : objects_)
        for (auto& c : o->components_)
            if (!c->removed_) c->EngineDestroy();
    // Routine frames go before the objects, because destroying a frame runs the destructors of its
    // locals, which may still refer to them.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    objects_.clear();
    systems_.clear();
    --walking_;
    // Only the scene that is active now hands back; destroying another one leaves the active scene
    // alone.
    if (ActiveScene() == this) ActiveScene() = previousActive_;
}

Scene* Scene::Active() { return ActiveScene(); }

void Scene::EndLoad() {
    // Cleared before the walk, so that objects and components made by the hooks become active at
    // once. Roots() hands over a copy, which such additions cannot disturb.
    loading_ = false;
    WalkGuard guard(*this);
    for (GameObject* root : Roots()) root->RefreshActive(true);
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent) {
    auto o = std::make_unique<GameObject>();
    o->name = std::move(name);
    o->scene_ = this;
    // CachedParent reads through this pointer, so it has to be set before the first pose query.
    // The epoch itself need not rise: a new object has nothing cached, and RootList notices the
    // larger object count.
    o->structureEpoch_ = &structureEpoch_;
    GameObject& ref = *o;
    objects_.push_back(std::move(o));
    if (parent) {
        ref.parent_ = Ref<GameObject>(parent);
        parent->children_.emplace_back(&ref);
    }
    // No components exist yet, so this only settles the flag that Attach later consults.
    if (!loading_) ref.RefreshActive(parent ? parent->activeInHierarchy_ : true);
    return ref;
}

// Source ids of the cloned tree's objects and components to their copies' ids, and the handles the
// component copies made (noted while each copy runs: the engine's own handles, such as the scene's
// component list or a parent's children, are never noted, so they are never remapped).
struct Scene::CloneMap {
    // The index fills the high half and the generation the low half, so a lookup matches only when
    // both agree.
    std::unordered_map<uint64_t, ObjectTable::Id> copies;
    // These point into the copied components themselves, which stay in place because the objects
    // own them through unique_ptr.
    std::vector<ObjectTable::Id*> handles;
    static uint64_t Key(ObjectTable::Id id) { return (uint64_t(id.index) << 32) | id.generation; }
    void Add(ObjectTable::Id from, ObjectTable::Id to) { copies[Key(from)] = to; }
    // Points every copied handle that aims inside the tree at the copy; the others stay.
    void Apply() const {
        for (ObjectTable::Id* id : handles)
            if (auto it = copies.find(Key(*id)); it != copies.end()) *id = it->second;
    }
};

// Copies the object, its components and then its children, without running a hook.
// activeInHierarchy_ stays false in the copies, so the caller's RefreshActive activates the
// finished tree with the handles already redirected.
GameObject& Scene::CloneTree(const GameObject& src, GameObject* parent, CloneMap& map) {
    auto o = std::make_unique<GameObject>();
    GameObject& g = *o;
    g.scene_ = this;
    g.structureEpoch_ = &structureEpoch_;
    g.name = src.name;
    g.tag = src.tag;
    g.layer = src.layer;
    g.localPosition = src.localPosition;
    g.localEuler = src.localEuler;
    g.localScale = src.localScale;
    g.activeSelf_ = src.activeSelf_;
    objects_.push_back(std::move(o));
    map.Add(src.Id(), g.Id());
    if (parent) {
        g.parent_ = Ref<GameObject>(parent);
        parent->children_.emplace_back(&g);
    }
    for (auto& c : src.components_) {
        if (c->removed_) continue;
        std::unique_ptr<Component> copy;
        {
            // The inner block ends the capture as soon as the copy is made, before the scene
            // creates its own handles to it.
            CloneCapture capture(map.handles);
            copy = c->CloneComponent();
        }
        copy->owner_ = &g;
        // Components are mapped as well as objects, so a field that refers to a sibling component
        // follows into the copy.
        map.Add(c->Id(), copy->Id());
        Component& cref = *copy;
        g.components_.push_back(std::move(copy));
        RegisterComponent(cref);
    }
    for (auto& ch : src.children_)
        if (ch) CloneTree(*ch, &g, map);
    return g;
}

GameObject& Scene::Instantiate(const GameObject& original, GameObject* parent) {
    GameObject* rootPtr = nullptr;
    {
        // Applied before any hook of the copy runs, so every noted handle still sits where the
        // component copy put it.
        CloneMap map;
        rootPtr = &CloneTree(original, parent, map);
        map.Apply();
    }
    GameObject& root = *rootPtr;
    // Only the root's name is changed, so paths below it still match those of the original.
    root.name += "(Clone)";
    if (!loading_) root.RefreshActive(parent ? parent->activeInHierarchy_ : true);
    return root;
}

GameObject& Scene::Instantiate(const GameObject& original, Vec3 worldPosition, float worldRotation,
                               GameObject* parent) {
    // Place before activation so creation hooks see the final pose.
    bool was = loading_;
    // Raising the loading flag makes the other overload skip activation. The former value is put
    // back rather than false, so that a call made during a real load leaves activation to EndLoad.
    loading_ = true;
    GameObject& g = Instantiate(original, parent);
    loading_ = was;
    g.SetPosition(worldPosition);
    g.SetRotation(worldRotation);
    if (!loading_) g.RefreshActive(parent ? parent->activeInHierarchy_ : true);
    return g;
}

void Scene::MarkDestroyed(GameObject& o) {
    // A second request is ignored, which keeps one destroy from being queued twice. The object
    // stays active and keeps its hooks until RemoveDestroyed gets to it.
    if (o.destroyPending_) return;
    o.destroyPending_ = true;
    pendingRemoval_.emplace_back(&o);
}

void Scene::Destroy(GameObject& o, float delay) {
    if (delay > 0) {
        // Held by handle, so if the object goes earlier for another reason, the entry is simply
        // dropped.
        delayedDestroy_.emplace_back(Ref<GameObject>(&o), time.timeSinceLevelLoad + delay);
        return;
    }
    MarkDestroyed(o);
}

void Scene::DestroyImmediate(GameObject& o) {
    // During a walk plain pointers to the object may be in use, so the request turns into an
    // ordinary Destroy.
    if (walking_ > 0) {
        MarkDestroyed(o);
        return;
    }
    // Held while the removal hooks run: a nested DestroyImmediate then marks its object, which the
    // next RemoveDestroyed takes away.
    WalkGuard guard(*this);
    Remove(o);
}

void Scene::Remove(GameObject& o) {
    // Children first go with their parent; hooks run parent first.
    std::vector<GameObject*> subtree;
    // Gathers the subtree parent first. A std::function is used because the lambda has to call
    // itself.
    std::function<void(GameObject&)> collect = [&](GameObject& g) {
        subtree.push_back(&g);
        for (auto& c : g.children_)
            if (c) collect(*c);
    };
    collect(o);
    // Every disable hook of the subtree, then every destroy hook.
    for (GameObject* g : subtree)
        for (auto& c : g->components_)
            if (!c->removed_) c->EngineDisable();
    // A separate pass, so that no object in the subtree is still enabled when the first destroy
    // hook runs. EngineDestroy finds live_ already false and does not repeat the disable hook.
    for (GameObject* g : subtree)
        for (auto& c : g->components_)
            if (!c->removed_) c->EngineDestroy();
    // Systems are told after the hooks but before the memory goes, so they can still read the
    // object.
    for (auto& s : systems_)
        for (GameObject* g : subtree) s->ObjectRemoved(*this, *g);
    // Only the top object is unlinked from its parent; the links below it vanish with the objects
    // that hold them.
    if (o.parent_) {
        auto& sib = o.parent_->children_;
        sib.erase(std::remove_if(sib.begin(), sib.end(), [&](const Ref<GameObject>& r) { return r.get() == &o; }),
                  sib.end());
    }
    // Free the objects (handles now read as empty).
    componentsFreed_ = true;
    ++structureEpoch_;
    std::vector<GameObject*> dead(subtree);
    // Sorted by address for the binary search below, which lets one pass over the scene's objects
    // drop the whole subtree and keep the order of the rest.
    std::sort(dead.begin(), dead.end());
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const std::unique_ptr<GameObject>& p) {
                                      return std::binary_search(dead.begin(), dead.end(), p.get());
                                  }),
                   objects_.end());
}

void Scene::RemoveDestroyed() {
    double now = time.timeSinceLevelLoad;
    for (auto it = delayedDestroy_.begin(); it != delayedDestroy_.end();) {
        if (!it->first) {
            it = delayedDestroy_.erase(it);
        } else if (it->second <= now + 1e-9) {
            MarkDestroyed(*it->first);
            it = delayedDestroy_.erase(it);
        } else {
            ++it;
        }
    }
    // Removal hooks may destroy more; loop until settled.
    while (!pendingRemoval_.empty()) {
        // The batch is taken out because hooks add to pendingRemoval_ while it is worked through.
        // Clearing afterwards puts the moved-from vector in a known, empty state.
        auto batch = std::move(pendingRemoval_);
        pendingRemoval_.clear();
        for (auto& r : batch) {
            GameObject* g = r.get();
            // Empty when the object was already freed, for instance along with a parent earlier in
            // the batch.
            if (!g) continue;
            if (g->destroyPending_) {
                Remove(*g);
            } else {
                // Only single components were removed.
                for (auto& c : g->components_)
                    if (c->removed_ && c->created_) c->OnDestroy(), c->created_ = false;
                // Freed only after the destroy hooks of all removed components of this object have
                // run.
                g->components_.erase(std::remove_if(g->components_.begin(), g->components_.end(),
                                                    [](const std::unique_ptr<Component>& c) { return c->removed_; }),
                                     g->components_.end());
                componentsFreed_ = true;
                ++structureEpoch_;
            }
        }
    }
    // Most frames free nothing, and then the lists have nothing to drop.
    if (componentsFreed_) DropFreedComponents();
}

void Scene::DropFreedComponents() {
    componentsFreed_ = false;
    // Makes RunUpdates rebuild its list of plain pointers, which may still name the freed
    // components.
    componentsChanged_ = true;
    const size_t before = components_.size();
    auto gone = [](const Ref<Component>& r) { return !r; };
    components_.erase(std::remove_if(components_.begin(), components_.end(), gone), components_.end());
    // The type lists hold a subset of components_, so if nothing dropped out there, they need no
    // cleaning.
    if (components_.size() != before)
        for (auto& [type, list] : typeLists_)
            list.items.erase(std::remove_if(list.items.begin(), list.items.end(), gone), list.items.end());
}

// Returns the first match in order of creation, since objects_ is only appended to and removal
// keeps its order.
GameObject* Scene::Find(std::string_view name, bool includeInactive) const {
    for (auto& o : objects_)
        if (o->name == name && !o->destroyPending_ && (includeInactive || o->activeInHierarchy_)) return o.get();
    return nullptr;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy_ && !o->destroyPending_) return o.get();
    return nullptr;
}

// Inactive objects are found too. For "Menu/Panel/OK" the first root named Menu is taken, then its
// first child named Panel, then OK. The first match at each level is final: another branch with
// the same names is not tried.
GameObject* Scene::FindPath(std::string_view path) const {
    size_t slash = path.find('/');
    // Without a slash the position is npos and substr takes the whole text, so the loop below is
    // skipped.
    std::string_view first = path.substr(0, slash);
    GameObject* cur = nullptr;
    for (GameObject* r : RootList())
        if (r->name == first) {
            cur = r;
            break;
        }
    while (cur && slash != std::string_view::npos) {
        path = path.substr(slash + 1);
        slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        GameObject* next = nullptr;
        for (auto& c : cur->children_)
            if (c && c->name == part) {
                next = c.get();
                break;
            }
        cur = next;
    }
    return cur;
}

const std::vector<GameObject*>& Scene::RootList() const {
    // Paths are looked up and the scene walked every frame; objects come, go or move far less.
    if (rootsEpoch_ != structureEpoch_ || rootsCount_ != objects_.size()) {
        // The count is compared as well as the epoch because creating an object does not raise the
        // epoch. The vector is refilled in place, so a loop that may create or move objects should
        // use Roots(), which copies.
        roots_.clear();
        for (auto& o : objects_)
            if (!o->parent_) roots_.push_back(o.get());
        rootsEpoch_ = structureEpoch_;
        rootsCount_ = objects_.size();
    }
    return roots_;
}

std::vector<GameObject*> Scene::Roots() const { return RootList(); }

// Depth first, each parent before its children, inactive objects included.
std::vector<GameObject*> Scene::AllObjects() const {
    std::vector<GameObject*> out;
    std::function<void(GameObject*)> walk = [&](GameObject* g) {
        out.push_back(g);
        for (auto& c : g->children_)
            if (c) walk(c.get());
    };
    for (GameObject* r : RootList()) walk(r);
    return out;
}

void Scene::RegisterComponent(Component& c) {
    components_.emplace_back(&c);
    componentsChanged_ = true;
    // Only types that were asked for before have a list; a later first request finds this
    // component through components_.
    for (auto& [type, list] : typeLists_)
        if (list.matches(c)) list.items.emplace_back(&c);
}

const std::vector<Ref<Component>>& Scene::TypeListFor(std::type_index type, bool (*matches)(const Component&)) const {
    auto [it, made] = typeLists_.try_emplace(type);
    TypeList& list = it->second;
    if (made) {
        // The first lookup of a type walks the scene once; later components join as they come.
        list.matches = matches;
        for (const Ref<Component>& r : components_)
            if (Component* c = r.get(); c && matches(*c)) list.items.push_back(r);
    }
    // The reference stays tied to the live list, and its handles can read as empty between a
    // removal and the next DropFreedComponents, so users have to check each one.
    return list.items;
}
void Scene::QueueStart(Component& c) { startQueue_.emplace_back(&c); }

void Scene::AddTimer(Component& c, std::string op, float delay, float repeat) {
    // A negative delay counts as 0. The sequence number identifies the timer and settles the order
    // of calls due at the same time.
    timers_.push_back(
        {Ref<Component>(&c), std::move(op), time.timeSinceLevelLoad + std::max(0.f, delay), repeat, seq_++});
}

void Scene::CancelTimers(const Component& c, std::string_view op, bool all) {
    // Only marked: the entries stay in place until RunTimers clears them out, so cancelling from
    // within a timed call shifts nothing.
    for (auto& t : timers_)
        if (t.target.get() == &c && (all || t.op == op)) t.cancelled = true;
}

bool Scene::HasTimer(const Component& c, std::string_view op) const {
    for (auto& t : timers_)
        if (!t.cancelled && t.target.get() == &c && t.op == op) return true;
    return false;
}

void Scene::After(float delay, std::function<void()> fn) {
    sceneCalls_.push_back({time.timeSinceLevelLoad + std::max(0.f, delay), seq_++, std::move(fn)});
}

void Scene::AddRoutine(Component& c, Routine r) {
    // From here on the scene owns the coroutine frame and has to destroy it on each way out.
    Routine::Handle h = r.Release();
    if (!h) return;
    // Has to be set before the first resume, because Wait and NextFrame read the scene's clock
    // through the promise.
    h.promise().scene = this;
    h.promise().ready = nullptr;
    // Runs at once up to its first wait, as a started routine does.
    h.resume();
    // A finished routine stays suspended at its final point, so its frame is not freed by itself.
    if (h.done()) {
        h.destroy();
        return;
    }
    routines_.push_back({Ref<Component>(&c), h});
}

void Scene::RunStarts() {
    // Starts queued by starts run in the same phase (they are new components of this frame too).
    while (!startQueue_.empty()) {
        auto batch = std::move(startQueue_);
        startQueue_.clear();
        for (auto& r : batch) {
            Component* c = r.get();
            if (!c) continue;
            // Cleared even if the component is inactive now, since EngineEnable queues it again
            // only while this flag is false.
            c->startQueued_ = false;
            if (c->started_) continue;
            if (c->IsActiveAndEnabled()) c->EngineStart();  // else it queues again when enabled
        }
    }
}

void Scene::RunUpdates() {
    // The walk goes over plain pointers, rebuilt only when components came or went: none is
    // freed while the engine walks (removal waits for the end of the frame), and ones made by
    // the frame steps join the next frame's walk. Components whose Update() is the empty one
    // are left out of it.
    if (componentsFreed_) DropFreedComponents();  // removed at once between two frames
    if (componentsChanged_) {
        componentsChanged_ = false;
        updateWalk_.clear();
        // The exact class is compared, so a subclass that inherited the note from its base but has
        // a type of its own stays in the walk.
        for (const Ref<Component>& r : components_)
            if (Component* c = r.get(); c && !(c->emptyUpdateType_ && typeid(*c) == *c->emptyUpdateType_))
                updateWalk_.push_back(c);
    }
    const size_t count = updateWalk_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = updateWalk_[i];
        // Asked at each component's turn, so one that an earlier Update() switched off is skipped
        // in this same frame, and one enabled just now waits until it has had its start.
        if (c->started_ && c->live_ && c->IsActiveAndEnabled()) c->EngineUpdate();
    }
}

void Scene::RunTimers() {
    double now = time.timeSinceLevelLoad + 1e-9;
    // Due calls in order of due time, then of scheduling; calls scheduled by them wait for later.
    std::vector<std::pair<double, uint64_t>> due;
    // Pairs compare by due time and then by sequence number, which gives the wanted order from a
    // plain sort.
    for (auto& t : timers_)
        if (!t.cancelled && t.due <= now) due.emplace_back(t.due, t.seq);
    std::sort(due.begin(), due.end());
    for (auto& [when, seq] : due) {
        // Looked up anew for each call, because an earlier one may have added timers and moved the
        // vector's contents.
        auto it = std::find_if(timers_.begin(), timers_.end(), [s = seq](const Timer& t) { return t.seq == s; });
        if (it == timers_.end() || it->cancelled) continue;  // cancelled by an earlier call
        // A timer due at 1.0 with rate 0.5, reached at 2.2, moves on to 2.5 and is called once,
        // not three times.
        if (it->repeat >= 0) {
            while (it->due <= now) it->due += it->repeat;  // catch up without piling up calls
        } else {
            // Marked before the call, so IsInvoking() is already false inside the operation unless
            // it schedules itself again.
            it->cancelled = true;  // consumed
        }
        Ref<Component> target = it->target;
        std::string op = it->op;  // copy: the call may add timers
        Component* c = target.get();
        // Whether the component is enabled is not asked: timed calls go on while it is switched
        // off and end only with its object or a cancel.
        if (!c || c->gameObject().destroyed()) continue;
        if (!c->Call(op)) Log::Warning("timed call to unknown operation " + op);
    }
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.cancelled || !t.target; }),
        timers_.end());

    // Stable, so calls with equal due times keep the order in which they were scheduled.
    std::stable_sort(sceneCalls_.begin(), sceneCalls_.end(),
                     [](const SceneCall& a, const SceneCall& b) { return a.due < b.due; });
    // The due functions are moved out before the first one runs: one that calls After() adds to
    // sceneCalls_, and its call waits for a later frame even with delay 0.
    std::vector<std::function<void()>> calls;
    while (!sceneCalls_.empty() && sceneCalls_.front().due <= now) {
        calls.push_back(std::move(sceneCalls_.front().fn));
        sceneCalls_.erase(sceneCalls_.begin());
    }
    for (auto& f : calls) f();
}

void Scene::RunRoutines() {
    // Taken out so that a routine which starts another one appends to the emptied routines_
    // instead of the list being looped over.
    auto snapshot = std::move(routines_);
    routines_.clear();
    std::vector<RoutineSlot> keep;
    for (auto& r : snapshot) {
        Component* owner = r.owner.get();
        if (!owner || owner->gameObject().destroyed()) {
            r.handle.destroy();
            continue;
        }
        auto& p = r.handle.promise();
        if (!p.ready || p.ready()) {
            // Dropped before resuming, as the next wait puts in its own condition; a leftover one
            // would be tested again in its place.
            p.ready = nullptr;
            r.handle.resume();
            if (r.handle.done()) {
                r.handle.destroy();
                continue;
            }
        }
        keep.push_back(r);
    }
    // Routines started during this phase were appended to routines_.
    for (auto& r : routines_) keep.push_back(r);
    routines_ = std::move(keep);
}

void Scene::Frame(float dt) {
    // The clock moves first, so all phases of the frame read the same time.
    time.Advance(dt);
    {
        WalkGuard guard(*this);
        // Walked by index because a system may add another one, and growing the vector would break
        // an iterator.
        for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->BeginFrame(*this);
        const auto fixedFrom = std::chrono::steady_clock::now();
        for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->FixedUpdate(*this);
        lastFixedStepSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - fixedFrom).count();
        // Starts come before updates, so a component queued last frame has had Start() before its
        // first Update(). Timers and routines then act on what the updates left, and LateUpdate
        // sees the outcome of all of them.
        RunStarts();
        RunUpdates();
        RunTimers();
        RunRoutines();
        for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->LateUpdate(*this);
    }
    // Runs outside the guarded block, when no phase holds plain pointers any more.
    RemoveDestroyed();
    // Routines owned by removed objects end now rather than next frame.
    for (auto it = routines_.begin(); it != routines_.end();) {
        if (!it->owner) {
            it->handle.destroy();
            it = routines_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace zest
