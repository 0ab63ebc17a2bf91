#pragma once
// The scene owns every object. One frame, in this order:
//   input (systems' BeginFrame) → fixed physics steps (systems' FixedStep) → start steps →
//   frame steps → timed calls due → routines due → animators and tweens (systems' LateUpdate) →
//   removal of destroyed objects → (render, by the caller).
// Structural changes made while the engine walks (create, destroy, reparent) are safe: walks go
// over a list taken before they start, and removal happens only at the end of the frame.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/time.h"

namespace zest {

// Engine subsystems (physics, input, animation, audio...) hook into the frame through this.
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    virtual void BeginFrame(Scene&) {}
    virtual void FixedUpdate(Scene&) {}  // called once per frame; does its own accumulation
    virtual void LateUpdate(Scene&) {}
    virtual void ObjectRemoved(Scene&, GameObject&) {}
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene game code runs in (the last one constructed that is still alive).
    static Scene* Active();

    Time time;

    // While loading, new objects get no creation/enable calls; EndLoad runs them all in
    // creation order, the way a scene file would come to life.
    void BeginLoad() { loading_ = true; }
    void EndLoad();
    bool loading() const { return loading_; }

    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    // Clone a tree with all its components; handles inside the tree point into the copy.
    GameObject& Instantiate(const GameObject& original, GameObject* parent = nullptr);
    GameObject& Instantiate(const GameObject& original, Vec3 worldPosition, float worldRotation,
                            GameObject* parent = nullptr);
    // Removal at the end of this frame, or after a delay in seconds of scene time.
    void Destroy(GameObject& o, float delay = 0);
    void Destroy(Ref<GameObject> o, float delay = 0) {
        if (o) Destroy(*o, delay);
    }
    // Removes at once unless the engine is walking the scene, where it is deferred to the
    // end of the frame like Destroy.
    void DestroyImmediate(GameObject& o);

    GameObject* Find(std::string_view name, bool includeInactive = false) const;
    GameObject* FindWithTag(std::string_view tag) const;
    GameObject* FindPath(std::string_view path) const;  // "Root/Child/Grandchild"
    std::vector<GameObject*> Roots() const;
    std::vector<GameObject*> AllObjects() const;  // hierarchy order: each root, then its subtree

    // Scene-wide lookups by type go through a list per asked type, kept as components come and
    // go, so a per-frame lookup costs the components of that type, not the whole scene.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const Ref<Component>& r : OfType<T>())
            if (Component* c = r.get())
                if (!c->removed_ && (includeInactive || c->IsActiveAndEnabled())) return Cast<T>(c);
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const Ref<Component>& r : OfType<T>())
            if (Component* c = r.get())
                if (!c->removed_ && (includeInactive || c->IsActiveAndEnabled())) out.push_back(Cast<T>(c));
        return out;
    }

    // One frame of dt seconds (clamped to Time::maximumDeltaTime).
    void Frame(float dt);
    // Wall-clock seconds the last frame spent in the systems' fixed steps (the physics).
    double lastFixedStepSeconds() const { return lastFixedStepSeconds_; }

    // A scene-wide timed call not tied to one component (it ends with the scene).
    void After(float delay, std::function<void()> fn);

    // Subsystems, created on first use and called in the frame phases in creation order.
    template <class S>
    S& System() {
        auto key = std::type_index(typeid(S));
        auto it = systemIndex_.find(key);
        if (it != systemIndex_.end()) return static_cast<S&>(*systems_[it->second]);
        systems_.push_back(std::make_unique<S>(*this));
        systemIndex_[key] = systems_.size() - 1;
        return static_cast<S&>(*systems_.back());
    }
    template <class S>
    S* FindSystem() const {
        auto it = systemIndex_.find(std::type_index(typeid(S)));
        return it == systemIndex_.end() ? nullptr : static_cast<S*>(systems_[it->second].get());
    }

    bool walking() const { return walking_ > 0; }
    void QueueRemoval(GameObject& o) { pendingRemoval_.emplace_back(&o); }
    size_t objectCount() const { return objects_.size(); }
    // Moves on whenever objects or components are freed or an object changes parent: pointers
    // resolved, and depths counted, while it read the same are still good.
    uint64_t structureEpoch() const { return structureEpoch_; }

    // Used by Component.
    void AddTimer(Component& c, std::string op, float delay, float repeat);
    void CancelTimers(const Component& c, std::string_view op, bool all);
    bool HasTimer(const Component& c, std::string_view op) const;
    void AddRoutine(Component& c, Routine r);
    void QueueStart(Component& c);
    void RegisterComponent(Component& c);

