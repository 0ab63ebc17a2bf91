/*
 * Drives the knives from tap to cut, miss or failure. The first tap starts an attempt (Playable
 * goes from 0 to 1), and later taps throw the waiting knife, which clones its successor shortly
 * afterwards. Trigger contacts of a flying knife mark targets as cut or cost a life through
 * HandleOver. When no life is left, SetGameOver sets the failed flag in the scene-wide
 * KnifeAttempt, which stops throws and contacts for every knife. ResumeAttempt or EndAttempt
 * clears that flag.
 */
#include "play/knife.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "engine/render/shake.h"
#include "flow/auto_deactive.h"
#include "flow/settings.h"
#include "platform/os.h"
#include "play/game_manager.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "play/pressure.h"
#include "play/stats.h"
#include "services/analytics_events.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

// Prefers the knife not yet thrown. Between a throw and the making of the next knife there is
// none, so a flying one is returned; null means the scene has no knife at all.
KnifeScript* KnifeScript::Current(Scene& scene) {
    auto knives = scene.FindObjectsOfType<KnifeScript>();
    for (KnifeScript* k : knives)
        if (!k->clicked_) return k;
    return knives.empty() ? nullptr : knives.front();
}

// Unlike Current, this gives null in the gap after a throw, which is how EndAttempt and
// BlockNextThrow notice that the next knife does not exist yet.
KnifeScript* KnifeScript::Waiting(Scene& scene) {
    for (KnifeScript* k : scene.FindObjectsOfType<KnifeScript>())
        if (!k->clicked_) return k;
    return nullptr;
}

bool KnifeScript::AttemptFailed(Scene& scene) { return scene.System<KnifeAttempt>().failed; }

void KnifeScript::SetVisible(KnifeScript& knife, bool visible) {
    if (auto* sr = knife.gameObject().GetComponent<SpriteRenderer>()) sr->SetEnabled(visible);
}

// Clearing the flag also cancels a game-over panel still on its way, since the timed call in
// SetGameOver checks it. The serial stays, because the same attempt goes on.
void KnifeScript::ResumeAttempt(Scene& scene) {
    scene.System<KnifeAttempt>().failed = false;
    if (KnifeScript* knife = Current(scene)) SetVisible(*knife, true);
}

void KnifeScript::EndAttempt(Scene& scene) {
    auto& attempt = scene.System<KnifeAttempt>();
    // The new serial makes a panel call left from the ended attempt do nothing, even if the next
    // attempt has failed by then. The flags are cleared before the loop because MakeNext reads
    // them.
    attempt.serial += 1;
    attempt.failed = false;
    attempt.nextKnifeBlocked = false;
    KnifeScript* waiting = Waiting(scene);
    for (KnifeScript* k : scene.FindObjectsOfType<KnifeScript>()) {
        if (!k->clicked_) continue;
        // A knife thrown less than 0.2 s ago has not made the next one yet: make it now.
        if (k->IsInvoking("Inst")) {
            k->CancelInvoke("Inst");
            if (!waiting) waiting = &k->MakeNext();
        }
        // Both flags go off before the removal, so a contact still reported to this knife has no
        // effect.
        k->canCheck_ = false;
        k->canSlash = false;
        scene.Destroy(k->gameObject());
    }
    if (!waiting) return;
    // Back at 0, so the next tap starts a new attempt instead of throwing.
    waiting->Playable = 0;
    waiting->cantPlay = false;
    SetVisible(*waiting, true);
}

// The block goes on the waiting knife if there is one; otherwise it is remembered for MakeNext to
// apply. Unblocking clears both places, so a remembered block cannot reach a later knife.
void KnifeScript::BlockNextThrow(Scene& scene, bool blocked) {
    auto& attempt = scene.System<KnifeAttempt>();
    KnifeScript* waiting = Waiting(scene);
    if (waiting) waiting->cantPlay = blocked;
    attempt.nextKnifeBlocked = blocked && !waiting;
}

void KnifeScript::Start() {
    FruitsDes = 0;
    KnifeSpriteChange();
}

