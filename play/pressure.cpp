/*
 * Counts lost lives, runs the countdown that ends an attempt, and runs a temporary score
 * multiplier. The three classes share no state. The timer and the boost count down in Update, each
 * behind its own running flag, and their results leave through KnifeScript::SetGameOver, PlayStats
 * and Modules::xSpeed. StopProcess and CallStart pair up: the first saves the warning sound's
 * position, the second restores it.
 */
#include "play/pressure.h"

#include <algorithm>

#include "ads/qor_ads_controller.h"
#include "engine/audio/audio.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "play/knife.h"
#include "play/stats.h"
#include "state/modules.h"
#include "state/wiring.h"

namespace zest::game {

// ---------------------------------------------------------------- lives

void LifeController::Start() {
    GameObject& row = gameObject();
    if (row.childCount() == 0) return;
    GameObject* icon = row.GetChild(0);
    // Counts from 1 because the template is itself the first icon: maxLife 2 adds one copy.
    for (int i = 1; i < maxLife; ++i) scene().Instantiate(*icon, &row);
}

void LifeController::ResetLife() {
    for (auto& icon : gameObject().children())
        if (icon)
            if (auto* anim = icon->GetComponent<Animator>()) anim->Play("BGLifeIdle", 0, 0);
    indexNow_ = 0;
}

void LifeController::ReductLife(int numReduct) {
    if (numReduct <= 0) return;
    GameObject& row = gameObject();
    // Losses past the last icon are dropped: with two icons and one already lost, a reduction of 3
    // plays one animation and leaves indexNow_ at 2.
    while (indexNow_ < row.childCount()) {
        if (auto* anim = Wiring::Get<Animator>(row.GetChild(indexNow_), "life lost", "Animator"))
            anim->Play("BGLifePlay", 0, 0);
        ++indexNow_;
        if (--numReduct == 0) break;
    }
}

bool LifeController::CheckGameOver() const { return indexNow_ >= gameObject().childCount(); }

// ---------------------------------------------------------------- timer

void TimerController::CallStart(float percentTime) {
    // The remaining time never shrinks: at least the asked share, or what was still left.
    timeRun_ = timeMax * std::max(percentTime, timeRun_ / timeMax);
    // With timeMax 150 and 30 seconds left, a share of 0.5 gives 75 seconds, while a share of 0.1
    // keeps the 30.
    if (timeProcess) timeProcess->fillAmount = timeRun_ / timeMax;
    timeStart_ = true;
    playAudio_ = false;
    if (auto* warning = Wiring::Get<AudioSource>(&gameObject(), "timer warning", "AudioSource"))
        warning->SetTimeSamples(timePause_);
}

void TimerController::Update() {
    if (!timeStart_) return;
    timeRun_ -= scene().time.deltaTime;
    // playAudio_ limits the warning to one start per CallStart.
    if (Prefs::GetInt("Sound", 1) != 0 && timeRun_ <= timePlayAudio && !playAudio_) {
        if (auto* warning = Wiring::Get<AudioSource>(&gameObject(), "timer warning", "AudioSource")) warning->Play();
        playAudio_ = true;
    }
    if (timeRun_ <= 0) {
        PlayStats::Get().timeOuts++;
        if (KnifeScript* knife = KnifeScript::Current(scene())) knife->SetGameOver();
        timeStart_ = false;
        timeRun_ = 0;
    }
    if (timeProcess) timeProcess->fillAmount = timeRun_ / timeMax;
}

void TimerController::StopProcess() {
    timeStart_ = false;
    auto* warning = gameObject().GetComponent<AudioSource>();
    if (warning && warning->isPlaying()) {
        warning->Pause();
        // A warning cut short keeps its sample position; in the other case 0 makes the next one
        // begin from the top.
        timePause_ = warning->timeSamples();
    } else {
        timePause_ = 0;
    }
}

// ---------------------------------------------------------------- speed boost

void XSpeedController::CallWatchAd() {
    if (runProcess_ > 0) return;  // a running boost is neither stacked nor extended
    // Only the reward kind is recorded here; the boost itself begins in CallStart.
    Modules::typeReward = 2;
    if (QorAdsController* ads = QorAdsController::instance.get()) ads->ShowRewardedAd();
}

void XSpeedController::CallStart() {
    runProcess_ = timeShow;
    if (process) process->fillAmount = 1;
    Modules::xSpeed = 3;
    startRun_ = true;
    if (auto* anim = Wiring::Get<Animator>(&gameObject(), "speed boost", "Animator"))
        anim->Play("Bar3XProcessShow", 0, 0);
}

void XSpeedController::Update() {
    if (!startRun_) return;
    // Leaves before the subtraction, so the remaining time and the tripled xSpeed both hold
    // through the intro.
    if (myAni && myAni->CurrentStateName(0) == "ManiMenuIntro") return;
    runProcess_ -= scene().time.deltaTime;
    if (runProcess_ <= 0) {
        runProcess_ = 0;
        Modules::xSpeed = 1;
        startRun_ = false;
        if (auto* anim = Wiring::Get<Animator>(&gameObject(), "speed boost", "Animator"))
            anim->Play("Bar3XProcessHide", 0, 0);
    }
    if (process) process->fillAmount = runProcess_ / timeShow;
}

bool XSpeedController::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CallWatchAd") return CallWatchAd(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
