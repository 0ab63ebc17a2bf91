/*
 * Drives the motorised hinges of the wheel and its items, and turns a knife's touch into points or
 * an explosion. The wheel first connects the items' hinges to its own body, then either redraws a
 * constant speed at intervals or follows a curve. Each item chooses between the same two modes but
 * keeps its constant speed. Both curve modes step a SpinCurvePlayer from Update. A knife's trigger
 * leads to Explode or Cut by tag, and Cut passes the score to GameManager before it lets the
 * pieces go.
 */
#include "play/target.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/mixer.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

void SpinCurvePlayer::Begin(const std::vector<AnimationCurve>& curves) {
    useCurves = true;
    timeCurves = 0;
    speedCurves = Random::Range(300, 500);
    // The curves must not be empty, since Step uses this index unchecked; both callers test for
    // that first.
    indexCurves = Random::Range(0, int(curves.size()));
}

float SpinCurvePlayer::Step(const std::vector<AnimationCurve>& curves, float dt) {
    const AnimationCurve& k = curves[size_t(indexCurves)];
    // For a curve from 0 to 2 with the playhead at 1.9, a step of 0.2 reaches 2.1, so the
    // direction becomes -1 and the returned speed already carries the new sign. The next step
    // walks back into the curve.
    timeCurves += dt * float(dauCurves);
    if (timeCurves >= k.lastTime())
        dauCurves = -1;
    else if (timeCurves <= k.firstTime())
        dauCurves = 1;
    return k.Evaluate(timeCurves) * float(speedCurves) * float(dauCurves);
}

// ---------------------------------------------------------------- the wheel

void RandomRotation::Start() {
    hinge_ = gameObject().GetComponent<HingeJoint2D>();
    // Items put into the slots during this delay are still connected by CreateSpin.
    Invoke("CreateSpin", 0.1f);
}

void RandomRotation::CreateSpin() {
    auto* body = gameObject().GetComponent<Rigidbody2D>();
    for (auto& slot : gameObject().children()) {
        if (!slot) continue;
        if (GameObject* item = slot->GetChild(0))
            if (auto* h = item->GetComponent<HingeJoint2D>()) h->SetConnectedBody(body);
    }
    typeSpin_ = 0;
    if (!animationCurves.empty()) {
        int n = EncryptedPlayerPrefs::GetInt("LevCount", 0);
        // Mode 0 is the redrawn constant speed and the other values play a curve. From a count of
        // 50 on, a third value joins the draw, which makes curves more likely.
        typeSpin_ = n < 50 ? Random::Range(0, 2) : Random::Range(0, 3);
        if (typeSpin_ != 0) {
            curve_.Begin(animationCurves);
            return;
        }
    }
    // Also ends an earlier curve mode when CreateSpin is called again; otherwise Update would
    // overwrite the speed RanAng sets.
    curve_.useCurves = false;
    RanAng();
}

void RandomRotation::RanAng() {
    if (!hinge_) return;
    mot_ = hinge_->motor();
    int speed = Random::Range(-300, 300);
    // A draw of 40 is too slow and gives way to a preset, while 150 stands. Without presets the
    // slow draw is used as it is.
    if (speed >= -100 && speed <= 100 && !RotSpeed.empty())
        mot_.motorSpeed = RotSpeed[size_t(Random::Range(0, int(RotSpeed.size())))];
    else
        mot_.motorSpeed = float(speed);
    hinge_->SetMotor(mot_);
    // Each draw books the next one, so the changes keep going by themselves.
    Invokes();
}

void RandomRotation::Invokes() { Invoke("RanAng", Random::Range(2.2f, 7.2f)); }

float RandomRotation::motorSpeed() const { return hinge_ ? hinge_->motor().motorSpeed : 0; }

void RandomRotation::Update() {
    if (!curve_.useCurves || !hinge_ || animationCurves.empty()) return;
    mot_ = hinge_->motor();
    mot_.motorSpeed = curve_.Step(animationCurves, scene().time.deltaTime);
    hinge_->SetMotor(mot_);
}

bool RandomRotation::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CreateSpin") return CreateSpin(), true;
    if (op == "RanAng") return RanAng(), true;
    return Component::CallOperation(op, arg);
}

// ---------------------------------------------------------------- fruit and bombs

