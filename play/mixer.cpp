/*
 * Turns cut halves into drinks and brings the next fruit container. A half flies free, then steers
 * to the mouth and enters the mixer's trigger, where it lights a layer and raises the count. When
 * the count reaches Modules::TotalFruit, throwing is blocked, and after kDrinkDelay FruitDesIns
 * lifts the block, swaps the container and shows the drink. GameManager::activeFruitCont marks
 * what is in play: halves of another container are discarded, so it has to change together with
 * TotalFruit.
 */
#include "play/mixer.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "engine/ui/ui.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

namespace {
int CameraPlayable(Scene& s) {
    if (GameObject* cam = s.FindWithTag("MainCamera"))
        if (auto* anim = cam->GetComponent<Animator>()) return anim->GetInteger("Playable");
    return 0;
}
}  // namespace

void MixerScript::Start() {
    gm_ = Ref<GameManager>(scene().FindObjectOfType<GameManager>());
    HideLayers();
}

GameObject* MixerScript::Layers() const { return Wiring::Child(&gameObject(), slots::kMixerLayers, "mixer"); }

void MixerScript::HideLayers() {
    if (GameObject* layers = Layers())
        for (auto& l : layers->children())
            if (l) l->SetActive(false);
}

void MixerScript::InsFruitCon() {
    if (!gm_) gm_ = Ref<GameManager>(scene().FindObjectOfType<GameManager>());
    if (!gm_) return;
    GameManager& gm = *gm_;
    // The old container goes before a new one is chosen, so when no template is found nothing is
    // in play and later halves are discarded.
    if (gm.activeFruitCont) scene().Destroy(*gm.activeFruitCont);
    gm.activeFruitCont = nullptr;

    GameObject* tmpl = nullptr;
    if (Random::Range(0, 5) != 0 && !gm.FruitStorageRotate.empty()) {
        int n = EncryptedPlayerPrefs::GetInt("LevCount", 0);
        int index;
        // From level 100 on, two draws in three repeat the last index taken from
        // FruitStorageRotate.
        if (n >= 100 && Random::Range(0, 3) != 0)
            index = indexOldShape_;
        else
            index = Random::Range(int(gm.FruitStorageRotate.size()) - 1, 0);  // high bound first
        indexOldShape_ = index;
        tmpl = gm.FruitStorageRotate[size_t(index)].get();
    } else if (!gm.FruitStorageToss.empty()) {
        int index = Random::Range(int(gm.FruitStorageToss.size()) - 1, 0);
        tmpl = gm.FruitStorageToss[size_t(index)].get();
    }
    if (tmpl) {
        GameObject& clone = scene().Instantiate(*tmpl, Vec3{0, 1.8f, 0}, 0.f);
        gm.activeFruitCont = Ref<GameObject>(&clone);
        clone.SetActive(true);
    }
    // The slots count their fruit in RandomFruits::Start, which has to run after this line; fruit
    // counted during Instantiate would be lost from the total.
    Modules::TotalFruit = 0;
}

void MixerScript::Splash(GameObject& half, Vec3 at) {
    GameObject* splash = Wiring::Child(&half, slots::kHalfSplash, "mixer splash");
    if (!splash) return;
    splash->SetActive(true);
    splash->SetPosition(at);
    splash->SetRotation(0);
    splash->scene().Destroy(*splash, 1);
    // Without this the splash would go with the half, which is destroyed after 0.02 seconds,
    // instead of lasting its own second.
    splash->DetachFromParent();
}

Vec2 MixerScript::Mouth() const { return gameObject().Position().xy() + Vec2{0, 0.15f}; }

void MixerScript::OnTriggerEnter2D(GameObject& h) {
    if (h.tag == "Cutted" || h.tag == "CuttedExtra") {
        // A half of a container that has left play (next level, give up, leave, the next wheel)
        // falls in unseen and counts for nothing.
        auto* cut = h.GetComponent<FruitCutted>();
        if (!gm_) gm_ = Ref<GameManager>(scene().FindObjectOfType<GameManager>());
        // The separate test for an empty container keeps a half without one from matching
        // activeFruitCont while that is null too.
        if (!cut || !cut->container || !gm_ || cut->container != gm_->activeFruitCont) {
            scene().Destroy(h);
            return;
        }
    }
    if (h.tag == "Cutted") {
        GameObject* layers = Layers();
        GameObject* layer = layers ? layers->GetChild(fruitCount_) : nullptr;
        if (layer) layer->SetActive(true);
        if (h.childCount() > 0) {
            // The juice colour has to be read before Splash, which detaches the burst's object
            // from the half.
            if (layer)
                if (auto* sr = layer->GetComponent<SpriteRenderer>())
                    if (auto* juice = Wiring::Get<ParticleBurst>(Wiring::Child(&h, slots::kHalfSplash, "mixer"),
                                                                 "mixer", "ParticleBurst"))
                        sr->color = juice->startColor;
            // Just above the jar's mouth, wherever the mixer stands.
            Splash(h, gameObject().Position() + Vec3{0, 1.2f, 0});
            if (auto* anim = Wiring::Get<Animator>(&gameObject(), "mixer", "Animator")) anim->SetTrigger("FruitHit");
        }
        scene().Destroy(h, 0.02f);
        PlayStats::Get().halvesMixed++;
        fruitCount_ += 1;
        // With TotalFruit at 3, the halves light layers 0, 1 and 2 and the third one finishes the
        // drink. The count restarts at once, while the lit layers stay up until FruitDesIns hides
        // them.
        if (fruitCount_ >= Modules::TotalFruit) {
            KnifeScript::BlockNextThrow(scene(), true);
            if (auto* ready = Wiring::Get<AudioSource>(&gameObject(), "mixer", "AudioSource")) ready->Play();
            fruitCount_ = 0;
            PlayStats::Get().drinks++;
            Invoke("FruitDesIns", kDrinkDelay);
        }
    }
    if (h.tag == "CuttedExtra") {
        if (h.childCount() > 0) Splash(h, {-1.8f, -1.6f, 0});
        scene().Destroy(h, 0.02f);
    }
}

