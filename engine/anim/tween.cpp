/*
 * Runs timed changes to an object's position, scale, z rotation or alpha. Add stores an item, and
 * the returned handle finds it again by id to adjust or kill it. LateUpdate then advances each
 * live item, reads its start value once, writes eased values and finally runs its completions.
 * Killing only marks an item dead; LateUpdate alone removes it from the list, after its loop.
 */
#include "engine/anim/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/graphic.h"

namespace zest {

float EaseValue(Ease e, float t) {
    t = Clamp01(t);
    switch (e) {
        case Ease::Linear:
            return t;
        case Ease::OutQuad:
            return 1 - (1 - t) * (1 - t);
        case Ease::OutBack: {
            constexpr float c1 = 1.70158f, c3 = c1 + 1;
            float u = t - 1;
            // Gives 0 at t = 0 (1 - c3 + c1) and about 1.088 at t = 0.5, so callers must accept
            // results above 1.
            return 1 + c3 * u * u * u + c1 * u * u;
        }
        case Ease::InOutSine:
            return -(std::cos(3.14159265358979f * t) - 1) / 2;
        case Ease::OutBounce: {
            // Four parabolas that meet at 1: at t = 1/d, n * t * t is exactly n / (d * d) = 1. The
            // added constants are the low points of the later arcs, so the second dips to 0.75.
            constexpr float n = 7.5625f, d = 2.75f;
            if (t < 1 / d) return n * t * t;
            if (t < 2 / d) {
                t -= 1.5f / d;
                return n * t * t + 0.75f;
            }
            if (t < 2.5f / d) {
                t -= 2.25f / d;
                return n * t * t + 0.9375f;
            }
            t -= 2.625f / d;
            return n * t * t + 0.984375f;
        }
    }
    return t;
}

// ---------------------------------------------------------------- handle

TweenHandle& TweenHandle::Delay(float seconds) {
    // Each setter looks the item up afresh, since items_ can reallocate between calls. On an empty
    // handle or a finished tween it does nothing and still returns itself for chaining.
    if (auto* it = sys_ ? sys_->Get(id_) : nullptr) it->delay = std::max(0.f, seconds);
    return *this;
}
TweenHandle& TweenHandle::SetEase(Ease e) {
    if (auto* it = sys_ ? sys_->Get(id_) : nullptr) it->ease = e;
    return *this;
}
TweenHandle& TweenHandle::OnComplete(std::function<void()> fn) {
    if (auto* it = sys_ ? sys_->Get(id_) : nullptr) it->onComplete = std::move(fn);
    return *this;
}
TweenHandle& TweenHandle::OnCompleteCall(Component& target, std::string op) {
    if (auto* it = sys_ ? sys_->Get(id_) : nullptr) {
        it->callTarget = Ref<Component>(&target);
        it->callOp = std::move(op);
    }
    return *this;
}
void TweenHandle::Kill() {
    if (auto* it = sys_ ? sys_->Get(id_) : nullptr) it->dead = true;
}
bool TweenHandle::active() const { return sys_ && sys_->Get(id_) != nullptr; }

// ---------------------------------------------------------------- system

TweenSystem::Item* TweenSystem::Get(uint64_t id) {
    // Dead items stay in the list until the end of LateUpdate, so they are skipped here and a
    // handle turns inactive at once.
    for (auto& it : items_)
        if (it.id == id && !it.dead) return &it;
    return nullptr;
}

// Existing tweens on the target are left running. If two drive the same property, both write in
// each frame and the later-added one wins, because items are stepped in list order.
TweenHandle TweenSystem::Add(GameObject& target, Kind kind, Vec3 to, float duration, Ease ease) {
    Item it{};
    it.id = nextId_++;
    it.target = Ref<GameObject>(&target);
    it.kind = kind;
    it.to = to;
    // A duration of 0 jumps to the target on the first step after the delay.
    it.duration = std::max(0.f, duration);
    it.ease = ease;
    it.madeInFrame = scene_.time.frameCount;
    items_.push_back(std::move(it));
    return TweenHandle(this, items_.back().id);
}

void TweenSystem::Kill(const GameObject& target) {
    // Marks instead of erasing, because a completion may call this while LateUpdate is walking
    // items_ by index.
    for (auto& it : items_)
        if (it.target.get() == &target) it.dead = true;
}

size_t TweenSystem::activeCount() const {
    return size_t(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return !i.dead && i.target; }));
}

