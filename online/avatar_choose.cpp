/*
 * Applies taps on an avatar grid cell and carries a picked gallery picture into the game-wide
 * avatar state. A tap clears the marks of the whole grid and marks its own cell. A built-in cell
 * then stores its number in Modules at once, while the upload cell only opens the picker; its
 * state changes later, when the picker reports a path and LoadImage has read and scaled that file.
 * No preference key is set here, so the choice stays in Modules.
 */
#include "online/avatar_choose.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "engine/ui/ui.h"
#include "engine/web/web.h"
#include "online/avatar_picture.h"
#include "play/game_manager.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

SpriteRef AvatarChoose::Resize(const SpriteRef& source) { return avatars::Resize(source); }

void AvatarChoose::OnEnable() {
    if (typeAvatar != TypeAvatar::Upload) return;
    auto& picker = platform::CurrentPicker();
    // The callbacks outlive this call, so they hold a Ref and test it before each use.
    Ref<AvatarChoose> self(this);
    listener_ = picker.AddListener({
        [self](const std::string& path, platform::ImageOrientation o) {
            if (self) self->OnImageSelect(path, o);
        },
        [self](const std::string& path, SpriteRef tex, platform::ImageOrientation o) {
            if (self) self->OnImageLoad(path, std::move(tex), o);
        },
        [self](const std::string& message) {
            if (self) self->OnError(message);
        },
        [self] {
            if (self) self->OnCancel();
        },
    });
    picker.CheckPermissions();
}

// A listener_ of 0 means not registered, so disabling twice removes the listener once.
void AvatarChoose::OnDisable() {
    if (typeAvatar != TypeAvatar::Upload || listener_ == 0) return;
    platform::CurrentPicker().RemoveListener(listener_);
    listener_ = 0;
}

// Walks the siblings through the parent, this cell included; a cell without a parent does nothing.
void AvatarChoose::HideAllSelected() {
    if (GameObject* grid = gameObject().parent())
        for (auto& cell : grid->children())
            if (cell)
                if (GameObject* mark = Wiring::Child(cell.get(), slots::kCellMark, "avatar chooser"))
                    mark->SetActive(false);
}

void AvatarChoose::ButAvatarClick() {
    // Clearing comes first because it covers this cell too; in the other order the new mark would
    // be lost.
    HideAllSelected();
    if (GameObject* mark = Wiring::Child(&gameObject(), slots::kCellMark, "avatar chooser")) mark->SetActive(true);
    if (typeAvatar == TypeAvatar::Upload) {
        platform::CurrentPicker().BrowseImage(true, 1, 1);
        return;
    }
    Modules::indexAvatar = indexAvatar;
    Modules::useMyAvatar = 0;
    Prefs::SaveSoon();
    // The upload cell shows the browse picture again instead of the last gallery picture.
    if (auto* gm = scene().FindObjectOfType<GameManager>(true); gm && gm->containAvatar)
        if (auto* img =
                Wiring::Get<Image>(Wiring::Child(gm->containAvatar.get(), slots::kGridUploadCell, "avatar chooser"),
                                   "avatar chooser", "Image"))
            img->sprite = gm->avatarBrowse;
}

void AvatarChoose::OnImageSelect(const std::string& imgPath, platform::ImageOrientation) {
    Log::Info("Image Location : " + imgPath);
}

// The sprite handed over is ignored: LoadImage reads the file again from its path.
void AvatarChoose::OnImageLoad(const std::string& imgPath, SpriteRef, platform::ImageOrientation) {
    Log::Info("Image Location : " + imgPath);
    StartRoutine(LoadImage(imgPath));
}

void AvatarChoose::OnError(const std::string& errorMsg) { Log::Info("Error : " + errorMsg); }

void AvatarChoose::OnCancel() { Log::Info("Cancel by user"); }

Routine AvatarChoose::LoadImage(std::string path) {
    // A file URL names an absolute path; the picker may hand over one relative to the data folder.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    WebRequestRef request = Web::Get("file://" + (ec ? path : absolute.string()), WebKind::Picture);
    while (!request->isDone()) co_await Wait(0.1f);
    SpriteRef texture = request->texture();
    if (!texture) co_return;  // unreadable or not a picture: nothing changes
    SpriteRef scaled = Resize(texture);
    if (!scaled) co_return;
    // Both values change only once a scaled picture exists, so a failed load leaves the earlier
    // choice whole.
    Modules::imageAvatar = scaled;
    Modules::useMyAvatar = 1;
    if (auto* img = gameObject().GetComponent<Image>()) img->sprite = scaled;
}

bool AvatarChoose::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "ButAvatarClick") return ButAvatarClick(), true;
    if (op == "HideAllSelected") return HideAllSelected(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
