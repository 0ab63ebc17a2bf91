#pragma once
// Builds the play scene in code: the program's one scene, built once per launch.
#include "engine/core/scene.h"

namespace zest::game {

class GameManager;

struct PlayScene {
    GameObject* camera = nullptr;
    GameObject* canvas = nullptr;
    GameManager* gameManager = nullptr;
};

// Builds every object, then ends the load so creation steps run in creation order.
PlayScene BuildPlayScene(Scene& scene);

}  // namespace zest::game
