#pragma once
// How the rules reach into the scene the builders made. The rules address objects by child
// index, name, tag and component; a builder that changes its order or forgets an object would
// otherwise make a rule quietly do nothing. Every lookup here that finds nothing (or, for a
// child index, finds a child of another name) writes one warning naming the rule and the path it
// expected, once per rule and path, and hands back what it found, so the rule goes on as before.
// The wiring test drives every screen and fails on the first miss recorded here.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace zest::game {

// A child index a rule relies on, with the name the builder gives that child (empty where the
// builder names children by content, such as knife cells by knife number).
struct ChildSlot {
    std::string_view name;
    int index = 0;
};

class Wiring {
public:
    // Records a miss and logs it the first time this rule misses this path.
    static void Missing(std::string_view rule, std::string_view path);
    // Every distinct miss since the last Reset, "rule: path", in the order they happened.
    static const std::vector<std::string>& Misses();
    static void Reset();

    // Child `slot` of `parent`; a miss when there is none or it has another name. A null parent
    // was itself a miss (already reported) and yields null quietly.
    static GameObject* Child(GameObject* parent, ChildSlot slot, std::string_view rule);
    // A builder's own check of the child indices it promises the rules, as it finishes a part.
    static void Expect(GameObject& parent, std::initializer_list<ChildSlot> slots, std::string_view builder) {
        for (ChildSlot slot : slots) Child(&parent, slot, builder);
    }
    // `levels` parents up from `g`.
    static GameObject* Up(GameObject* g, int levels, std::string_view rule);

    // Component T on `g` (null quietly when `g` is null).
    template <class T>
    static T* Get(GameObject* g, std::string_view rule, std::string_view what) {
        if (!g) return nullptr;
        T* c = g->GetComponent<T>();
        if (!c) Missing(rule, g->Path() + " <" + std::string(what) + ">");
        return c;
    }
    // The scene's first active T (FindObjectOfType).
    template <class T>
    static T* Find(Scene& s, std::string_view rule, std::string_view what) {
        T* c = s.FindObjectOfType<T>();
        if (!c) Missing(rule, "<" + std::string(what) + "> in the scene");
        return c;
    }
    // The active object named `name`, as Scene::Find looks; a miss only when the scene has no
    // object of that name at all (an inactive one is simply not there to act on).
    static GameObject* Named(Scene& s, std::string_view name, std::string_view rule);
    // The first object tagged `tag`.
    static GameObject* Tagged(Scene& s, std::string_view tag, std::string_view rule);
    // A scene reference a builder hands a component (a GameManager field and the like).
    static GameObject* Ref(const zest::Ref<GameObject>& r, std::string_view rule, std::string_view field);
};

}  // namespace zest::game