// Dresses the knife in the stored design. An index outside Knifes keeps the current sprite, and a
// design without an idle sound leaves the knife's own source stopped.
void KnifeScript::KnifeSpriteChange() {
    int k = EncryptedPlayerPrefs::GetInt("Knife", 0);
    if (auto* sr = gameObject().GetComponent<SpriteRenderer>(); sr && k >= 0 && k < int(Knifes.size()))
        sr->sprite = Knifes[size_t(k)];
    CheckRotate(gameObject());
    if (Prefs::GetInt("Sound", 1) == 0) return;  // sounds stay as they were

    if (auto* own = Wiring::Get<AudioSource>(&gameObject(), "knife design", "AudioSource")) {
        own->Stop();
        auto idle = std::find_if(listAudioIdle.begin(), listAudioIdle.end(), [k](auto& a) { return a.index == k; });
        if (idle != listAudioIdle.end()) {
            own->clip = idle->audio;
            own->Play();
        }
    }
    if (audioThrow)
        if (auto* src = audioThrow->GetComponent<AudioSource>()) {
            // The default goes in first, so a design without a throw sound does not keep the one
            // of the design before it.
            src->clip = audioThrowDefault;
            auto t = std::find_if(listAudioThrow.begin(), listAudioThrow.end(), [k](auto& a) { return a.index == k; });
            if (t != listAudioThrow.end()) src->clip = t->audio;
        }
}

// Can be called repeatedly: the component is added only when absent. A design that does not spin
// also has its angle reset, or it would stay tilted where the previous design's spin stopped.
void KnifeScript::CheckRotate(GameObject& knife) {
    int k = EncryptedPlayerPrefs::GetInt("Knife", 0);
    bool spins = std::find(codeKnifeRotate.begin(), codeKnifeRotate.end(), k) != codeKnifeRotate.end();
    auto* rotate = knife.GetComponent<RotateWeapon>();
    if (spins) {
        if (!rotate) knife.AddComponent<RotateWeapon>();
    } else {
        if (rotate) knife.RemoveComponent(rotate);
        knife.localEuler = {0, 0, 0};
    }
}

void KnifeScript::Update() {
    // Every knife reads the same tap, so clicked_ keeps those in flight from being thrown again. A
    // tap while a UI control is selected is ignored.
    auto& input = scene().System<InputSystem>();
    // A failed attempt takes no throws until a continue.
    if (input.PointerDown() && !cantPlay && input.currentSelected() == nullptr && !AttemptFailed(scene())) {
        if (Playable == 0)
            StartAttempt();
        else if (!clicked_)
            Throw(input.PointerDownAge());
    }
    if (clicked_) gameObject().localEuler.z += kFlightSpinPerFrame;
}

// Sets the timer, the camera animation and the fruit going. Each is looked up separately, so one
// missing reference does not hold back the others.
void KnifeScript::StartAttempt() {
    Playable = 1;
    Log::Info("Start game");
    LogLevelStartEvent(EncryptedPlayerPrefs::GetInt("LevCount", 1), EncryptedPlayerPrefs::GetInt("TotScore", 0));
    constexpr std::string_view rule = "knife: start attempt";
    if (auto* gm = Wiring::Find<GameManager>(scene(), rule, "GameManager"))
        if (auto* timer =
                Wiring::Get<TimerController>(Wiring::Ref(gm->barTimer, rule, "barTimer"), rule, "TimerController"))
            timer->CallStart(1);
    if (auto* anim = Wiring::Get<Animator>(Wiring::Tagged(scene(), "MainCamera", rule), rule, "Animator"))
        anim->SetInteger("Playable", 1);
    if (auto* mixer = Wiring::Find<MixerScript>(scene(), rule, "MixerScript")) mixer->InsFruitCon();
}

// Hands the knife from the bobbing to the physics. A tap that is 0.01 s old in a frame at 5.00 s
// starts the motion at 4.99 s, so the flight does not depend on when the frame came.
void KnifeScript::Throw(std::optional<float> tapAge) {
    clicked_ = true;
    PlayStats::Get().throws++;
    constexpr std::string_view rule = "knife: throw";
    if (auto* src = Wiring::Get<AudioSource>(Wiring::Ref(audioThrow, rule, "audioThrow"), rule, "AudioSource"))
        src->Play();
    // The bobbing must stop first, or it would go on moving an object the physics now moves.
    if (auto* bob = Wiring::Get<TrignometricMovement>(&gameObject(), rule, "TrignometricMovement"))
        bob->SetEnabled(false);
    if (auto* body = Wiring::Get<Rigidbody2D>(&gameObject(), rule, "Rigidbody2D")) {
        // The body turns dynamic before the push, because a kinematic body does not respond to
        // forces.
        body->bodyType = BodyType::Dynamic;
        body->AddForce({0, kThrowForce}, ForceMode::Force);
        // The knife leaves at the moment of the tap, not at the frame that read it.
        if (tapAge) body->StartMotionAt(scene().time.timeSinceLevelLoad - *tapAge);
    }
    // From here Update turns the knife, so the idle spin is taken off to keep the two from adding
    // up.
    if (auto* rotate = gameObject().GetComponent<RotateWeapon>()) gameObject().RemoveComponent(rotate);
    scene().Destroy(gameObject(), kLifetime);
    // The knife clones itself, so this delay must stay shorter than kLifetime; a knife already
    // removed could not make its successor.
    Invoke("Inst", kNextKnifeDelay);
}

