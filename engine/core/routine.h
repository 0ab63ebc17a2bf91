#pragma once
// Routines: C++20 coroutines started on a component and resumed by the frame loop.
//   co_await Wait(seconds);      // scene time
//   co_await NextFrame();
//   co_await Until([&]{ return done; });
// A routine ends with the object of the component that started it.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace zest {

class Scene;

class Routine {
public:
    struct promise_type {
        Scene* scene = nullptr;
        std::function<bool()> ready;  // the condition the routine waits on; empty = run now
        Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    Handle Release() { return std::exchange(h_, {}); }

private:
    void Reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

// Scene time of the scene a routine runs in (defined in scene.cpp, avoids including scene.h here).
double RoutineSceneTime(Scene* scene);
long long RoutineSceneFrame(Scene* scene);

struct Wait {
    float seconds;
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(Routine::Handle h) const {
        Scene* s = h.promise().scene;
        double due = RoutineSceneTime(s) + seconds;
        h.promise().ready = [s, due] { return RoutineSceneTime(s) >= due - 1e-9; };
    }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        Scene* s = h.promise().scene;
        long long frame = RoutineSceneFrame(s);
        h.promise().ready = [s, frame] { return RoutineSceneFrame(s) > frame; };
    }
    void await_resume() const noexcept {}
};

// g++ 12 destroys the predicate of a temporary Until a second time when the routine ends, so a
// predicate that owns something (a lambda capturing a shared_ptr) frees it twice: capture plain
// pointers or references, or wait with `while (!done) co_await NextFrame();`.
struct Until {
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(Routine::Handle h) const { h.promise().ready = predicate; }
    void await_resume() const noexcept {}
};

}  // namespace zest
