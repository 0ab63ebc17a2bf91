#pragma once
// The game-services platform's identifiers for our one leaderboard and our 24 achievements, as
// the platform's console issued them (18 characters each). Configuration: a new listing on the
// platform gets new values here and nowhere else.
namespace zest::game {

class GPGSIds {
public:
    static constexpr const char* leaderboard_score_leaderboard = "CgkIzq4Rm7wYEAIQAA";

    // The level ladder.
    static constexpr const char* achievement_newbie = "CgkIzq4Rm7wYEAIQAQ";
    static constexpr const char* achievement_level_5 = "CgkIzq4Rm7wYEAIQAg";
    static constexpr const char* achievement_level_10 = "CgkIzq4Rm7wYEAIQAw";
    static constexpr const char* achievement_level_15 = "CgkIzq4Rm7wYEAIQBA";
    static constexpr const char* achievement_apprentice = "CgkIzq4Rm7wYEAIQBQ";
    static constexpr const char* achievement_level_25 = "CgkIzq4Rm7wYEAIQBg";
    static constexpr const char* achievement_level_30 = "CgkIzq4Rm7wYEAIQBw";
    static constexpr const char* achievement_adept = "CgkIzq4Rm7wYEAIQCA";
    static constexpr const char* achievement_level_50 = "CgkIzq4Rm7wYEAIQCQ";
    static constexpr const char* achievement_level_60 = "CgkIzq4Rm7wYEAIQCg";
    static constexpr const char* achievement_expert = "CgkIzq4Rm7wYEAIQCw";
    static constexpr const char* achievement_level_80 = "CgkIzq4Rm7wYEAIQDA";
    static constexpr const char* achievement_level_90 = "CgkIzq4Rm7wYEAIQDQ";
    static constexpr const char* achievement_master = "CgkIzq4Rm7wYEAIQDg";
    static constexpr const char* achievement_level_120 = "CgkIzq4Rm7wYEAIQDw";
    static constexpr const char* achievement_grand_master = "CgkIzq4Rm7wYEAIQEA";
    static constexpr const char* achievement_level_150 = "CgkIzq4Rm7wYEAIQEQ";
    static constexpr const char* achievement_champion = "CgkIzq4Rm7wYEAIQEg";
    static constexpr const char* achievement_level_180 = "CgkIzq4Rm7wYEAIQEw";
    static constexpr const char* achievement_legendary = "CgkIzq4Rm7wYEAIQFA";

    // What new content brings.
    static constexpr const char* achievement_new_cocktail = "CgkIzq4Rm7wYEAIQFQ";
    static constexpr const char* achievement_diamond_pineapple = "CgkIzq4Rm7wYEAIQFg";
    static constexpr const char* achievement_golden_bomb = "CgkIzq4Rm7wYEAIQFw";
    static constexpr const char* achievement_golden_watermelon = "CgkIzq4Rm7wYEAIQGA";
};

}  // namespace zest::game