void KnifeScript::Inst() { MakeNext(); }

// The copy is taken from a knife in flight, so what the throw changed is put back: the body is
// kinematic and at rest, the bobbing is on, and the idle spin returns if the design has one.
KnifeScript& KnifeScript::MakeNext() {
    GameObject& clone = scene().Instantiate(gameObject(), Vec3{0, -2.5f, 0}, 0.f);
    clone.name = "Knife";
    auto* next = clone.GetComponent<KnifeScript>();
    auto& attempt = scene().System<KnifeAttempt>();
    // A drink finished while this knife flew blocks the knife made now; a failed attempt keeps
    // it hidden until a continue.
    next->cantPlay = attempt.nextKnifeBlocked;
    // The block is used up here, so it holds one knife only.
    attempt.nextKnifeBlocked = false;
    next->canSlash = true;
    SetVisible(*next, !attempt.failed);
    constexpr std::string_view rule = "knife: next knife";
    if (auto* body = Wiring::Get<Rigidbody2D>(&clone, rule, "Rigidbody2D")) {
        // Held at the launch point by the bobbing; kinematic so gravity cannot pull it away.
        body->bodyType = BodyType::Kinematic;
        body->SetVelocity({0, 0});
    }
    if (auto* bob = Wiring::Get<TrignometricMovement>(&clone, rule, "TrignometricMovement")) bob->SetEnabled(true);
    CheckRotate(clone);
    return *next;
}

// Switching off the collider keeps the same target from being hit again by this or a later knife.
// The object stays, drawn as a half-transparent circle.
void KnifeScript::MarkCut(GameObject& target, const SpriteRef& circle) {
    if (auto* col = target.GetComponent<Collider2D>()) col->SetEnabled(false);
    if (auto* sr = target.GetComponent<SpriteRenderer>()) {
        sr->sprite = circle;
        sr->color = Color(1, 1, 1, 0.5f);
    }
}

// Reaching the MainCamera trigger ends a flight: with FruitsDes still 0 it counts as a miss and
// costs a life, otherwise it does not.
void KnifeScript::OnTriggerEnter2D(GameObject& other) {
    if (cantPlay || !canCheck_ || AttemptFailed(scene())) return;
    if (other.tag == "Fruits") {
        if (auto* cut = other.GetComponent<AudioSource>()) cut->Play();
        MarkCut(other, Circle);
    } else if (other.tag == "Boom" || other.tag == "BoomGold") {
        if (other.tag == "BoomGold")
            if (auto* gm = Wiring::Find<GameManager>(scene(), "knife: gold bomb", "GameManager"))
                gm->SetSliderValue(gm->SliderValue() * goldBombKeep);
        MarkCut(other, Circle);
        HandleOver(true, 1);
    } else if (other.tag == "MainCamera") {
        if (FruitsDes != 0)
            Modules::CheckPlayWow(false);
        else
            HandleOver(false, 1);
    }
}

void KnifeScript::HandleOver(bool boom, int numLife) {
    constexpr std::string_view rule = "knife: life lost";
    // One knife can cost life only once: after a bomb, its later contact with the MainCamera
    // trigger is ignored.
    canCheck_ = false;
    (boom ? PlayStats::Get().bombs : PlayStats::Get().misses)++;
    // With reduced flashing the shake is a short gentle sway (and the red edge a faint tint that
    // swells and fades, see SoftFlash), so a miss reads as clearly without a jolt or a flash.
    const bool calm = GameSettings::ReducedFlashing();
    if (auto* shaker = Wiring::Get<CameraShaker>(Wiring::Tagged(scene(), "MainCamera", rule), rule, "CameraShaker"))
        calm ? shaker->ShakeOnce(kCalmShakeMagnitude, kCalmShakeRoughness, 0.1f, 0.4f)
             : shaker->ShakeOnce(2, 30, 0, 0.5f);
    if (Prefs::GetInt("Vibration", 1) != 0) platform::CurrentOs().Vibrate();
    if (GameObject* vignette = Wiring::Ref(Vignette, rule, "Vignette")) {
        if (auto* flash = Wiring::Get<AutoDeactive>(vignette, rule, "AutoDeactive"); flash && flash->textShow)
            flash->textShow->text = boom ? "BOOM" : "MISSED";
        vignette->SetActive(true);
    }
    Modules::CheckPlayWow(true);
    auto* gm = Wiring::Find<GameManager>(scene(), rule, "GameManager");
    // Without a manager or life controller the shake, vibration and red edge have still been
    // shown, but no life is taken and the attempt goes on.
    if (!gm) return;
    auto* lives =
        Wiring::Get<LifeController>(Wiring::Ref(gm->lifeControl, rule, "lifeControl"), rule, "LifeController");
    if (!lives) return;
    lives->ReductLife(numLife);
    if (lives->CheckGameOver()) {
        if (auto* timer =
                Wiring::Get<TimerController>(Wiring::Ref(gm->barTimer, rule, "barTimer"), rule, "TimerController"))
            timer->StopProcess();
        SetGameOver();
    }
}

