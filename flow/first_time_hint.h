#pragma once
// A hint a player sees once: its object shows for a few seconds the first time its condition
// holds during play, then fades; a preference key remembers that it was seen, across launches.
#include <string>

#include "engine/core/object.h"

namespace zest::game {

class FirstTimeHint : public ComponentOf<FirstTimeHint> {
public:
    std::string prefKey;       // stored as 1 once the hint has been shown
    Ref<GameObject> shown;     // what shows (starts hidden)
    Ref<GameObject> when;      // shown once this is active in the hierarchy (none: at once)
    Ref<GameObject> notWhile;  // and this is not (the title: hints are for play)
    float delay = 0;           // seconds the condition holds before the hint shows
    float seconds = 4;         // how long it stays, the last half second fading
    bool showing() const { return showing_; }

protected:
    void Start() override;
    void Update() override;

private:
    void SetAlpha(float a);
    bool showing_ = false;
    bool done_ = false;
    float t_ = 0;
    float waited_ = 0;
};

}  // namespace zest::game
