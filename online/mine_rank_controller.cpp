/*
 * Fills the rank bar from the game-services object: CallReload writes the name at once, then
 * UpdateRank asks for the rank, which a callback writes when it arrives. With no service object
 * the name stays as it was and the rank reads "Error".
 */
#include "online/mine_rank_controller.h"

#include "engine/core/log.h"
#include "services/qor_gplay_games.h"

namespace zest::game {

std::string MineRankController::RankText(int rank) {
    // Only a negative rank counts as missing; 0 is printed as a number.
    if (rank < 0) return "NO DATA";
    if (rank >= 100000) return "#9999+";
    return std::to_string(rank);
}

void MineRankController::Start() { Invoke("CallReload", 2.f); }

void MineRankController::CallReload() {
    if (QorGPlayGames* games = QorGPlayGames::instance.get())
        if (userName) userName->text = games->GetUserDisplayName();
    UpdateRank();
}

void MineRankController::UpdateRank() {
    QorGPlayGames* games = QorGPlayGames::instance.get();
    if (!games) {
        Log::Error("QorGPlayGames not found in scene!");
        if (myRank) myRank->text = "Error";
        return;
    }
    // The answer may come frames later; by then the bar may be gone.
    games->GetUserRank([self = Ref<MineRankController>(this)](int rank) {
        // This choice affects the log only: a negative rank still reaches the text below, so "NO
        // DATA" replaces an older rank.
        if (rank < 0)
            Log::Warning("Could not retrieve user's rank.");
        else
            Log::Info("Updated rank: " + std::to_string(rank));
        if (MineRankController* bar = self.get())
            if (bar->myRank) bar->myRank->text = RankText(rank);
    });
}

bool MineRankController::CallOperation(std::string_view op, GameObject* arg) {
    // The comma runs the void call first, then returns true to say the operation was known.
    if (op == "CallReload") return CallReload(), true;
    if (op == "UpdateRank") return UpdateRank(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
