/*
 * Runs the level's score, bar and background, and publishes the scene's references to Modules. The
 * bar has two values: cuts move the target sliderValue_, and Update eases the shown slider towards
 * it. SliderSet completes the level once the shown bar is full; SliderLoad then resets the target
 * for the level number stored by that time. Awake fills Modules before Start and the play code use
 * it.
 */
#include "play/game_manager.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "online/avatar_choose.h"
#include "platform/social.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "play/stats.h"
#include "services/qor_gplay_games.h"
#include "state/encrypted_prefs.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

// The divisor stretches the bar as levels rise. At speed 1, level 1 needs about 10 plain cuts to
// fill it, level 10 (divisor 7) about 70, and level 100 (divisor 35) about 350.
int GameManager::BarDivisor(int n) {
    if (n <= 7) return n;  // levels 1..7 (and anything odd below 1, which only tampering can give)
    if (n <= 29) return 7;
    if (n <= 49) return 14;
    if (n <= 89) return 28;
    if (n <= 149) return 35;
    return 50;
}

void GameManager::Awake() {
    scene().time.targetFrameRate = 60;

    // An earlier scene may have started the SDK already. The completion is a static function, so
    // it can arrive after this manager has gone.
    if (!platform::CurrentSocial().IsInitialized()) {
        Log::Info("FB.Init called");
        platform::CurrentSocial().Init(&GameManager::_OnFBInitComplete);
    }

    if (Prefs::GetInt("first", 0) == 0) {
        EncryptedPlayerPrefs::SetInt("LevCount", 1);
        Prefs::SetInt("first", 1);
        int count = int(listAvatarChoose.size());
        // Both ends included: 1..count.
        Modules::indexAvatar = count > 0 ? Random::Range(1, count + 1) : 1;
        Prefs::SetInt("IndexAvatar", Modules::indexAvatar);
        Prefs::SaveSoon();
    }
    // The saved avatar choice is the game-wide one from the start, so a name saved after a
    // relaunch keeps the avatar.
    Modules::indexAvatar = Prefs::GetInt("IndexAvatar", Modules::indexAvatar);
    Modules::useMyAvatar = Prefs::GetInt("UseMyImage", 0) == 1 ? 1 : 0;

    if (LevelText) LevelText->text = "LEVEL " + std::to_string(EncryptedPlayerPrefs::GetInt("LevCount", 1));

    const auto& list = BackgroundsInForce();
    // The upper bound is excluded, so the draw is a valid index from 0 to size - 1.
    if (!list.empty()) ShowBackground(Random::Range(0, int(list.size())));

    // The hand-over comes before the two update calls below, so that whatever they read from
    // Modules already belongs to this scene.
    Modules::listFriuts = listFriuts;
    Modules::listBooms = listBooms;
    Modules::listIndexFruits = listIndexFruits;
    Modules::listIndexBooms = listIndexBooms;
    Modules::listLevelCocktail = listLevelCocktail;
    Modules::listLevelBadge = listLevelBadge;
    Modules::barCocktail = barCocktail;
    Modules::boxCocktail = boxCocktail;
    Modules::barXSpeed = barXSpeed;
    Modules::boxFailed = boxFailed;
    Modules::myBadge = myBadge;
    Modules::boxShowVideo = boxShowVideo;
    Modules::fbShareReward = fbShareReward;
    Modules::playWow = playWow;
    Modules::effectExlosion = effectExlosion;

    Modules::UpdateListCocktailNow();
    Modules::CheckNewBadge();
}

void GameManager::Start() {
    Modules::CheckShowXSpeed();

    if (containAvatar && containAvatar->childCount() > 0) {
        GameObject* cell = Wiring::Child(containAvatar.get(), slots::kGridUploadCell, "avatar grid");
        for (size_t i = 0; i < listAvatarChoose.size(); ++i) {
            GameObject& clone = scene().Instantiate(*cell, containAvatar.get());
            clone.SetActive(true);  // a cell, whatever state its template is in
            clone.name = "AvatarCell" + std::to_string(i + 1);
            if (auto* img = clone.GetComponent<Image>()) img->sprite = listAvatarChoose[i];
            if (auto* choose = clone.GetComponent<AvatarChoose>()) {
                choose->typeAvatar = TypeAvatar::Choose;
                // Avatar indices count from 1, matching the range Awake draws from:
                // listAvatarChoose[0] is avatar 1.
                choose->indexAvatar = int(i) + 1;
            }
        }
    }

    if (Prefs::GetInt("Music", 1) != 0 && BackgroundAudio) {
        if (auto* music = BackgroundAudio->GetComponent<AudioSource>(); music && !music->isPlaying()) music->Play();
    }

    // The values are decibels: 0 leaves the effects at their normal level and -80 is practically
    // silent.
    scene().System<AudioSystem>().SetFloat(SFX_VOLUME_PARAM, Prefs::GetInt("Sound", 1) != 0 ? 0.f : -80.f);

    if (EncryptedPlayerPrefs::GetInt("FBShareReward", 0) != 0 && fbShareReward) fbShareReward->SetActive(false);
}

