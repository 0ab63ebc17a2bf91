#include "play/effects.h"

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "flow/settings.h"

namespace zest::game {

void FloatingLabel::Update() {
    float dt = scene().time.deltaTime;
    age_ += dt;
    gameObject().localPosition.y += riseSpeed * dt;
    float a = age_ < fadeAfter ? 1.f : Clamp01(1.f - (age_ - fadeAfter) / fadeTime);
    // Drawn over the HUD, so it must not show through a panel that opens over play.
    if (auto* input = scene().FindSystem<InputSystem>()) {
        Vec3 p = gameObject().Position();
        constexpr float kCanvasPerWorld = 96;  // 960 canvas units over the camera's 10 world units
        if (input->PanelCovers({p.x * kCanvasPerWorld + 270.f, p.y * kCanvasPerWorld + 480.f})) a = 0;
    }
    if (auto* t = gameObject().GetComponentInChildren<Text>()) t->color.a = a;
}

void SoftFlash::OnEnable() {
    age_ = 0;
    calm_ = GameSettings::ReducedFlashing();
    Apply();
}

void SoftFlash::Update() {
    age_ += scene().time.deltaTime;
    Apply();
}

void SoftFlash::Apply() {
    auto* picture = gameObject().GetComponent<Image>();
    if (!picture) return;
    const float t = duration > 0 ? Clamp01(age_ / duration) : 1.f;
    picture->color.a = calm_ ? calmOpacity * std::sin(3.14159265f * t) : 1.f;
}

void ReplayOnEnable::OnEnable() {
    if (auto* anim = gameObject().GetComponent<Animator>(); anim && !state.empty()) anim->Play(state, 0, 0);
}

void TossUnit::Start() {
    // The slot has drawn its fruit (its start step ran first): the flight carries it.
    if (GameObject* item = gameObject().GetChild(0)) {
        if (auto* body = item->GetComponent<Rigidbody2D>()) body->bodyType = BodyType::Kinematic;
        if (auto* hinge = item->GetComponent<HingeJoint2D>()) hinge->SetEnabled(false);
    }
}

void TossUnit::OnEnable() {
    // Shown again after a flight: fly again from the start.
    if (!flown_) return;
    if (auto* anim = gameObject().GetComponent<Animator>()) anim->Play(flightState, 0, 0);
}

void TossUnit::Update() {
    auto* anim = gameObject().GetComponent<Animator>();
    if (!anim || !anim->enabled()) return;  // waiting for its first toss
    flown_ = true;
    if (GameObject* item = gameObject().GetChild(0)) item->localEuler.z += spin * scene().time.deltaTime;
}

void CoinFly::Start() {
    from_ = gameObject().Position();
    side_ = Random::Range(0, 2) == 0 ? -1.f : 1.f;
    scene().Destroy(gameObject(), lifetime);
}

void CoinFly::Update() {
    age_ += scene().time.deltaTime;
    if (!target) return;
    Vec3 to = target->Position();
    float t = Clamp01(age_ / duration);
    float e = t * t * (3 - 2 * t);
    Vec3 p = from_ + (to - from_) * e;
    // A little arc sideways and up, so the coins fan out before they gather.
    float arc = std::sin(t * 3.14159265f);
    p.x += side_ * 0.6f * arc;
    p.y += 0.5f * arc;
    gameObject().SetPosition(p);
    float s = 1.0f - 0.25f * t;
    gameObject().localScale = {s, s, 1};
}

}  // namespace zest::game

namespace zest::game {

void RowLayout::Update() {
    const auto& kids = gameObject().children();
    if (kids.empty() || !kids[0]) return;
    auto* first = kids[0]->GetComponent<RectTransform>();
    if (!first) return;
    for (size_t i = 1; i < kids.size(); ++i)
        if (kids[i])
            if (auto* rt = kids[i]->GetComponent<RectTransform>())
                rt->anchoredPosition = {first->anchoredPosition.x + spacing * float(i), first->anchoredPosition.y};
}

}  // namespace zest::game
