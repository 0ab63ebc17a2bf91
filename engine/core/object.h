#pragma once
// Scene objects and components: the model every game rule is written in.
//
// Lifecycle of a component (the engine calls the public Engine* entry points, which call the
// protected hooks, so a subclass never has to remember a base call):
//   creation  once, when its object first becomes active in the hierarchy (or, for an object
//             built while the scene loads, when the load ends);
//   enable    right after creation, and each time it becomes active-and-enabled again;
//   disable   each time it stops being active-and-enabled (also just before destroy);
//   start     once, in the start phase of the next frame, before its first frame step;
//   frame     every frame while active-and-enabled and started;
//   trigger   after a physics step, for each collider that touched this object's collider;
//   destroy   once, when its object is removed at the end of the frame.
// When a subtree is activated, objects are visited parent first, and each object's components
// in the order they were added: creation then enable for each component in turn.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"

namespace zest {

class Scene;
class GameObject;

// A component field that a clone does not copy: the copy starts from the value the field was
// declared with, as a fresh component would. For run state the component builds for itself
// (has this knife been thrown, a body in the physics world); every other field copies by
// default, so a field added later is never silently reset in clones.
//     FreshOnClone<bool> clicked_{false};
template <class T>
class FreshOnClone {
public:
    FreshOnClone() = default;
    FreshOnClone(T initial) : initial_(initial), value_(std::move(initial)) {}
    FreshOnClone(const FreshOnClone& o) : initial_(o.initial_), value_(o.initial_) {}
    FreshOnClone& operator=(const FreshOnClone&) = delete;
    FreshOnClone& operator=(T v) {
        value_ = std::move(v);
        return *this;
    }
    operator const T&() const { return value_; }
    T& get() { return value_; }
    const T& get() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

private:
    T initial_{};
    T value_{};
};

class Component : public Object {
public:
    Component() = default;
    // A copy keeps the enabled flag and what is known of its Update(); run state starts fresh.
    Component(const Component& o) : Object(o), emptyUpdateType_(o.emptyUpdateType_), enabled_(o.enabled_) {}
    Component& operator=(const Component&) = delete;
    ~Component() override = default;

    GameObject& gameObject() const { return *owner_; }
    Scene& scene() const;
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool IsActiveAndEnabled() const;
    bool started() const { return started_; }

    // Named operations: what timed calls, animation events and scene buttons call by name.
    // Subclasses answer the names they expose (some take one scene object as argument, as
    // buttons bound with an argument do) and pass the rest to their base.
    virtual bool CallOperation(std::string_view /*op*/, GameObject* /*arg*/) { return false; }
    bool Call(std::string_view op, GameObject* arg = nullptr) { return CallOperation(op, arg); }

    // Timed calls by operation name; they end when this component's object is removed.
    void Invoke(std::string op, float delay);
    void InvokeRepeating(std::string op, float delay, float rate);
    void CancelInvoke(std::string_view op);
    void CancelInvoke();
    bool IsInvoking(std::string_view op) const;

    // Routines run until they finish or this component's object is removed.
    void StartRoutine(Routine routine);

    // Engine entry points.
    void EngineCreate();
    void EngineEnable();
    void EngineDisable();
    void EngineStart();
    void EngineUpdate() { Update(); }
    void EngineTrigger(GameObject& other) { OnTriggerEnter2D(other); }
    void EngineDestroy();

    // A copy of this component for a cloned object. Fields copy by default (see ComponentOf);
    // the clone points the copied handles that aim inside the cloned tree at the copies.
    virtual std::unique_ptr<Component> CloneComponent() const = 0;
    bool created() const { return created_; }

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnTriggerEnter2D(GameObject&) {}
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Scene;
    template <class, class>
    friend class ComponentOf;
    GameObject* owner_ = nullptr;
    // The type that keeps Update() empty as this one does, if known (see ComponentOf): an
    // object of just that type needs no frame step.
    const std::type_info* emptyUpdateType_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool live_ = false;     // enable hook ran and disable not yet
    bool removed_ = false;  // RemoveComponent asked; gone at the end of the frame
};

// CRTP helper: gives a component type its clone, the type's own copy constructor. Leave that
// defaulted and mark the fields that must start fresh with FreshOnClone.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
public:
    using Base::Base;
    std::unique_ptr<Component> CloneComponent() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

private:
    // Derived and its bases declare no Update(): the one it has is Component's, which does
    // nothing. An Update() declared where it cannot be seen from here counts as one.
    static constexpr bool KeepsEmptyUpdate() {
        if constexpr (requires { &Derived::Update; })
            return std::is_same_v<decltype(&Derived::Update), void (Component::*)()>;
        else
            return false;
    }
    struct NoteUpdate {
        explicit NoteUpdate(Component& c) {
            if constexpr (KeepsEmptyUpdate()) c.emptyUpdateType_ = &typeid(Derived);
        }
        NoteUpdate(const NoteUpdate&) = default;  // the copy's base copied the note
    };
    [[no_unique_address]] NoteUpdate noteUpdate_{*this};
};

// What a component is, asked by type: GetComponent<Rigidbody2D>() passes every component of the
// object before the one it wants, and a dynamic_cast that fails walks the class tree comparing
// type names at each step. The answer depends only on the component's own class, so it is worked
// out once per class and remembered, for each asked type and thread: where the asked part sits
// in such a component, or that there is none.
class KnownCasts {
public:
    static constexpr ptrdiff_t kNone = PTRDIFF_MIN;
    // The remembered offset for components of this class, or null when not met yet.
    const ptrdiff_t* Find(const std::type_info* type) const;
    void Add(const std::type_info* type, ptrdiff_t offset);

private:
    struct Known {
        const std::type_info* type = nullptr;
        ptrdiff_t offset = 0;
    };
    size_t Slot(const std::type_info* type, size_t size) const;
    std::vector<Known> slots_ = std::vector<Known>(32);  // open addressing, at most half full
    size_t used_ = 0;
};

