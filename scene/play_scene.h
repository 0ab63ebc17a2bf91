#pragma once
// Builds the play scene in code: the program's one scene, built once per launch.
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/sprite.h"

namespace zest::game {

class GameManager;

struct PlayScene {
    GameObject* camera = nullptr;
    GameObject* canvas = nullptr;
    GameManager* gameManager = nullptr;
    // The title and the screens opened from it alone (knife shop, settings, world ranking), with
    // art that only those screens show besides what their objects hold (ranking row backings).
    // None without the menus.
    GameObject* title = nullptr;
    std::vector<GameObject*> titleScreens;
    std::vector<SpriteRef> titleScreenArt;
    // Art those screens share with what play shows the moment it assigns it: the knives (the
    // buy-knife box offers one as a coin is caught) and the avatars (the rank bar shows the
    // player's when a reply comes in).
    std::vector<SpriteRef> alsoInPlay;
    // Art the title's cards take up as they start, in the first frame: the player's avatar.
    std::vector<SpriteRef> startArt;
    // Art play draws that no sprite renderer or image holds until it does: the mark a cut leaves.
    std::vector<SpriteRef> playArt;
};

// Which parts of the play scene are built. The game always builds them all; a test of a rule
// that needs only the knife, a wheel and the mixer (with the HUD they report to), or those and
// the level-end panels, builds no more than that.
struct SceneParts {
    bool panels = true;    // the panels and boxes over play (level end, continues, coin boxes)
    bool menus = true;     // title, settings, knife shop, leaderboard (they need the panels)
    bool services = true;  // the ad controller and the game-services component
};

// Builds every object of the parts asked for, then ends the load so creation steps run in
// creation order.
PlayScene BuildPlayScene(Scene& scene, const SceneParts& parts = {});

}  // namespace zest::game
