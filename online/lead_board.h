#pragma once
// The online leaderboard screen: the player's own card (rank, avatar, name, score, badge, with
// an edit mode for the name and the avatar) and four pages of the score service's leaderboard,
// one per band of levels reached. One refresh posts the player's entry, then reads the own entry
// and the four pages (started D, C, B, A) and feeds the rank bar and the top-player card.
#include <array>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"

namespace zest::game {

class GameManager;
namespace score {
struct BoardRow;
}

class LeadBoard : public ComponentOf<LeadBoard> {
public:
    Ref<GameObject> loadingCicle;
    Ref<GameObject> listScoreParent;
    Ref<GameObject> listScoreA, listScoreB, listScoreC, listScoreD;
    Ref<GameObject> butSave, butExit;
    Ref<InputField> myInput;
    Ref<Text> myIndex, myName, myScore;
    Ref<Image> myBadge, myAvatar;
    Ref<GameObject> containMyAvatar;
    Ref<GameObject> containWeapon;
    Ref<GameObject> avatarTop;
    Ref<GameObject> selectAvatar;

    Ref<GameManager> gm;
    std::vector<SpriteRef> listAvatarPlayerA, listAvatarPlayerB, listAvatarPlayerC, listAvatarPlayerD;
    bool editing = false;

    void CallStart();
    void CallBack(bool result);
    Routine GetScoreA();
    Routine GetScoreB();
    Routine GetScoreC();
    Routine GetScoreD();
    Routine GetMyScore();
    Routine LoadMyAvatar(std::string url);
    SpriteRef GetWeaponFollowName(const std::string& nameWeapon) const;
    void ButtonEditClick();
    void ButtonSaveClick();
    void ButtonExitClick();
    // Closes the screen (its close button and the back key); an open edit is cancelled first.
    void ButtonCloseClick();

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Awake() override;
    void Update() override;

private:
    // The four pages differ only in their list, bounds and picture slots.
    enum Band { A = 0, B = 1, C = 2, D = 3 };
    Routine GetPage(Band band);
    Routine LoadAvatarPlayer(Band band, std::string url, int index, Ref<Image> avatar, int fill, int refresh);
    GameObject* List(Band band) const;
    std::vector<SpriteRef>& Pictures(Band band);
    void FillRow(GameObject& row, const score::BoardRow& line, int i, Band band, int fill, int refresh);
    // The top-player card takes the first row of the best band that has answered with data,
    // once every better band has answered without.
    void OfferTopRow(Band band, const score::BoardRow* first, int refresh);
    void ShowTop(const std::string& name, int level, const SpriteRef& picture);
    void Relayout();

    struct PageState {
        bool answered = false;
        bool hasRows = false;
        std::string name;
        int level = 0;
        SpriteRef picture;  // the first row's built-in picture; none while its download is due
    };
    std::array<PageState, 4> pages_{};
    std::array<int, 4> fills_{};  // how many times each page has been filled
    int refresh_ = 0;             // how many refreshes have started
    int topBand_ = -1;            // the band whose first row the card shows in this refresh
    int topShown_ = 0;            // the card's write count when the pages last wrote it
};

}  // namespace zest::game
