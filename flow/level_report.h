#pragma once
// The level-complete panel's report: what the level earned (score, drinks served, coins
// banked), each line popping in after the one before and counting up from zero.
#include <array>

#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

class LevelReport : public ComponentOf<LevelReport> {
public:
    // The rows, in the order they appear; each has a child "Value" whose text counts.
    std::array<Ref<GameObject>, 3> rows;
    float rowDelay = 0.3f;   // seconds between one row's entrance and the next
    float countTime = 0.7f;  // seconds a row takes to count up
    // What the rows count up to (shown in full once the count is over).
    const std::array<int, 3>& targets() const { return targets_; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void Show(float t);
    std::array<int, 3> targets_{};
    // Counters at the start of this level: the report counts what came after them.
    int drinksMark_ = 0, coinsMark_ = 0;
    float t_ = 0;
};

}  // namespace zest::game