void MixerScript::FruitDesIns() {
    // Lifted before the check below, because returning first would leave the throw blocked after
    // an attempt that ended during the delay.
    KnifeScript::BlockNextThrow(scene(), false);
    if (CameraPlayable(scene()) != 1) return;  // the attempt ended meanwhile
    InsFruitCon();
    if (GameObject* group = gameObject().parent())
        if (GameObject* drink = group->GetChild(0)) {
            drink->SetActive(true);
            PlayStats::Get().drinksServed++;
        }
    HideLayers();
}

// Empties the mixer without making a drink. With activeFruitCont cleared, halves still in the air
// are discarded on arrival and aren't compared with the zero total.
void MixerScript::DesFruitCon() {
    fruitCount_ = 0;
    if (!gm_) gm_ = Ref<GameManager>(scene().FindObjectOfType<GameManager>());
    if (gm_ && gm_->activeFruitCont) {
        scene().Destroy(*gm_->activeFruitCont);
        gm_->activeFruitCont = nullptr;
    }
    Modules::TotalFruit = 0;
    HideLayers();
}

bool MixerScript::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "FruitDesIns") return FruitDesIns(), true;
    if (op == "InsFruitCon") return InsFruitCon(), true;
    if (op == "DesFruitCon") return DesFruitCon(), true;
    return Component::CallOperation(op, arg);
}

// ---------------------------------------------------------------- halves

void FruitCutted::Start() { Invoke("MoveToMixer", kFreeFlight); }

void FruitCutted::MoveToMixer() {
    gameObject().layer = kFallingLayer;
    auto* body = gameObject().GetComponent<Rigidbody2D>();
    // Drag would slow the half below the speed that Update gives it.
    if (body) body->linearDrag = 0;
    auto* mixer = scene().FindObjectOfType<MixerScript>();
    if (!body || !mixer) {
        // Nowhere to head for: fall as a solid body.
        if (auto* col = gameObject().GetComponent<Collider2D>()) col->isTrigger = false;
        return;
    }
    // Steered straight into the jar, passing through the chute as a trigger, so the fall takes
    // the same short time from anywhere on the screen.
    body->gravityScale = 0;
    homing_ = true;
    // 0.9 - 0.2 leaves 0.7 seconds for the steered part. The mouth is read once, so a mixer that
    // moves later isn't followed.
    left_ = kToMixer - kFreeFlight;
    target_ = mixer->Mouth();
}

void FruitCutted::Update() {
    if (!homing_) return;
    auto* body = gameObject().GetComponent<Rigidbody2D>();
    if (!body) return;
    float dt = scene().time.deltaTime;
    if (dt <= 0) return;  // the clock is held
    left_ -= dt;
    Vec2 to = target_ - gameObject().Position().xy();
    // Aims to arrive a frame early; past the time it keeps going at the speed it has.
    float t = std::max(left_ - dt, dt);
    // The velocity is worked out anew from the remaining way. With dt = 0.02 and left_ down to
    // 0.68, t is 0.66, so 3.3 units to go give a speed of 5. t is at least dt, which keeps the
    // division finite.
    if (left_ > -dt) body->SetVelocity(to * (1.f / t));
}

bool FruitCutted::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "MoveToMixer") return MoveToMixer(), true;
    return Component::CallOperation(op, arg);
}

// ---------------------------------------------------------------- the drink

void RandomDrinkSprite::ShowRandomCocktail() {
    const auto& list = Modules::listCocktailNow;
    if (list.empty()) return;
    SpriteRef pick = list[size_t(Random::Range(0, int(list.size())))];
    if (auto* sr = gameObject().GetComponent<SpriteRenderer>()) sr->sprite = pick;
    if (auto* img = gameObject().GetComponent<Image>()) img->sprite = pick;
}

void RandomDrinkSprite::Start() { ShowRandomCocktail(); }

void RandomDrinkSprite::Deactive() {
    // Start won't run again when the drink is next shown, so the new picture is picked on the way
    // out.
    ShowRandomCocktail();
    gameObject().SetActive(false);
}

void RandomDrinkSprite::Coins() {
    if (auto* src = Wiring::Get<AudioSource>(Wiring::Child(&gameObject(), slots::kDrinkCoinSound, "drink coins"),
                                             "drink coins", "AudioSource"))
        src->Play();
    // With coinCount at 3 the coins come at about 0, 0.1 and 0.2 seconds; the call at 0.3 resets
    // the counter and cancels the repeat.
    CoinInst();
    InvokeRepeating("CoinInst", 0.1f, 0.1f);
}

void RandomDrinkSprite::CoinInst() {
    if (coincon_ < coinCount) {
        // Counted even when Coin is unset, so the repeat still ends.
        coincon_ += 1;
        if (Coin) scene().Instantiate(*Coin, containCoin.get());
        return;
    }
    coincon_ = 0;
    CancelInvoke("CoinInst");
}

bool RandomDrinkSprite::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "Deactive") return Deactive(), true;
    if (op == "Coins") return Coins(), true;
    if (op == "CoinInst") return CoinInst(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
