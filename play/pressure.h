#pragma once
// What puts pressure on a level attempt and rewards the player: the lives, the timer bar and
// the speed boost.
#include "engine/anim/animator.h"
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

// The life row: its children are the life icons (child 0 is the template and the first icon),
// each with an animator that has the states "BGLifeIdle" and "BGLifePlay".
class LifeController : public ComponentOf<LifeController> {
public:
    int maxLife = 2;
    void ResetLife();
    void ReductLife(int numReduct);
    bool CheckGameOver() const;
    int indexNow() const { return indexNow_; }

protected:
    void Start() override;

private:
    int indexNow_ = 0;
};

// The timer bar; the same object carries the warning sound.
class TimerController : public ComponentOf<TimerController> {
public:
    Ref<Image> timeProcess;
    float timeMax = 150;
    float timePlayAudio = 10;

    void CallStart(float percentTime);
    void StopProcess();
    float timeRun() const { return timeRun_; }
    bool running() const { return timeStart_; }
    int timePause() const { return timePause_; }

protected:
    void Update() override;

private:
    float timeRun_ = 0;
    bool timeStart_ = false;
    bool playAudio_ = false;
    int timePause_ = 0;
};

// The speed boost: for `timeShow` seconds of counted time every cut scores and fills three times.
class XSpeedController : public ComponentOf<XSpeedController> {
public:
    float timeShow = 120;  // the boost's length in seconds: tuned here, its one place
    Ref<Image> process;
    Ref<Animator> myAni;  // no countdown while it is in "ManiMenuIntro"

    void CallWatchAd();
    void CallStart();
    float runProcess() const { return runProcess_; }
    bool startRun() const { return startRun_; }
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Update() override;

private:
    float runProcess_ = 0;
    bool startRun_ = false;
};

}  // namespace zest::game
