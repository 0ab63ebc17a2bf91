#pragma once
// The top-player card: the best player on the score service (name, avatar, badge). It starts
// with the player's own, then posts the player's entry and reads the best entry itself.
#include <string>

#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

class GetInforTop1 : public ComponentOf<GetInforTop1> {
public:
    Ref<Text> nameTop;
    Ref<Image> avatarTop;
    Ref<Image> bagdeTop;

    void CallReload();
    void CallBack(bool result);
    Routine GetScore();
    Routine LoadTopAvatar(std::string url);

    // Every write of the card's player counts, so a picture that arrives after someone newer
    // was put on the card is dropped instead of showing under the wrong name.
    int shownCount() const { return shown_; }
    void MarkShown() { ++shown_; }

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;

private:
    Routine LoadTopAvatarFor(std::string url, int shown);
    int shown_ = 0;
};

}  // namespace zest::game
