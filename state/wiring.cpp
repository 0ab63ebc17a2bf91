/*
 * Looks up scene objects for the rules and records each distinct failed lookup once. The lookups
 * hand their failures to Missing, which files them in one process-wide book and logs a warning.
 * They return what they found, null included, so callers must test the result.
 */
#include "state/wiring.h"

#include <set>

#include "engine/core/log.h"

namespace zest::game {

namespace {
// The set rejects repeats; the vector keeps the order of first occurrence. Both must change
// together.
struct MissBook {
    std::set<std::string, std::less<>> seen;
    std::vector<std::string> inOrder;
};
MissBook& Book() {
    static MissBook b;
    return b;
}
}  // namespace

void Wiring::Missing(std::string_view rule, std::string_view path) {
    std::string line = std::string(rule) + ": " + std::string(path);
    auto& b = Book();
    if (!b.seen.insert(line).second) return;  // once: a rule that misses every frame logs one line
    b.inOrder.push_back(line);
    Log::Warning("wiring: " + line + " is not there");
}

// Refers to the live list, so later misses appear in it and Reset empties it.
const std::vector<std::string>& Wiring::Misses() { return Book().inOrder; }

// Clearing the set too lets an old miss be logged again.
void Wiring::Reset() {
    Book().seen.clear();
    Book().inOrder.clear();
}

GameObject* Wiring::Child(GameObject* parent, ChildSlot slot, std::string_view rule) {
    if (!parent) return nullptr;
    GameObject* c = parent->GetChild(slot.index);
    if (!c) {
        Missing(rule, parent->Path() + "/" + std::string(slot.name.empty() ? "?" : slot.name) + " (child " +
                          std::to_string(slot.index) + ")");
    } else if (!slot.name.empty() && c->name != slot.name) {
        Missing(rule, parent->Path() + "/" + std::string(slot.name) + " (child " + std::to_string(slot.index) +
                          ", found " + c->name + ")");
    }
    return c;
}

GameObject* Wiring::Up(GameObject* g, int levels, std::string_view rule) {
    if (!g) return nullptr;
    GameObject* at = g;
    // Stops at the root: asking for 3 levels from an object with 2 ancestors gives null and a
    // miss. Zero levels gives the object itself.
    for (int i = 0; at && i < levels; ++i) at = at->parent();
    if (!at) Missing(rule, g->Path() + " (" + std::to_string(levels) + " levels up)");
    return at;
}

GameObject* Wiring::Named(Scene& s, std::string_view name, std::string_view rule) {
    GameObject* g = s.Find(name);
    // The second search includes inactive objects, so a hidden one yields null without a miss.
    if (!g && !s.Find(name, true)) Missing(rule, "an object named " + std::string(name));
    return g;
}

GameObject* Wiring::Tagged(Scene& s, std::string_view tag, std::string_view rule) {
    GameObject* g = s.FindWithTag(tag);
    if (!g) Missing(rule, "an object tagged " + std::string(tag));
    return g;
}

GameObject* Wiring::Ref(const zest::Ref<GameObject>& r, std::string_view rule, std::string_view field) {
    GameObject* g = r.get();
    if (!g) Missing(rule, "the scene reference " + std::string(field));
    return g;
}

}  // namespace zest::game
