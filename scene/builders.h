#pragma once
// The builders of the play scene's parts, each in its own file.
#include <string>

#include "engine/core/scene.h"

namespace zest::game {

class GameManager;

struct HudRefs {
    GameObject* coinCounter = nullptr;  // the world object the drink's coins fly to
    GameObject* boostBar = nullptr;
};

// The HUD: home and share buttons, level text and bar, score, lives, timer, speed boost,
// cocktail progress, badge and coin counter. `world` receives the counter that coins reach.
HudRefs BuildHud(Scene& s, GameObject& canvas, GameManager& gm);

// The panels and boxes over play, under one host that carries their click sound.
void BuildPanels(Scene& s, GameObject& canvas, GameManager& gm);

// The knife shop, filled into `menu` (made before the panels, so the coin box shows over it),
// and the buy-knife box that coin pickups open.
struct ShopRefs {
    GameObject* menu = nullptr;
    GameObject* grid = nullptr;
    GameObject* buyBox = nullptr;
};
ShopRefs BuildShop(Scene& s, GameObject& menu, GameManager& gm);

// The title screen (filled into `title`, made early so it draws under the panels) and the
// settings panel it opens.
void BuildTitle(Scene& s, GameObject& title, GameObject& canvas, GameManager& gm, GameObject& shopMenu,
                GameObject& settings);
GameObject& BuildSettings(Scene& s, GameObject& host, GameManager& gm);

// The online leaderboard screen (with the avatar chooser) over everything under `canvas`, and
// the rank bar and top-player card on the title; `knifeCells` holds the cells named by knife
// number that the rows take their knife pictures from.
void BuildLeaderboard(Scene& s, GameObject& canvas, GameObject& title, GameManager& gm, GameObject& knifeCells);

// A panel under `host`: a dimmed screen that swallows presses, a card with a ribbon title and a
// message. Buttons go on the panel itself (for the level-end flows) or on the card.
GameObject& Panel(Scene& s, GameObject& host, const std::string& name, const std::string& title,
                  const std::string& message, float cardHeight = 520);

}  // namespace zest::game