private:
    struct Timer {
        Ref<Component> target;
        std::string op;
        double due;
        float repeat;  // < 0: once
        uint64_t seq;
        bool cancelled = false;
    };
    struct RoutineSlot {
        Ref<Component> owner;
        Routine::Handle handle;
    };
    struct SceneCall {
        double due;
        uint64_t seq;
        std::function<void()> fn;
    };
    struct WalkGuard {
        Scene& s;
        explicit WalkGuard(Scene& sc) : s(sc) { ++s.walking_; }
        ~WalkGuard() { --s.walking_; }
    };

    // Every component that is a T (or derives from one), in creation order.
    struct TypeList {
        bool (*matches)(const Component&) = nullptr;
        std::vector<Ref<Component>> items;
    };
    template <class T>
    static bool Matches(const Component& c) {
        return dynamic_cast<const T*>(&c) != nullptr;
    }
    template <class T>
    static T* Cast(Component* c) {
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(c);
        else
            return dynamic_cast<T*>(c);
    }
    template <class T>
    const std::vector<Ref<Component>>& OfType() const {
        return TypeListFor(std::type_index(typeid(T)), &Matches<T>);
    }
    const std::vector<Ref<Component>>& TypeListFor(std::type_index type, bool (*matches)(const Component&)) const;

    void RunStarts();
    void RunUpdates();
    void RunTimers();
    void RunRoutines();
    void RemoveDestroyed();
    void DropFreedComponents();
    void MarkDestroyed(GameObject& o);
    void Remove(GameObject& o);
    struct CloneMap;
    GameObject& CloneTree(const GameObject& src, GameObject* parent, CloneMap& map);

    std::vector<std::unique_ptr<GameObject>> objects_;  // ownership; order of creation
    std::vector<Ref<Component>> components_;            // creation order, for walks and lookups
    std::vector<Component*> updateWalk_;                // components_ resolved, for the frame steps
    bool componentsChanged_ = false;                    // updateWalk_ is behind components_
    bool componentsFreed_ = false;                      // components_ holds handles that read empty
    mutable std::unordered_map<std::type_index, TypeList> typeLists_;
    std::vector<Ref<Component>> startQueue_;
    std::vector<Timer> timers_;
    std::vector<RoutineSlot> routines_;
    std::vector<SceneCall> sceneCalls_;
    std::vector<std::pair<Ref<GameObject>, double>> delayedDestroy_;
    std::vector<Ref<GameObject>> pendingRemoval_;
    std::vector<std::unique_ptr<SceneSystem>> systems_;
    std::map<std::type_index, size_t> systemIndex_;
    uint64_t seq_ = 0;
    uint64_t structureEpoch_ = 0;
    // The roots in order of creation, as last found; good while the structure epoch and the
    // number of objects are what they were then (an object made, freed or given a new parent
    // moves one of them).
    const std::vector<GameObject*>& RootList() const;
    mutable std::vector<GameObject*> roots_;
    mutable uint64_t rootsEpoch_ = 0;
    mutable size_t rootsCount_ = size_t(-1);
    double lastFixedStepSeconds_ = 0;
    int walking_ = 0;
    bool loading_ = false;
    Scene* previousActive_ = nullptr;
    friend class GameObject;  // a new parent moves the structure epoch on
};

}  // namespace zest
