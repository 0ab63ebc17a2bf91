#pragma once
// The title screen is the camera's "ManiMenuIntro" state: while the camera is in it (before the
// first tap of an attempt) the title shows; once play starts it gives way to the HUD.
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

class TitleScreen : public ComponentOf<TitleScreen> {
public:
    Ref<GameObject> title;
    Ref<Animator> cameraAnimator;
    // The play HUD (level, timer, score, lives, boost, cocktail bar, badge): faded out while the
    // title shows, so the title has the screen to itself, and back in as play starts.
    std::vector<Ref<CanvasGroup>> playHud;
    float fadeTime = 0.25f;

protected:
    void Update() override;

private:
    float shown_ = 1;  // 0..1, for the fade
    bool started_ = false;
};

}  // namespace zest::game
