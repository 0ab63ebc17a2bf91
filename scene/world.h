#pragma once
// Builders of the play world: the knife, fruit and bomb templates, the fruit containers, the
// mixer with its chute, the drink and its coins, and the flash overlay.
#include "engine/core/scene.h"

namespace zest::game {

class GameManager;

namespace layers {
inline constexpr int kDefault = 0;
inline constexpr int kFalling = 8;  // cut halves once they fall
inline constexpr int kGuides = 9;   // the chute, the walls and the mixer
inline constexpr int kCoins = 10;   // flying coins and the counter they reach
}  // namespace layers

struct WorldRefs {
    GameObject* knife = nullptr;
    GameObject* mixer = nullptr;
    GameObject* drink = nullptr;
    GameObject* vignette = nullptr;
};

// Physics layers and the collision matrix of the play world.
void SetUpPhysics(Scene& scene);
// The main camera's play pieces: the top-edge trigger, the shake, the "Playable" animator.
void AddCameraPlayPieces(GameObject& camera);
// Builds the world; coinTarget is where drink coins fly (the coin counter), may be null.
WorldRefs BuildWorld(Scene& scene, GameManager& gm, GameObject& canvas, GameObject* coinTarget);

}  // namespace zest::game