template <class T>
T* ComponentAs(Component* c) {
    if constexpr (std::is_same_v<T, Component>) {
        return c;
    } else {
        thread_local KnownCasts known;
        const std::type_info* type = &typeid(*c);
        if (const ptrdiff_t* offset = known.Find(type))
            return *offset == KnownCasts::kNone ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + *offset);
        T* t = dynamic_cast<T*>(c);
        known.Add(type, t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : KnownCasts::kNone);
        return t;
    }
}

class GameObject : public Object {
public:
    GameObject() = default;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    // Local transform: position, Euler angles in degrees (z is the screen-plane rotation), scale.
    Vec3 localPosition;
    Vec3 localEuler;
    Vec3 localScale = Vec3::One();

    Scene& scene() const { return *scene_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool on);
    bool destroyed() const { return destroyPending_; }

    GameObject* parent() const { return parent_.get(); }
    int childCount() const { return int(children_.size()); }
    GameObject* GetChild(int index) const;
    const std::vector<Ref<GameObject>>& children() const { return children_; }
    int SiblingIndex() const;
    // Re-parents; with worldPositionStays the world pose is kept. nullptr detaches to the root.
    void SetParent(GameObject* newParent, bool worldPositionStays = true);
    void DetachFromParent() { SetParent(nullptr, true); }
    std::string Path() const;

    // World transform, derived through the parents (2D: rotation about z only).
    Vec3 Position() const;
    void SetPosition(Vec3 world);
    float Rotation() const;  // world z rotation, degrees
    void SetRotation(float worldZ);
    Vec3 LossyScale() const;
    // The 2D world pose in one walk up the parents: the same values as Position().xy() and
    // Rotation(), and as SetPosition({x, y, Position().z}) then SetRotation() (world z kept).
    void GetPose2D(Vec2& position, float& rotation) const {
        if (const GameObject* up = CachedParent()) return GetPose2DUnder(up, position, rotation);
        position = localPosition.xy();
        rotation = localEuler.z + 0.f;
    }
    void SetPose2D(Vec2 position, float rotation) {
        if (GameObject* up = CachedParent()) return SetPose2DUnder(up, position, rotation);
        localPosition.x = position.x;
        localPosition.y = position.y;
        localEuler.z = rotation - 0.f;
    }
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        Attach(std::move(c));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->removed_)
                if (auto* t = ComponentAs<T>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_)
            if (ch && (includeInactive || ch->activeInHierarchy_))
                if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->removed_)
                if (auto* t = ComponentAs<T>(c.get())) out.push_back(t);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Removes one component at the end of the frame (disable and destroy hooks run then).
    void RemoveComponent(Component* c);

    // Engine use.
    void Attach(std::unique_ptr<Component> c);

private:
    friend class Scene;
    friend class Component;
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        for (T* t : GetComponents<T>()) out.push_back(t);
        for (auto& ch : children_)
            if (ch && (includeInactive || ch->activeInHierarchy_)) ch->CollectInChildren(out, includeInactive);
    }
    void RefreshActive(bool parentActive);
    GameObject* Root();
    // Rotate(v, localEuler.z) and Rotate(v, -localEuler.z), with the cosine and sine kept for
    // the angle they were worked out for: a parent's angle is read far more often than it
    // changes (every child's pose goes through it).
    Vec2 Turned(Vec2 v) const { return RotateKept(v, localEuler.z, turn_); }
    Vec2 Unturned(Vec2 v) const { return RotateKept(v, -localEuler.z, unturn_); }

    struct Turn {
        bool known = false;
        uint32_t degreeBits = 0;  // the angle's bits
        float c = 1, s = 0;
        void Take(float degrees, uint32_t bits);  // works them out for this angle
    };
    // Rotate(v, degrees) with the cosine and sine of `turn` when they are for this very angle (the
    // same bits: the same results as working them out again).
    static Vec2 RotateKept(Vec2 v, float degrees, Turn& turn) {
        const uint32_t bits = std::bit_cast<uint32_t>(degrees);
        if (!turn.known || bits != turn.degreeBits) turn.Take(degrees, bits);
        return {v.x * turn.c - v.y * turn.s, v.x * turn.s + v.y * turn.c};
    }
    // parent(), resolved once per structure epoch of the scene (see Scene::structureEpoch).
    GameObject* CachedParent() const { return parentEpoch_ == *structureEpoch_ ? parentSeen_ : ResolveParent(); }
    GameObject* ResolveParent() const;
    void GetPose2DUnder(const GameObject* up, Vec2& position, float& rotation) const;
    void SetPose2DUnder(GameObject* up, Vec2 position, float rotation);
    void GetPose2DDeep(const GameObject* up, Vec2& position, float& rotation) const;
    void SetPose2DDeep(GameObject* up, Vec2 position, float rotation);

    Scene* scene_ = nullptr;
    Ref<GameObject> parent_;
    std::vector<Ref<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyPending_ = false;
    mutable Turn turn_, unturn_;
    const uint64_t* structureEpoch_ = nullptr;  // the scene's
    mutable GameObject* parentSeen_ = nullptr;
    mutable uint64_t parentEpoch_ = ~uint64_t(0);  // never an epoch: nothing seen yet
};

// Inline: asked of every component in every frame walk.
inline bool Component::IsActiveAndEnabled() const {
    return owner_ && enabled_ && owner_->activeInHierarchy() && !removed_;
}

}  // namespace zest
