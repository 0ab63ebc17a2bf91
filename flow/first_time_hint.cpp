/*
 * Shows an object one time per player. Start reads the stored flag, Update waits for the
 * condition, then shows, times and fades the object, and done_ ends the work.
 */
#include "flow/first_time_hint.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"

namespace zest::game {

void FirstTimeHint::Start() {
    done_ = Prefs::GetInt(prefKey, 0) != 0;
    if (shown) shown->SetActive(false);
}

void FirstTimeHint::SetAlpha(float a) {
    if (!shown) return;
    for (auto* g : shown->GetComponentsInChildren<Graphic>(true)) g->color.a = a;
}

void FirstTimeHint::Update() {
    if (done_ || !shown) return;
    if (!showing_) {
        bool ready = (!when || when->activeInHierarchy()) && (!notWhile || !notWhile->activeInHierarchy());
        // A frame where the condition fails puts the wait back to zero, so separate short spells
        // do not add up to delay.
        waited_ = ready ? waited_ + scene().time.deltaTime : 0;
        if (!ready || waited_ < delay) return;
        showing_ = true;
        t_ = 0;
        shown->SetActive(true);
        SetAlpha(1);
        // Seen once is enough, on this launch and the next.
        Prefs::SetInt(prefKey, 1);
        Prefs::SaveSoon();
        return;
    }
    t_ += scene().time.deltaTime;
    // With seconds at 4, the alpha stays 1 until 3.5 and is 0.5 at 3.75.
    SetAlpha(std::clamp((seconds - t_) / 0.5f, 0.f, 1.f));
    if (t_ >= seconds) {
        shown->SetActive(false);
        showing_ = false;
        done_ = true;
    }
}

}  // namespace zest::game
