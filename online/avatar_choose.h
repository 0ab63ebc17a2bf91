#pragma once
// One cell of the avatar grid: a built-in picture (Choose) or the player's own (Upload). The
// upload cell listens to the image picker while it is active; the picked picture, scaled, is
// kept in memory as the game-wide imageAvatar until the leaderboard's Save makes it the avatar.
#include <string>

#include "engine/core/object.h"
#include "engine/render/sprite.h"
#include "platform/picker.h"

namespace zest::game {

enum class TypeAvatar { Choose = 0, Upload = 1 };

class AvatarChoose : public ComponentOf<AvatarChoose> {
public:
    TypeAvatar typeAvatar = TypeAvatar::Choose;
    int indexAvatar = 1;  // counted from 1

    void ButAvatarClick();
    void HideAllSelected();
    void OnImageSelect(const std::string& imgPath, platform::ImageOrientation imgOrientation);
    void OnImageLoad(const std::string& imgPath, SpriteRef tex, platform::ImageOrientation imgOrientation);
    void OnError(const std::string& errorMsg);
    void OnCancel();
    Routine LoadImage(std::string path);
    static SpriteRef Resize(const SpriteRef& source);

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // While registered (upload cell only); a copy registers its own.
    FreshOnClone<platform::ImagePicker::ListenerId> listener_{0};
};

}  // namespace zest::game
