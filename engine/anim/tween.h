#pragma once
// Tweens: code-driven motion for scene objects (a coin flying to the counter, a panel popping
// in). Stepped in the late phase of the frame with the animators. A tween starts counting in
// the frame after it was made, takes its starting value when its delay is over, lands exactly
// on the target at the end, and ends quietly (no completion) when its object is destroyed.
// Tweens keep running while their object is inactive.
//
//   Tween::MoveTo(coin, counter.Position(), 0.6f, Ease::InOutSine).Delay(0.1f).OnCompleteCall(script, "CoinDes");
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene.h"

namespace zest {

enum class Ease { Linear, OutQuad, OutBack, InOutSine, OutBounce };
// Maps progress 0..1 to eased progress (0 at 0, 1 at 1; OutBack overshoots on the way).
float EaseValue(Ease e, float t);

class TweenSystem;

// Names a tween for the chained settings right after it is made; do not keep it past its scene.
class TweenHandle {
public:
    TweenHandle() = default;
    TweenHandle& Delay(float seconds);
    TweenHandle& SetEase(Ease e);
    TweenHandle& OnComplete(std::function<void()> fn);
    // Calls a named operation on a component at the end (skipped if that component is gone).
    TweenHandle& OnCompleteCall(Component& target, std::string op);
    void Kill();  // stops where it is, without completion
    bool active() const;

private:
    friend class TweenSystem;
    TweenHandle(TweenSystem* s, uint64_t id) : sys_(s), id_(id) {}
    TweenSystem* sys_ = nullptr;
    uint64_t id_ = 0;
};

class TweenSystem : public SceneSystem {
public:
    enum class Kind { MoveWorld, MoveLocal, Scale, RotateZ, Fade };
    explicit TweenSystem(Scene& scene) : scene_(scene) {}

    TweenHandle Add(GameObject& target, Kind kind, Vec3 to, float duration, Ease ease);
    void Kill(const GameObject& target);  // every tween on that object, without completion
    size_t activeCount() const;
    void LateUpdate(Scene& scene) override;

private:
    friend class TweenHandle;
    struct Item {
        uint64_t id;
        Ref<GameObject> target;
        Kind kind;
        Vec3 from, to;
        float duration;
        Ease ease;
        double delay = 0;
        double elapsed = 0;
        long long madeInFrame;
        bool begun = false;
        bool dead = false;
        std::function<void()> onComplete;
        Ref<Component> callTarget;
        std::string callOp;
    };
    Item* Get(uint64_t id);
    static Vec3 Read(const GameObject& g, Kind kind);
    static void Write(GameObject& g, Kind kind, Vec3 v);

    Scene& scene_;
    std::vector<Item> items_;
    uint64_t nextId_ = 1;
};

// Shorthands that find the object's scene tween system.
struct Tween {
    static TweenHandle MoveTo(GameObject& o, Vec3 worldTarget, float duration, Ease ease = Ease::OutQuad);
    static TweenHandle MoveLocal(GameObject& o, Vec3 localTarget, float duration, Ease ease = Ease::OutQuad);
    static TweenHandle ScaleTo(GameObject& o, Vec3 localScale, float duration, Ease ease = Ease::OutQuad);
    static TweenHandle ScaleTo(GameObject& o, float uniform, float duration, Ease ease = Ease::OutQuad) {
        return ScaleTo(o, Vec3{uniform, uniform, uniform}, duration, ease);
    }
    // Local z rotation in degrees, straight from the current angle (no shortest-way wrap).
    static TweenHandle RotateTo(GameObject& o, float localZ, float duration, Ease ease = Ease::OutQuad);
    // Alpha of the first Graphic on the object (nothing happens without one).
    static TweenHandle FadeTo(GameObject& o, float alpha, float duration, Ease ease = Ease::Linear);
    static void Kill(GameObject& o) { o.scene().System<TweenSystem>().Kill(o); }
};

}  // namespace zest
