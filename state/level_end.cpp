// The level-end and continue rules of the game-wide state, and the steps the ways of ending an
// attempt share. The buttons that start them live in flow/button_manager.cpp.
#include "engine/anim/animator.h"
#include "play/coins.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/mixer.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/wiring.h"

namespace zest::game {

namespace {

GameManager* Controller(Scene& s, std::string_view rule) { return Wiring::Find<GameManager>(s, rule, "GameManager"); }

// A missing GameManager ends the lookup before barTimer is read. Get stays quiet on the null that
// Ref has already reported, so one broken link logs one miss instead of a chain of them.
TimerController* Timer(Scene& s, std::string_view rule) {
    GameManager* gm = Controller(s, rule);
    return gm ? Wiring::Get<TimerController>(Wiring::Ref(gm->barTimer, rule, "barTimer"), rule, "TimerController")
              : nullptr;
}

void RefreshCoins(Scene& s, std::string_view rule) {
    if (auto* counter = Wiring::Find<CoinScript>(s, rule, "CoinScript")) counter->cointest();
}

}  // namespace

// With countTimeRebornCoin at 0 the price is 10; at 2 it is 10 * 2 + 10 = 30.
int Modules::ContinuePrice() { return 10 * countTimeRebornCoin + 10; }

void Modules::RebornMe() {
    constexpr std::string_view rule = "continue";
    Scene* s = Scene::Active();
    // Closed before the scene check, so the box goes even with no active scene. The reference is
    // tested directly, so an unset box records no miss.
    if (boxFailed) boxFailed->SetActive(false);
    if (!s) return;
    KnifeScript::ResumeAttempt(*s);
    // Starts from 0.2, against the 1 that RestartTimer passes for a full timer.
    if (auto* timer = Timer(*s, rule)) timer->CallStart(0.2f);
}

// Any typeReward outside 0 to 2 pays nothing. The value is not cleared here, so a second call pays
// the same kind again.
void Modules::RewardVideo() {
    constexpr std::string_view rule = "video reward";
    Scene* s = Scene::Active();
    switch (typeReward) {
        case 0:
            RebornMe();
            // Counted apart from countTimeRebornCoin, so a continue earned by video does not raise
            // ContinuePrice.
            countTimeAdAllow += 1;
            break;
        case 1: {
            GameManager* gm = s ? Controller(*s, rule) : nullptr;
            // Without a GameManager the amount is 0 and the stored balance is written back
            // unchanged.
            const int coins = gm ? gm->videoCoins : 0;
            EncryptedPlayerPrefs::SetInt("Coins", EncryptedPlayerPrefs::GetInt("Coins", 0) + coins);
            // Comes after the balance is stored, so the counter is never refreshed ahead of the
            // payment.
            if (s) RefreshCoins(*s, rule);
            if (GameObject* box = gm ? Wiring::Ref(gm->boxShowVideo, rule, "boxShowVideo") : nullptr)
                box->SetActive(false);
            break;
        }
        case 2:
            // Works from the shared reference alone, so this kind needs no active scene.
            if (auto* boost = Wiring::Get<XSpeedController>(Wiring::Ref(barXSpeed, rule, "Modules.barXSpeed"), rule,
                                                            "XSpeedController"))
                boost->CallStart();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- the end of an attempt

namespace {
// One name for all the steps: Wiring logs a rule and path once, so a GameManager missed by several
// steps gives a single line.
constexpr std::string_view kEndRule = "attempt end";
}

void Modules::AttemptEnd::HideDrink() {
    // Found by name only while it shows: an inactive drink has nothing to hide.
    if (Scene* s = Scene::Active())
        if (GameObject* drink = s->Find("Drink")) drink->SetActive(false);
}

// A missing mixer is reported but does not stop EndAttempt, so the knife side still ends.
void Modules::AttemptEnd::ClearContainer() {
    Scene* s = Scene::Active();
    if (!s) return;
    if (auto* mixer = Wiring::Find<MixerScript>(*s, kEndRule, "MixerScript")) mixer->DesFruitCon();
    KnifeScript::EndAttempt(*s);
}

void Modules::AttemptEnd::CameraToReady() {
    if (Scene* s = Scene::Active())
        if (auto* anim = Wiring::Get<Animator>(Wiring::Tagged(*s, "MainCamera", kEndRule), kEndRule, "Animator"))
            anim->SetInteger("Playable", 0);
}

void Modules::AttemptEnd::EmptyLevelBar() {
    if (Scene* s = Scene::Active())
        if (GameManager* gm = Controller(*s, kEndRule)) gm->SliderLoad();
}

void Modules::AttemptEnd::ResetRunScore() {
    if (Scene* s = Scene::Active())
        if (GameManager* gm = Controller(*s, kEndRule)) {
            // Zeroed before ScoreSet, so that call starts from the new value.
            gm->ScoreCount = 0;
            gm->ScoreSet();
        }
}

// A break at the controller, its lifeControl reference or the component is reported there, and the
// lives stay as they were.
void Modules::AttemptEnd::RestoreLives() {
    if (Scene* s = Scene::Active())
        if (GameManager* gm = Controller(*s, kEndRule))
            if (auto* lives = Wiring::Get<LifeController>(Wiring::Ref(gm->lifeControl, kEndRule, "lifeControl"),
                                                          kEndRule, "LifeController"))
                lives->ResetLife();
}

void Modules::AttemptEnd::RestartTimer() {
    if (Scene* s = Scene::Active())
        if (auto* timer = Timer(*s, kEndRule)) timer->CallStart(1);
}

// Shares its lookup with RestartTimer; if the timer cannot be found, nothing is stopped and the
// caller's next step still runs.
void Modules::AttemptEnd::PauseTimer() {
    if (Scene* s = Scene::Active())
        if (auto* timer = Timer(*s, kEndRule)) timer->StopProcess();
}

}  // namespace zest::game
