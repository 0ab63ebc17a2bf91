#pragma once
// Generation-checked handles. Every GameObject and Component takes one slot of a process-wide
// table; a handle is the slot index plus the generation it was issued with. When the target is
// destroyed the slot's generation moves on, so every handle to it reads as empty afterwards:
// "is it still there" is a plain check, never a dangling pointer. The table is process-wide
// (not per scene) so that handles kept in static game state outlive a torn-down test scene safely.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace zest {

class Object;

class ObjectTable {
public:
    struct Id {
        uint32_t index = 0;
        uint32_t generation = 0;  // 0 never names a live object
        bool operator==(const Id&) const = default;
    };
    static Id Add(Object* o);
    static void Remove(Id id);
    // Inline: every handle dereference in the frame comes through here.
    static Object* Get(Id id) {
        const auto& slots = Slots();
        if (id.index == 0 || id.index >= slots.size()) return nullptr;
        const Slot& s = slots[id.index];
        return s.generation == id.generation ? s.ptr : nullptr;
    }
    static size_t LiveCount();

private:
    struct Slot {
        Object* ptr = nullptr;
        uint32_t generation = 1;
    };
    // The tables are never destroyed: a handle may still be resolved by something torn down at
    // exit (a platform layer held in a static that closes its screen objects), after the statics
    // of a file would otherwise be gone.
    static std::vector<Slot>& Slots() {
        static auto* s = new std::vector<Slot>(1);  // slot 0 unused
        return *s;
    }
    static std::vector<uint32_t>& Free();
};

// Base of everything the scene owns.
class Object {
public:
    Object() : id_(ObjectTable::Add(this)) {}
    Object(const Object&) : id_(ObjectTable::Add(this)) {}  // a copy is a new object
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { ObjectTable::Remove(id_); }
    ObjectTable::Id Id() const { return id_; }

private:
    ObjectTable::Id id_;
};

// While a component of a cloned tree is copied, every handle the copy makes is noted, so that
// the clone can then point the ones aiming inside the tree at the copies. A component therefore
// never lists its handles for that fix-up: whatever it holds (fields, vectors, structs, stored
// calls) is found by its copy. Main thread only, like the rest of the scene; a handle that dies
// during the copy leaves the list again.
class CloneCapture {
public:
    explicit CloneCapture(std::vector<ObjectTable::Id*>& into) : into_(into), outer_(current_) { current_ = this; }
    ~CloneCapture() { current_ = outer_; }
    CloneCapture(const CloneCapture&) = delete;
    CloneCapture& operator=(const CloneCapture&) = delete;

    // Each handle is noted once, however often the copy writes it.
    static void Note(ObjectTable::Id* id) {
        if (!current_) return;
        auto& v = current_->into_;
        for (size_t i = v.size(); i-- > 0;)
            if (v[i] == id) return;
        v.push_back(id);
    }
    static void Forget(ObjectTable::Id* id) {
        if (!current_) return;
        auto& v = current_->into_;
        for (size_t i = v.size(); i-- > 0;)
            if (v[i] == id) {
                v.erase(v.begin() + std::ptrdiff_t(i));
                return;
            }
    }

private:
    static inline thread_local CloneCapture* current_ = nullptr;
    std::vector<ObjectTable::Id*>& into_;
    CloneCapture* outer_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) {
        if (p) id_ = static_cast<const Object*>(p)->Id();
    }
    Ref(const Ref& o) : id_(o.id_) { CloneCapture::Note(&id_); }
    Ref(Ref&& o) noexcept : id_(o.id_) { CloneCapture::Note(&id_); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : id_(o.RawId()) {
        CloneCapture::Note(&id_);
    }
    // A copy constructor written by hand may assign its handles: those are noted too.
    Ref& operator=(const Ref& o) {
        id_ = o.id_;
        CloneCapture::Note(&id_);
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        id_ = o.id_;
        CloneCapture::Note(&id_);
        return *this;
    }
    ~Ref() { CloneCapture::Forget(&id_); }

    T* get() const { return static_cast<T*>(ObjectTable::Get(id_)); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return id_ == o.id_; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    ObjectTable::Id RawId() const { return id_; }
    static Ref FromRaw(ObjectTable::Id id) {
        Ref r;
        r.id_ = id;
        return r;
    }

private:
    ObjectTable::Id id_{};
};

}  // namespace zest
