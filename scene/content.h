#pragma once
// The tables a designer tunes: pictures, ladders, layouts, prices. The rules read them through
// the scene that is built from them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace zest::game::content {

// Background pictures for ordinary days and for the festive season (two or more each).
inline const std::vector<std::string> kBackgrounds = {"bg_day_1", "bg_day_2", "bg_day_3", "bg_day_4"};
inline const std::vector<std::string> kBackgroundsFestive = {"bg_xmas_1", "bg_xmas_2"};

// Built-in avatars, numbered from 1 in this order.
inline const std::vector<std::string> kAvatars = {"avatar_1", "avatar_2", "avatar_3", "avatar_4",
                                                  "avatar_5", "avatar_6", "avatar_7", "avatar_8"};

// Fruit by index: picture stem (fruit_<stem>, with _half_l / _half_r), juice colour, score
// weight, and the first level at which it may appear (its announcement shows on that level).
struct FruitKind {
    std::string stem;
    uint32_t juice;
    int xScore;
    int unlockLevel;  // 1: from the start
};
inline const std::vector<FruitKind> kFruits = {
    {"apple", 0xE8413C, 1, 1},
    {"orange", 0xFF9A1F, 1, 1},
    {"lemon", 0xFFE03A, 1, 1},
    {"lime", 0x8CCB3A, 1, 4},
    {"watermelon", 0xFF4F6D, 1, 1},
    {"strawberry", 0xE91E63, 1, 2},
    {"kiwi", 0x9CCC3C, 1, 6},
    {"peach", 0xFFB27A, 1, 9},
    {"grape", 0x8E44AD, 1, 12},
    {"coconut", 0xF3EEE2, 1, 16},
    {"golden_watermelon", 0xFFC83D, 3, 20},  // index 10
    {"diamond_pineapple", 0x7FE3FF, 5, 28},  // index 11
    {"dragonfruit", 0xFF4FA3, 1, 14},
    {"plum", 0x7B2D6B, 1, 24},
};

// Bombs by index (index 1 is the gold bomb, a quarter of the bombs once it is unlocked).
struct BombKind {
    std::string sprite;
    std::string tag;
    int unlockLevel;
};
inline const std::vector<BombKind> kBombs = {{"bomb", "Boom", 1}, {"bomb_gold", "BoomGold", 5}};

// Rotating containers: the wheel picture, its scale, and its slots (angle in degrees, distance
// from the pin, whether the slot may hold a bomb, a preset fruit index or -1).
struct Slot {
    float angle;
    float radius;
    bool haveBoom;
    int preset;
};
struct WheelLayout {
    std::string sprite;
    float scale;
    std::vector<Slot> slots;
};
std::vector<WheelLayout> WheelLayouts();

// Tossing containers: how many units fly, and how they fly.
struct TossLayout {
    int units;
    int path;  // 0: left to right arc, 1: right to left arc, 2: lobbed up from below
    float timeStart;
    float timeCheck;
};
inline const std::vector<TossLayout> kTossLayouts = {{3, 0, 0.6f, 1.2f}, {4, 1, 0.6f, 1.0f}, {5, 2, 0.5f, 0.9f}};

// Knife designs by knife number: picture, shop price, whether it spins while it waits, and
// design-specific sounds (empty: the default).
struct KnifeKind {
    std::string sprite;
    int cost;
    bool spins;
    std::string throwClip;
    std::string idleClip;
};
inline const std::vector<KnifeKind> kKnives = {
    {"knife_0", 0, false, "", ""},
    {"knife_1", 60, false, "throw_heavy", ""},
    {"knife_2", 120, false, "", ""},
    {"knife_3", 180, true, "throw_light", "hum_electric"},
    {"knife_4", 240, false, "", ""},
    {"knife_5", 300, false, "throw_heavy", ""},
    {"knife_6", 380, false, "throw_light", ""},
    {"knife_7", 460, false, "throw_heavy", ""},
    {"knife_8", 560, true, "", ""},
    {"knife_9", 700, true, "throw_light", "hum_magic"},
};

// Cocktail tiers: the level from which they are unlocked and their pictures.
struct CocktailTier {
    int level;
    std::vector<std::string> sprites;
};
inline const std::vector<CocktailTier> kCocktails = {
    {1, {"cocktail_1", "cocktail_2"}},    {3, {"cocktail_3", "cocktail_4"}},   {6, {"cocktail_5", "cocktail_6"}},
    {10, {"cocktail_7", "cocktail_8"}},   {15, {"cocktail_9", "cocktail_10"}}, {22, {"cocktail_11", "cocktail_12"}},
    {30, {"cocktail_13", "cocktail_14"}},
};

// Badge tiers: held from the level after `level` on.
struct BadgeTier {
    int level;
    std::string sprite;
};
inline const std::vector<BadgeTier> kBadges = {{0, "badge_1"},  {5, "badge_2"},  {10, "badge_3"},
                                               {20, "badge_4"}, {35, "badge_5"}, {50, "badge_6"}};

// The numbers of the play rules a designer tunes.
inline constexpr float kGoldBombKeep = 0.7f;  // a gold bomb leaves this share of the level bar's target
inline constexpr int kVideoCoins = 200;       // a video for coins pays this many

// The mixer's place in the world (the jar's centre); the jar's walls, the ramp's foot, the drink
// and the coins it pays are laid out from it.
inline constexpr Vec2 kMixerAnchor{-1.8f, -3.0f};
inline constexpr Vec2 kDrinkSpot{0.05f, 2.4f};  // from the anchor: where the drink shows and its coins start

}  // namespace zest::game::content
