#pragma once
// Avatar pictures: the built-in list (with a neutral stand-in for a number it has no picture
// for), the gallery picture scaled for upload, and the corner of a downloaded picture we show.
#include <string>
#include <vector>

#include "engine/render/sprite.h"

namespace zest::game::avatars {

// The name of the neutral picture shown for an avatar number with no built-in picture.
inline constexpr const char* kPlaceholder = "avatar_none";

// Built-in picture `number` (counted from 1) of the list, or the neutral placeholder.
SpriteRef BuiltIn(const std::vector<SpriteRef>& list, int number);

// The size Resize gives: the shorter side 128, the longer in proportion (integers, cut toward zero).
struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
Size ResizedSize(int width, int height);
// A bilinear scaled copy at ResizedSize; none for a picture with no pixels.
SpriteRef Resize(const SpriteRef& source);

// The lower-left min(width, 128) by min(height, 128) pixels of a downloaded picture, the part a
// row or a card shows of it.
SpriteRef LowerLeftCorner(const SpriteRef& picture, const std::string& name);

}  // namespace zest::game::avatars
