#include "engine/core/handle.h"

namespace zest {

// The tables are never destroyed: a handle may still be resolved by something torn down at exit
// (a platform layer held in a static that closes its screen objects), after the statics of this
// file would otherwise be gone.
std::vector<ObjectTable::Slot>& ObjectTable::Slots() {
    static auto* s = new std::vector<Slot>(1);  // slot 0 unused
    return *s;
}
std::vector<uint32_t>& ObjectTable::Free() {
    static auto* f = new std::vector<uint32_t>;
    return *f;
}

ObjectTable::Id ObjectTable::Add(Object* o) {
    auto& slots = Slots();
    auto& free = Free();
    uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = uint32_t(slots.size());
        slots.push_back({});
    }
    slots[index].ptr = o;
    return {index, slots[index].generation};
}

void ObjectTable::Remove(Id id) {
    auto& slots = Slots();
    if (id.index == 0 || id.index >= slots.size()) return;
    Slot& s = slots[id.index];
    if (s.generation != id.generation) return;
    s.ptr = nullptr;
    if (++s.generation == 0) s.generation = 1;
    Free().push_back(id.index);
}

Object* ObjectTable::Get(Id id) {
    auto& slots = Slots();
    if (id.index == 0 || id.index >= slots.size()) return nullptr;
    const Slot& s = slots[id.index];
    return s.generation == id.generation ? s.ptr : nullptr;
}

size_t ObjectTable::LiveCount() { return Slots().size() - 1 - Free().size(); }

}  // namespace zest
