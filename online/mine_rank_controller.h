#pragma once
// The rank bar: the player's game-services name and rank, and an avatar picture that the
// leaderboard screen writes. It refreshes 2 seconds after its start and after every level.
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

class MineRankController : public ComponentOf<MineRankController> {
public:
    Ref<Image> myAvatar;
    Ref<Text> myRank;
    Ref<Text> userName;

    void CallReload();
    void UpdateRank();

    // What the rank text shows for a platform rank.
    static std::string RankText(int rank);

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
};

}  // namespace zest::game
