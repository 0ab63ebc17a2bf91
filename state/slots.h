#pragma once
// The child indices the rules address, one group per builder that makes those children. A
// builder that reorders its children must keep these (or change them here, where every rule that
// relies on them reads them); each builder checks its own groups as it finishes, so a reorder is
// reported when the scene is built, and every rule that looks one up reports a miss by name.
#include "state/wiring.h"

namespace zest::game::slots {

// A labelled pill button (the kit's PillButton): its label first.
inline constexpr ChildSlot kButtonLabel{"Label", 0};

// The game-over panel (panels builder).
inline constexpr ChildSlot kGameOverVideo{"VideoContinue", 1};
inline constexpr ChildSlot kGameOverCoins{"CoinContinue", 4};  // its label shows the price
inline constexpr ChildSlot kGameOverReason{"Reason", 2};       // of its card: why the attempt failed

// Any panel made by the panel kit: the card holds the picture, message and close button.
inline constexpr ChildSlot kPanelCard{"Card", 0};

// The new-cocktail box (panels builder): card, then the cocktail's picture.
inline constexpr ChildSlot kCocktailBoxPicture{"Picture", 0};  // child of kPanelCard

// The HUD (HUD builder).
inline constexpr ChildSlot kLevelBarEffect{"Effect", 2};   // of the level bar: plays "EffectPlay"
inline constexpr ChildSlot kCocktailBarNext{"Next", 0};    // of the cocktail bar
inline constexpr ChildSlot kCocktailBarTrack{"Track", 1};  // of the cocktail bar
inline constexpr ChildSlot kCocktailTrackFill{"Fill", 0};  // of the track
inline constexpr ChildSlot kBadgePicture{"Picture", 0};    // of the badge
inline constexpr ChildSlot kCoinCounterLabel{"Label", 0};  // of the world coin counter
inline constexpr ChildSlot kLifeIcon{"", 0};               // the life row's template icon

// A fruit (world builder): the core with its juice burst, the two halves, the score label.
inline constexpr ChildSlot kFruitCore{"Core", 0};
inline constexpr ChildSlot kFruitHalfA{"HalfA", 1};
inline constexpr ChildSlot kFruitHalfB{"HalfB", 2};
inline constexpr ChildSlot kFruitLabel{"Label", 3};
inline constexpr ChildSlot kFruitLabelText{"Text", 0};  // of the label
inline constexpr ChildSlot kHalfSplash{"Splash", 0};    // of a half: shown where it lands

// The mixer and the drink (world builder).
inline constexpr ChildSlot kMixerLayers{"Layers", 0};        // of the mixer: the juice layers, bottom up
inline constexpr ChildSlot kDrinkCoinSound{"CoinSound", 0};  // of the drink

// The knife shop (shop builder). A cell is named by its knife number.
inline constexpr ChildSlot kKnifeCellPicture{"Picture", 0};
inline constexpr ChildSlot kKnifeCellPrice{"Price", 1};
inline constexpr ChildSlot kShopPreview{"Preview", 2};        // of the shop menu (4 levels up a cell)
inline constexpr ChildSlot kShopMessage{"Message", 2};        // of the shop panel (3 levels up a cell)
inline constexpr ChildSlot kShopCoinEffect{"ReductCoin", 3};  // of the shop panel
inline constexpr ChildSlot kCoinEffectInner{"Inner", 0};      // of the effect; its child 0 the text
inline constexpr ChildSlot kCoinEffectText{"Text", 0};
inline constexpr ChildSlot kBuyBoxHolder{"PictureHolder", 2};  // of the buy-knife box
inline constexpr ChildSlot kBuyBoxPicture{"Picture", 0};       // of the holder

// The online leaderboard (leaderboard builder). A page: its heading, then the row template, then
// the copies. A row's "Avatar": the picture frame, the first place's crown, the disc of places
// past the fourth, then "BGIndex".
inline constexpr ChildSlot kPageRowTemplate{"Row", 1};
inline constexpr ChildSlot kAvatarFrame{"Frame", 0};
inline constexpr ChildSlot kAvatarCrown{"Crown", 1};
inline constexpr ChildSlot kAvatarDisc{"Disc", 2};
inline constexpr ChildSlot kFramePicture{"Picture", 0};  // of the frame
inline constexpr ChildSlot kIndexNumber{"Number", 0};    // of "BGIndex"
// The avatar chooser's grid: the upload cell first (the template of the others); each cell's
// selection mark.
inline constexpr ChildSlot kGridUploadCell{"UploadCell", 0};
inline constexpr ChildSlot kCellMark{"Selected", 0};

// Levels from a knife cell up to the shop's panel and menu.
inline constexpr int kCellToShopPanel = 3;
inline constexpr int kCellToShopMenu = 4;

}  // namespace zest::game::slots