void GameManager::Update() {
    if (!LevelSlider) return;
    float v = LevelSlider->value();
    // The share of the gap closed each frame. At 60 frames per second it is about 1/6, so a gap of
    // 0.3 shrinks to 0.25; the clamp stops frames longer than 0.1 s from overshooting the target.
    float k = Clamp01(scene().time.smoothDeltaTime * 10.f);
    LevelSlider->SetValue(v + (sliderValue_ - v) * k);
}

void GameManager::ScoreSet() {
    if (Score) Score->text = std::to_string(ScoreCount);
}

// Fullness is judged by the shown bar, not by the target. The cut that lifts the target past 1
// therefore does not complete the level; a later call that finds the bar full does, and it adds
// nothing to the target.
void GameManager::SliderSet(int xFruits) {
    if (!LevelSlider) return;
    if (LevelSlider->value() < 1.f) {
        int n = EncryptedPlayerPrefs::GetInt("LevCount", 1);
        float d = float(BarDivisor(n));
        // Single precision throughout: the cut counts per level depend on its rounding.
        float step = (0.1f / d) * float(Modules::xSpeed);
        // For example, 3 fruits at level 10 with xSpeed 2 add 0.1 / 7 * 2 * 3, about 0.086 of the
        // bar.
        step = step * float(xFruits);
        sliderValue_ = sliderValue_ + step;
        return;
    }

    int score = ScoreCount;
    constexpr std::string_view rule = "level complete";
    if (auto* anim = Wiring::Get<Animator>(Wiring::Child(&LevelSlider->gameObject(), slots::kLevelBarEffect, rule),
                                           rule, "Animator"))
        anim->Play("EffectPlay", 0, 0.f);
    StopTimer();
    if (LevComp) {
        // Several cuts can arrive while the bar is full; only the one that opens the panel is
        // counted.
        if (!LevComp->activeSelf()) PlayStats::Get().levelsCompleted++;
        LevComp->SetActive(true);
    }
    EncryptedPlayerPrefs::SetInt("TotScore", score);
    if (QorGPlayGames* games = QorGPlayGames::instance.get()) {
        games->UpdateScore();
        games->UnlockLevelAch();
    }
    if (EncryptedPlayerPrefs::GetInt("LevCount", 0) >= 5 && EncryptedPlayerPrefs::GetInt("AppRated", 0) != 1)
        StartRoutine(RequestAndLaunchReview());
}

void GameManager::_OnFBInitComplete() {
    if (platform::CurrentSocial().IsInitialized())
        Log::Info("FB.Init Successful");
    else
        Log::Info("ERR: FB.Init failed");
}

void GameManager::StopTimer() {
    constexpr std::string_view rule = "scene controller: timer";
    if (auto* timer = Wiring::Get<TimerController>(Wiring::Ref(barTimer, rule, "barTimer"), rule, "TimerController"))
        timer->StopProcess();
}

// The percent is a fraction from 0 to 1: 0.25 turns a target of 0.8 into 0.6, and Update lets the
// bar sink there.
void GameManager::SliderReduct(float percent) { sliderValue_ = (1.f - percent) * sliderValue_; }

// Only the target is cleared, so the shown bar drains over the next frames. LevCount must already
// hold the new level when this is called.
void GameManager::SliderLoad() {
    sliderValue_ = 0;
    if (LevelText) LevelText->text = "LEVEL " + std::to_string(EncryptedPlayerPrefs::GetInt("LevCount", 1));
}

const std::vector<SpriteRef>& GameManager::BackgroundsInForce() const {
    return Modules::CheckChristmas() ? listBackgroundChristmas : listBackground;
}

// The index is remembered so that RandomBackground can avoid repeating it.
void GameManager::ShowBackground(int index) {
    const auto& list = BackgroundsInForce();
    indexBGNow_ = index;
    if (background && index >= 0 && index < int(list.size())) background->sprite = list[size_t(index)];
}

void GameManager::RandomBackground() {
    const auto& list = BackgroundsInForce();
    if (list.empty()) return;
    if (list.size() < 2) {
        // Nothing different to show; keep the only picture rather than draw for ever.
        ShowBackground(0);
        return;
    }
    int index;
    do {
        index = Random::Range(0, int(list.size()));
    } while (index == indexBGNow_);
    ShowBackground(index);
}

void GameManager::ButHomeClick() {
    KnifeScript* knife = KnifeScript::Current(scene());
    // Playable is 1 while an attempt runs: leaving then goes through ExitMen with the timer
    // stopped. Otherwise nothing is at stake and QuitGame opens.
    if (!knife || knife->Playable != 1) {
        if (QuitGame) QuitGame->SetActive(true);
        return;
    }
    if (ExitMen) ExitMen->SetActive(true);
    StopTimer();
}

bool GameManager::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "ButHomeClick") return ButHomeClick(), true;
    if (op == "RandomBackground") return RandomBackground(), true;
    if (op == "SliderLoad") return SliderLoad(), true;
    if (op == "ScoreSet") return ScoreSet(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
