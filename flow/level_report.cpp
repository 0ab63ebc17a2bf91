#include "flow/level_report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/scene.h"
#include "play/game_manager.h"
#include "play/stats.h"

namespace zest::game {

namespace {

Text* ValueText(GameObject& row) {
    for (auto& child : row.children())
        if (child && child->name == "Value") return child->GetComponent<Text>();
    return nullptr;
}

}  // namespace

void LevelReport::OnEnable() {
    const PlayStats& stats = PlayStats::Get();
    const GameManager* gm = scene().FindObjectOfType<GameManager>();
    targets_ = {gm ? gm->ScoreCount : 0, std::max(0, stats.drinksServed - drinksMark_),
                std::max(0, stats.coinsBanked - coinsMark_)};
    t_ = 0;
    Show(0);
}

void LevelReport::OnDisable() {
    // The next level's report starts from here.
    drinksMark_ = PlayStats::Get().drinksServed;
    coinsMark_ = PlayStats::Get().coinsBanked;
}

void LevelReport::Update() {
    // Coins of the last drink may still be flying in: the count follows them.
    const PlayStats& stats = PlayStats::Get();
    const GameManager* gm = scene().FindObjectOfType<GameManager>();
    targets_ = {gm ? gm->ScoreCount : targets_[0], std::max(0, stats.drinksServed - drinksMark_),
                std::max(0, stats.coinsBanked - coinsMark_)};
    t_ += scene().time.deltaTime;
    Show(t_);
}

void LevelReport::Show(float t) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i]) continue;
        GameObject& row = *rows[i];
        float local = t - rowDelay * float(i);
        // The row pops in (a small overshoot), then its number runs up with an ease-out.
        float pop = std::clamp(local / 0.2f, 0.f, 1.f);
        float scale = local <= 0 ? 0.f : pop < 1 ? 0.6f + 0.55f * pop : 1.f;
        if (pop >= 1) scale = 1 + 0.15f * std::max(0.f, 1 - (local - 0.2f) / 0.15f);
        row.localScale = {scale, scale, 1};
        float k = std::clamp(local / countTime, 0.f, 1.f);
        float eased = 1 - (1 - k) * (1 - k);
        int value = int(std::lround(float(targets_[i]) * eased));
        if (Text* text = ValueText(row)) text->text = (i == 2 ? "+" : "") + std::to_string(value);
    }
}

}  // namespace zest::game