// Single-number kinds travel in x, here, in Write and in the shorthands; the three must agree.
// Without a Graphic a fade reads zero and writes nothing, yet still runs its time and completes.
Vec3 TweenSystem::Read(const GameObject& g, Kind kind) {
    switch (kind) {
        case Kind::MoveWorld:
            return g.Position();
        case Kind::MoveLocal:
            return g.localPosition;
        case Kind::Scale:
            return g.localScale;
        case Kind::RotateZ:
            return {g.localEuler.z, 0, 0};
        case Kind::Fade:
            if (auto* gr = g.GetComponent<Graphic>()) return {gr->color.a, 0, 0};
            return {};
    }
    return {};
}

void TweenSystem::Write(GameObject& g, Kind kind, Vec3 v) {
    switch (kind) {
        case Kind::MoveWorld:
            g.SetPosition(v);
            break;
        case Kind::MoveLocal:
            g.localPosition = v;
            break;
        case Kind::Scale:
            g.localScale = v;
            break;
        case Kind::RotateZ:
            g.localEuler.z = v.x;
            break;
        case Kind::Fade:
            if (auto* gr = g.GetComponent<Graphic>()) gr->color.a = v.x;
            break;
    }
}

void TweenSystem::LateUpdate(Scene& scene) {
    double dt = scene.time.deltaTime;
    long long frame = scene.time.frameCount;
    // Completions may add tweens (appended, first stepped next frame) or kill others.
    size_t n = items_.size();
    for (size_t i = 0; i < n; ++i) {
        // This reference holds only until a completion runs, so it is taken anew on each pass.
        Item& it = items_[i];
        if (it.dead || it.madeInFrame == frame) continue;
        GameObject* g = it.target.get();
        if (!g || g->destroyed()) {
            it.dead = true;
            continue;
        }
        // Elapsed time includes the delay.
        it.elapsed += dt;
        if (it.elapsed + 1e-6 < it.delay) continue;
        if (!it.begun) {
            it.begun = true;
            it.from = Read(*g, it.kind);
        }
        // With delay 0.1, duration 0.6 and elapsed 0.4, run is 0.3 and progress 0.5; InOutSine
        // from 2 to 10 then writes 6. The tolerance above can leave run slightly negative, which
        // EaseValue clamps to 0.
        double run = it.elapsed - it.delay;
        // Accumulated frame times miss the end by rounding; a hair short counts as there.
        bool done = it.duration <= 0 || run + 1e-5 >= it.duration;
        if (!done) {
            float e = EaseValue(it.ease, float(run / it.duration));
            Write(*g, it.kind, it.from + (it.to - it.from) * e);
            continue;
        }
        Write(*g, it.kind, it.to);
        // Marked dead before the completions, so its handle already reads inactive inside them and
        // the tween cannot complete twice.
        it.dead = true;
        // The callback, target and operation name are taken out first so that nothing below
        // touches the item. The callback runs before the named operation, and the component is
        // looked up only after it.
        auto fn = std::move(it.onComplete);
        Ref<Component> callTarget = it.callTarget;
        std::string op = std::move(it.callOp);
        // `it` may move from here on: completions can add tweens.
        if (fn) fn();
        if (!op.empty())
            if (Component* c = callTarget.get())
                if (!c->Call(op)) Log::Warning("tween completion calls unknown operation " + op);
    }
    // Erasing after the loop keeps its indices valid, and remove_if preserves the order of the
    // surviving tweens.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const Item& i) { return i.dead; }), items_.end());
}

// ---------------------------------------------------------------- shorthands

namespace {
// Uses the tween system of the object's own scene, so the tween advances with that scene's clock.
TweenHandle Make(GameObject& o, TweenSystem::Kind k, Vec3 to, float d, Ease e) {
    return o.scene().System<TweenSystem>().Add(o, k, to, d, e);
}
}  // namespace

TweenHandle Tween::MoveTo(GameObject& o, Vec3 worldTarget, float duration, Ease ease) {
    return Make(o, TweenSystem::Kind::MoveWorld, worldTarget, duration, ease);
}
TweenHandle Tween::MoveLocal(GameObject& o, Vec3 localTarget, float duration, Ease ease) {
    return Make(o, TweenSystem::Kind::MoveLocal, localTarget, duration, ease);
}
TweenHandle Tween::ScaleTo(GameObject& o, Vec3 localScale, float duration, Ease ease) {
    return Make(o, TweenSystem::Kind::Scale, localScale, duration, ease);
}
TweenHandle Tween::RotateTo(GameObject& o, float localZ, float duration, Ease ease) {
    return Make(o, TweenSystem::Kind::RotateZ, {localZ, 0, 0}, duration, ease);
}
TweenHandle Tween::FadeTo(GameObject& o, float alpha, float duration, Ease ease) {
    return Make(o, TweenSystem::Kind::Fade, {alpha, 0, 0}, duration, ease);
}

}  // namespace zest
