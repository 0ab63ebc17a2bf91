#pragma once
// The tables a designer tunes: pictures, ladders, prices. The rules read them through the scene.
#include <string>
#include <vector>

namespace zest::game::content {

// Background pictures for ordinary days and for the festive season (two or more each).
inline const std::vector<std::string> kBackgrounds = {"bg_day_1", "bg_day_2", "bg_day_3", "bg_day_4"};
inline const std::vector<std::string> kBackgroundsFestive = {"bg_xmas_1", "bg_xmas_2"};

// Built-in avatars, numbered from 1 in this order.
inline const std::vector<std::string> kAvatars = {"avatar_1", "avatar_2", "avatar_3", "avatar_4",
                                                  "avatar_5", "avatar_6", "avatar_7", "avatar_8"};

}  // namespace zest::game::content