// Fails the attempt at once but opens the panel half a second later. This knife stays blocked in
// between.
void KnifeScript::SetGameOver() {
    Scene& s = scene();
    auto& attempt = s.System<KnifeAttempt>();
    if (attempt.failed) return;  // an attempt fails once: no second game-over step
    attempt.failed = true;
    cantPlay = true;
    PlayStats::Get().attemptsFailed++;
    // The knives still flying are spent: none cuts or costs a life after the failure, and none
    // comes back to life with a continue.
    for (KnifeScript* k : s.FindObjectsOfType<KnifeScript>())
        if (k->clicked_) {
            k->canCheck_ = false;
            k->canSlash = false;
        }
    // The panel step must run even when this knife has gone (a thrown knife lives 1.5 s), so it
    // is a scene-wide timed call that only touches this knife if it is still there. It does
    // nothing once the attempt has ended another way (left, given up) or been resumed.
    Ref<KnifeScript> self(this);
    // If an attempt with serial 3 fails and is left within the half second, EndAttempt makes the
    // serial 4 and the call returns without a panel.
    const int serial = attempt.serial;
    s.After(0.5f, [self, &s, serial] {
        auto& now = s.System<KnifeAttempt>();
        if (now.serial != serial || !now.failed) return;
        ShowGameOverPanel(s);
        if (self) self->cantPlay = false;
    });
    // Hides a knife that already exists; one made later is hidden by MakeNext. ResumeAttempt shows
    // it again.
    if (KnifeScript* waiting = Waiting(s)) SetVisible(*waiting, false);
}

// Opens the panel immediately, without the delay or the serial and failed checks of the timed
// call.
void KnifeScript::gameOv() {
    ShowGameOverPanel(scene());
    cantPlay = false;
}

void KnifeScript::ShowGameOverPanel(Scene& scene) {
    constexpr std::string_view rule = "knife: game-over panel";
    auto* gm = Wiring::Find<GameManager>(scene, rule, "GameManager");
    GameObject* panel = gm ? Wiring::Ref(gm->GameOver, rule, "GameOver") : nullptr;
    if (!panel) return;
    // Lives all spent, or the timer ran out with a life left.
    auto* lives = gm->lifeControl ? gm->lifeControl->GetComponent<LifeController>() : nullptr;
    GameObject* card = Wiring::Child(panel, slots::kPanelCard, rule);
    // With no life controller to ask, the text falls back to the lives message.
    if (auto* why = Wiring::Get<Text>(Wiring::Child(card, slots::kGameOverReason, rule), rule, "Text"))
        why->text = lives && !lives->CheckGameOver() ? "TIME'S UP!" : "OUT OF LIVES!";
    // The video way out disappears once the count reaches the allowance: at 1 of 2 it shows, at 2
    // of 2 it does not.
    if (GameObject* video = Wiring::Child(panel, slots::kGameOverVideo, rule))
        video->SetActive(Modules::countTimeAdAllow < Modules::timeWatchAdAllow);
    if (GameObject* coins = Wiring::Child(panel, slots::kGameOverCoins, rule)) {
        coins->SetActive(true);
        if (auto* t = Wiring::Get<Text>(Wiring::Child(coins, slots::kButtonLabel, rule), rule, "Text"))
            t->text = std::to_string(Modules::ContinuePrice()) + " COINS?";
    }
    // Shown last, when the reason, the buttons and the price are already filled in.
    panel->SetActive(true);
}

// Returns true for a name handled here; other names go to the base class.
bool KnifeScript::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "Inst") return Inst(), true;
    if (op == "gameOv") return gameOv(), true;
    if (op == "KnifeSpriteChange") return KnifeSpriteChange(), true;
    if (op == "SetGameOver") return SetGameOver(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
