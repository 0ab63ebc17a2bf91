/*
 * Hands out and takes back table slots: Add reuses the index freed last before growing the table,
 * and Remove moves the generation on so that old ids stop matching.
 */
#include "engine/core/handle.h"

namespace zest {

// Never destroyed, as the slots are.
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
    // Generation 0 marks an id that names nothing, so a counter that wraps goes on to 1.
    if (++s.generation == 0) s.generation = 1;
    Free().push_back(id.index);
}

// Slot 0 is not issued: 5 slots with 1 free leave 3 live.
size_t ObjectTable::LiveCount() { return Slots().size() - 1 - Free().size(); }

}  // namespace zest