void FruitBlastScript::Start() {
    hinge_ = gameObject().GetComponent<HingeJoint2D>();
    if (hinge_) mot_ = hinge_->motor();
    typeSpin_ = 0;
    if (!animationCurves.empty()) {
        typeSpin_ = Random::Range(0, 2);
        if (typeSpin_ == 1) curve_.Begin(animationCurves);
    }
    if (typeSpin_ != 1) {
        curve_.useCurves = false;
        // Drawn once, and slow values are kept, unlike on the wheel.
        mot_.motorSpeed = float(Random::Range(-100, 100));
        if (hinge_) hinge_->SetMotor(mot_);
    }
    gm_ = Ref<GameManager>(scene().FindObjectOfType<GameManager>());
}

void FruitBlastScript::Update() {
    if (!curve_.useCurves || !hinge_ || animationCurves.empty()) return;
    mot_ = hinge_->motor();
    mot_.motorSpeed = curve_.Step(animationCurves, scene().time.deltaTime);
    hinge_->SetMotor(mot_);
}

void FruitBlastScript::OnTriggerEnter2D(GameObject& other) {
    if (other.tag != "Knife") return;
    auto* knife = other.GetComponent<KnifeScript>();
    // Explode clears canSlash, so a knife that set off a bomb has no effect on later items while
    // the flag stays off.
    if (!knife || !knife->canSlash || KnifeScript::AttemptFailed(scene())) return;
    const std::string& tag = gameObject().tag;
    if (tag == "Boom" || tag == "BoomGold") {
        if (gameObject().childCount() > 0) Explode(*knife);
    } else {
        Cut(*knife);
    }
}

void FruitBlastScript::Explode(KnifeScript& knife) {
    Log::Info("Xu ly boom no");
    if (GameObject* effect = Modules::effectExlosion.get()) {
        GameObject& boom = scene().Instantiate(*effect, gameObject().Position(), 0.f);
        boom.localScale = {0.5f, 0.5f, 0.5f};
        boom.SetActive(true);
        scene().Destroy(boom, 3);
    }
    // Walks a copy of the child list, so that destroying children cannot disturb the loop.
    for (auto& c : std::vector<Ref<GameObject>>(gameObject().children()))
        if (c) scene().Destroy(*c);
    knife.canSlash = false;
}

void FruitBlastScript::Cut(KnifeScript& knife) {
    GameObject& fruit = gameObject();
    if (fruit.childCount() < 4) return;  // already cut: its pieces are gone
    knife.FruitsDes += 1;
    PlayStats::Get().cuts++;
    // The count was raised just above, so a knife's second fruit with weight 3 during a boost
    // earns 2 * 3 * 3 = 18.
    int points = knife.FruitsDes * xScore * Modules::xSpeed;
    constexpr std::string_view rule = "fruit cut";
    GameObject* label = Wiring::Child(&fruit, slots::kFruitLabel, rule);
    if (auto* t = Wiring::Get<Text>(Wiring::Child(label, slots::kFruitLabelText, rule), rule, "Text"))
        t->text = "+" + std::to_string(points);
    if (gm_) {
        gm_->ScoreCount += points;
        gm_->ScoreSet();
        // The level bar is handed the plain weight, without the knife's count or the boost factor.
        gm_->SliderSet(xScore);
    }
    // Four children are there (checked above); a builder that named them otherwise is reported.
    GameObject* pieces[4] = {Wiring::Child(&fruit, slots::kFruitCore, rule),
                             Wiring::Child(&fruit, slots::kFruitHalfA, rule),
                             Wiring::Child(&fruit, slots::kFruitHalfB, rule), label};
    for (GameObject* p : pieces) p->SetActive(true);
    // Only the core and the label get a timed removal here; the halves do not.
    scene().Destroy(*pieces[0], 2);
    scene().Destroy(*pieces[3], 2);
    struct {
        GameObject* half;
        float side;
    } halves[] = {{pieces[1], kPushSide}, {pieces[2], -kPushSide}};
    // Both halves get the same lift and opposite side pushes, which drives them apart.
    for (auto& h : halves)
        if (auto* body = h.half->GetComponent<Rigidbody2D>()) {
            body->AddForce({0, kPushUp}, ForceMode::Force);
            body->AddForce({h.side, 0}, ForceMode::Force);
        }
    // The halves belong to the container in play when the cut is made.
    for (auto& h : halves)
        if (auto* cut = h.half->GetComponent<FruitCutted>(); cut && gm_) cut->container = gm_->activeFruitCont;
    for (auto& h : halves)
        if (auto* body = h.half->GetComponent<Rigidbody2D>()) body->AddTorque(float(Random::Range(-500, 500)));
    for (GameObject* p : pieces) p->SetRotation(0);
    // Done last, once the pieces are set up. It takes four children off the fruit, which is what
    // the childCount check at the top relies on to refuse a second cut.
    for (int i = 3; i >= 0; --i) pieces[i]->DetachFromParent();
}

}  // namespace zest::game
