#pragma once
// One cell of the avatar grid: a built-in picture (Choose) or the player's own (Upload).
#include "engine/core/object.h"

namespace zest::game {

enum class TypeAvatar { Choose = 0, Upload = 1 };

class AvatarChoose : public ComponentOf<AvatarChoose> {
public:
    TypeAvatar typeAvatar = TypeAvatar::Choose;
    int indexAvatar = 1;  // counted from 1
};

}  // namespace zest::game
