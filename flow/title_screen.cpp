#include "flow/title_screen.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/render/graphic.h"

namespace zest::game {

void TitleScreen::Update() {
    if (!title || !cameraAnimator) return;
    bool onTitle = cameraAnimator->CurrentStateName(0) == "ManiMenuIntro";
    float dt = scene().time.deltaTime;
    float before = shown_;
    shown_ = std::clamp(shown_ + (onTitle ? dt : -dt) / fadeTime, 0.f, 1.f);
    if (shown_ == before && started_) return;  // settled: nothing to redo this frame
    started_ = true;
    title->SetActive(shown_ > 0);
    // The title rises into place and fades, rather than popping.
    title->localScale = {0.9f + 0.1f * shown_, 0.9f + 0.1f * shown_, 1};
    for (auto* g : title->GetComponentsInChildren<Graphic>(true)) g->color.a = shown_;
    for (auto& group : playHud)
        if (group) {
            group->alpha = 1 - shown_;
            group->blocksRaycasts = shown_ <= 0;
        }
}

}  // namespace zest::game
