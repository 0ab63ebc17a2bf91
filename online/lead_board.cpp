/*
 * Fills the leaderboard screen from the score service and runs its name and avatar editor.
 * CallStart resets the screen to locally stored data and posts the player's entry; a successful
 * post makes CallBack start the own-rank request and four page requests, which may finish in any
 * order. GetPage rebuilds one band's list, and OfferTopRow gives the top-player card to the best
 * band that has rows. The counters refresh_, fills_ and topShown_ let a late answer find out that
 * it is outdated. Saving an edit writes the preferences and runs CallStart again.
 */
#include "online/lead_board.h"

#include "engine/anim/animator.h"
#include "engine/core/device_id.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/prefs/prefs.h"
#include "online/avatar_choose.h"
#include "online/avatar_picture.h"
#include "online/get_infor_top1.h"
#include "online/list_layout.h"
#include "online/mine_rank_controller.h"
#include "online/request_wait.h"
#include "online/score_client.h"
#include "online/score_reply.h"
#include "play/game_manager.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

namespace {

// Page bounds in levels; a negative bound is not sent.
struct PageBounds {
    int minScore, maxScore;
};
// Indexed by Band, best first: A asks from level 1000 with no upper bound, D from 0 to 100.
// OfferTopRow relies on the same order.
constexpr PageBounds kBounds[4] = {{1000, -1}, {500, 1000}, {100, 500}, {0, 100}};

SpriteRef OwnBadge() {
    int i = Modules::oldIndexBadge;
    if (i >= 0 && i < int(Modules::listLevelBadge.size())) return Modules::listLevelBadge[size_t(i)].badge;
    return nullptr;
}

void SetActive(GameObject* g, bool on) {
    // Accepts null, so callers can pass on a child or reference that may be missing.
    if (g) g->SetActive(on);
}
void SetActive(const Ref<GameObject>& g, bool on) { SetActive(g.get(), on); }

// A child found by name among the direct children.
GameObject* Named(GameObject& parent, std::string_view name) {
    // The first match wins, and empty child entries are skipped.
    for (auto& c : parent.children())
        if (c && c->name == name) return c.get();
    return nullptr;
}

template <class T>
T* ComponentOn(GameObject* g) {
    // Passes null through, so a failed lookup can be handed straight to it.
    return g ? g->GetComponent<T>() : nullptr;
}

MineRankController* RankBar(GameManager* gm) {
    return gm && gm->mineRankBar ? gm->mineRankBar->GetComponent<MineRankController>() : nullptr;
}

// The row background and decorations by place: the first four places have their own.
void Decorate(GameObject& frame, int place, GameManager* gm) {
    // Place 3 uses bgTop3, at index 2; place 5, and also 0 or less, uses bgOther. Without a
    // GameManager the background stays as it is.
    if (auto* img = frame.GetComponent<Image>(); img && gm) {
        const SpriteRef* bgs[] = {&gm->bgTop1, &gm->bgTop2, &gm->bgTop3, &gm->bgTop4};
        img->sprite = place >= 1 && place <= 4 ? *bgs[place - 1] : gm->bgOther;
    }
    SetActive(Wiring::Child(&frame, slots::kAvatarCrown, "leaderboard row"), place == 1);
    SetActive(Wiring::Child(&frame, slots::kAvatarDisc, "leaderboard row"), place < 1 || place > 4);
}

}  // namespace

// The band is used as an index without a check, so it must be one of A to D. The result is null
// when that list is not set.
GameObject* LeadBoard::List(Band band) const {
    const Ref<GameObject>* lists[] = {&listScoreA, &listScoreB, &listScoreC, &listScoreD};
    return lists[band]->get();
}

// Returns the member itself, not a copy: GetPage empties it and FillRow and LoadAvatarPlayer write
// to it.
std::vector<SpriteRef>& LeadBoard::Pictures(Band band) {
    std::vector<SpriteRef>* lists[] = {&listAvatarPlayerA, &listAvatarPlayerB, &listAvatarPlayerC, &listAvatarPlayerD};
    return *lists[band];
}

void LeadBoard::Awake() {
    // The name field: Enter saves, Escape cancels the edit (and is not also the back key).
    if (myInput) {
        // The field keeps these callbacks, so they test a Ref to the board before calling it.
        Ref<LeadBoard> self(this);
        myInput->onSubmit = [self](const std::string&) {
            if (self) self->ButtonSaveClick();
        };
        myInput->onCancel = [self] {
            if (self) self->ButtonExitClick();
        };
    }
}

// Everything the player sees at once comes from local data, and the requests start last. It also
// serves as the way out of the editor after a save, which is why it hides the edit controls and
// clears editing.
void LeadBoard::CallStart() {
    gameObject().SetActive(true);  // the screen itself; a refresh always shows it
    SetActive(butSave, false);
    SetActive(butExit, false);
    if (myInput) myInput->gameObject().SetActive(false);
    if (myName) myName->gameObject().SetActive(true);

    if (myIndex) myIndex->text = "?";
    if (myName) myName->text = Prefs::GetString("yourName", "NoName");
    if (myScore) myScore->text = std::to_string(EncryptedPlayerPrefs::GetInt("LevCount", 1));
    if (myBadge) myBadge->sprite = OwnBadge();

    // Looked up again on each refresh and kept for the routines that run later, which test it for
    // null.
    gm = Ref<GameManager>(scene().FindObjectOfType<GameManager>(true));
    SpriteRef own =
        avatars::BuiltIn(gm ? gm->listAvatarChoose : std::vector<SpriteRef>{}, Prefs::GetInt("IndexAvatar", 1));
    if (myAvatar) myAvatar->sprite = own;
    if (MineRankController* bar = RankBar(gm.get())) {
        if (bar->myAvatar) bar->myAvatar->sprite = own;
        if (bar->myRank) bar->myRank->text = "???";
    }

    SetActive(loadingCicle, true);
    SetActive(listScoreParent, false);
    editing = false;
    SetActive(selectAvatar, false);

    // From here on, page answers of an earlier refresh no longer count for the top card. Clearing
    // pages_ and topBand_ with it makes the first band decided in this refresh get written to the
    // card.
    ++refresh_;
    pages_ = {};
    topBand_ = -1;

    // The picture upload and the score post are started together; neither waits for the other.
    if (Prefs::GetInt("UseMyImage", 0) == 1 && Modules::imageAvatar)
        StartRoutine(Modules::UpAvatar(Modules::imageAvatar));
    StartRoutine(Modules::PostScore([self = Ref<LeadBoard>(this)](bool result) {
        if (LeadBoard* board = self.get()) board->CallBack(result);
    }));
}

void LeadBoard::CallBack(bool result) {
    if (!result) return;  // the indicator stays and the lists stay hidden
    // The five routines run independently. Band D's page alone decides when the indicator goes and
    // the lists appear.
    StartRoutine(GetMyScore());
    StartRoutine(GetScoreD());
    StartRoutine(GetScoreC());
    StartRoutine(GetScoreB());
    StartRoutine(GetScoreA());
}

Routine LeadBoard::GetScoreA() { return GetPage(A); }
Routine LeadBoard::GetScoreB() { return GetPage(B); }
Routine LeadBoard::GetScoreC() { return GetPage(C); }
Routine LeadBoard::GetScoreD() { return GetPage(D); }

Routine LeadBoard::GetPage(Band band) {
    // Remembered before the wait, so that the answer can be matched to the refresh that asked for
    // it.
    int refresh = refresh_;
    WebRequestRef request =
        score::PostPageRequest(Modules::maxScoreGet, kBounds[band].minScore, kBounds[band].maxScore);
    co_await RequestWait(score::Complete(request), Modules::requestTime, Modules::maxTime);

    GameObject* list = List(band);
    if (!list) co_return;
    // Hidden before the reply is read, so a page without rows does not show the bare template.
    SetActive(Wiring::Child(list, slots::kPageRowTemplate, "leaderboard page"), false);
    auto rows = score::ParseBoard(score::ReplyText(*request));
    if (rows.empty()) {
        if (band == D) {
            SetActive(loadingCicle, true);
            SetActive(listScoreParent, false);
        }
        // An empty page is reported too: OfferTopRow cannot move past a band that has not
        // answered.
        OfferTopRow(band, nullptr, refresh);
        co_return;  // copies from an earlier fill stay as they are
    }
    if (band == D) SetActive(listScoreParent, true);

    // A new fill number makes picture loads of the band's earlier rows give up when they finish.
    int fill = ++fills_[band];
    Pictures(band) = {};
    // Children 0 and 1 stay; later ones are copies from an earlier fill. Going from the end means
    // a removal cannot shift a child still to be visited.
    for (int i = list->childCount() - 1; i >= 2; --i)
        if (GameObject* copy = list->GetChild(i)) scene().Destroy(*copy);
    GameObject* templ = Wiring::Child(list, slots::kPageRowTemplate, "leaderboard page");
    if (!templ) co_return;
    templ->SetActive(true);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The template itself is the first row, so three lines need two copies. Copies are made
        // after the template was filled, so whatever FillRow leaves alone carries over from the
        // first row.
        GameObject& row = i == 0 ? *templ : scene().Instantiate(*templ, list);
        FillRow(row, rows[i], int(i), band, fill, refresh);
    }
    if (band == D) SetActive(loadingCicle, false);
    OfferTopRow(band, &rows[0], refresh);
    // The number of rows may have changed, so the lists are laid out again once all are in place.
    Relayout();
}

// Parts of the row are found by name, and a missing part is skipped. Here i counts the filled rows
// from 0 and is the picture slot, while line.position is the place shown; the two part ways when a
// line was skipped.
void LeadBoard::FillRow(GameObject& row, const score::BoardRow& line, int i, Band band, int fill, int refresh) {
    // The place is the line's position in the reply, so a skipped line leaves its number out.
    GameObject* avatar = Named(row, "Avatar");
    if (avatar) {
        Decorate(*avatar, line.position, gm.get());
        if (GameObject* index = Named(*avatar, "BGIndex"))
            if (auto* t = ComponentOn<Text>(Wiring::Child(index, slots::kIndexNumber, "leaderboard row")))
                t->text = std::to_string(line.position);
    }
    if (auto* t = ComponentOn<Text>(Named(row, "Name"))) t->text = line.name;
    if (auto* t = ComponentOn<Text>(Named(row, "Score"))) t->text = line.score;
    if (auto* img = ComponentOn<Image>(Named(row, "Badge"))) img->sprite = Modules::GetBadgeForLevel(line.level);
    if (auto* img = ComponentOn<Image>(Named(row, "Weapon"))) img->sprite = GetWeaponFollowName(line.knife);

    // One slot is added for each row, uploaded or not, so that slot i belongs to row i when a
    // download finishes.
    Pictures(band).push_back(nullptr);
    Image* picture = ComponentOn<Image>(Wiring::Child(Wiring::Child(avatar, slots::kAvatarFrame, "leaderboard row"),
                                                      slots::kFramePicture, "leaderboard row"));
    if (line.UsesUpload()) {
        StartRoutine(LoadAvatarPlayer(band, Modules::linkGetAvatar + line.picture + ".jpg", i, Ref<Image>(picture),
                                      fill, refresh));
    } else if (picture) {
        picture->sprite = avatars::BuiltIn(gm ? gm->listAvatarChoose : std::vector<SpriteRef>{}, line.avatar);
    }
}

// Two separate checks guard a late picture: fill protects the row and its slot, refresh protects
// the top card. Both values are those of the moment the row was filled.
Routine LeadBoard::LoadAvatarPlayer(Band band, std::string url, int index, Ref<Image> avatar, int fill, int refresh) {
    WebRequestRef request = Web::Get(url, WebKind::Picture);
    while (!request->isDone()) co_await Wait(0.1f);
    SpriteRef picture = score::ReplyPicture(*request);
    // A page filled again since shows other players: an earlier fill's picture has no row now.
    if (!picture || !avatar || fill != fills_[band]) co_return;
    auto& slots = Pictures(band);
    // The slot keeps the whole picture; the row shows its corner only.
    if (index >= 0 && index < int(slots.size())) slots[size_t(index)] = picture;
    SpriteRef corner = avatars::LowerLeftCorner(picture, "row-avatar");
    if (!corner) co_return;
    avatar->sprite = corner;
    // The first row's picture also goes to the card, provided this band still supplies the card
    // and nobody else has written to it. If ShowTop left the count at 3 and it is now 4, the card
    // shows someone else and is left alone.
    if (index == 0 && refresh == refresh_ && topBand_ == band)
        if (auto* card = ComponentOn<GetInforTop1>(avatarTop.get()); card && card->shownCount() == topShown_)
            if (card->avatarTop) card->avatarTop->sprite = corner;
}

// Records a band's answer, then looks for the best band that can be decided. If B answers first
// with rows, nothing is shown because A is still open; when A then answers empty, the loop passes
// A and shows B. Later answers from C and D change nothing.
void LeadBoard::OfferTopRow(Band band, const score::BoardRow* first, int refresh) {
    if (refresh != refresh_) return;
    PageState& page = pages_[band];
    page.answered = true;
    page.hasRows = first != nullptr;
    if (first) {
        page.name = first->name;
        page.level = first->level;
        // An uploaded picture is not here yet, so null is stored and LoadAvatarPlayer fills the
        // card later.
        page.picture = first->UsesUpload()
                           ? nullptr
                           : avatars::BuiltIn(gm ? gm->listAvatarChoose : std::vector<SpriteRef>{}, first->avatar);
    }
    for (int b = A; b <= D; ++b) {
        const PageState& p = pages_[size_t(b)];
        if (!p.answered) return;  // a better band may still have someone
        if (!p.hasRows) continue;
        // The loop runs again on each later answer; this keeps it from rewriting the card for the
        // same band.
        if (topBand_ != b) {
            topBand_ = b;
            ShowTop(p.name, p.level, p.picture);
        }
        return;
    }
}

void LeadBoard::ShowTop(const std::string& name, int level, const SpriteRef& picture) {
    auto* card = ComponentOn<GetInforTop1>(avatarTop.get());
    if (!card) return;
    if (card->nameTop) card->nameTop->text = name;
    if (card->bagdeTop) card->bagdeTop->sprite = Modules::GetBadgeForLevel(level);
    // A null picture leaves the card's present one in place.
    if (picture && card->avatarTop) card->avatarTop->sprite = picture;
    card->MarkShown();
    // Read after MarkShown, so it holds the count of this very write. Taken earlier, it would
    // never match in LoadAvatarPlayer.
    topShown_ = card->shownCount();
}

Routine LeadBoard::GetMyScore() {
    std::string deviceId = DeviceUniqueIdentifier();
    WebRequestRef request = score::PostOwnEntryRequest(deviceId);
    co_await RequestWait(score::Complete(request), Modules::requestTime, Modules::maxTime);
    auto entry = score::ParseOwnEntry(score::ReplyText(*request));
    if (!entry) co_return;  // the card keeps what CallStart showed; the rank bar keeps "???"
    int r = entry->rank;
    if (myIndex) myIndex->text = std::to_string(r);
    if (containMyAvatar) {
        Decorate(*containMyAvatar, r, gm.get());
        if (r >= 1000 && myIndex) myIndex->text = "?";
    }
    MineRankController* bar = RankBar(gm.get());
    if (bar && bar->myRank) bar->myRank->text = r >= 100000 ? "???" : std::to_string(r);
    if (myName) myName->text = entry->name;
    if (myScore) myScore->text = entry->score;
    if (myBadge) myBadge->sprite = Modules::GetBadgeForLevel(entry->level);
    if (entry->UsesUpload()) {
        // The player's own upload is addressed by device id, unlike the board rows, which use the
        // picture name in their line.
        StartRoutine(LoadMyAvatar(Modules::linkGetAvatar + deviceId + ".jpg"));
    } else {
        SpriteRef own = avatars::BuiltIn(gm ? gm->listAvatarChoose : std::vector<SpriteRef>{}, entry->avatar);
        if (myAvatar) myAvatar->sprite = own;
        if (bar && bar->myAvatar) bar->myAvatar->sprite = own;
    }
}

Routine LeadBoard::LoadMyAvatar(std::string url) {
    WebRequestRef request = Web::Get(url, WebKind::Picture);
    while (!request->isDone()) co_await Wait(0.1f);
    // LowerLeftCorner gives null for a null picture, so the one test below covers a failed
    // download as well.
    SpriteRef corner = avatars::LowerLeftCorner(score::ReplyPicture(*request), "my-avatar");
    if (!corner) co_return;
    if (myAvatar) myAvatar->sprite = corner;
    if (MineRankController* bar = RankBar(gm.get()); bar && bar->myAvatar) bar->myAvatar->sprite = corner;
}

// Finds a knife's picture by its cell's name. The first cell with that name settles it, even if it
// has no image; an unknown name gives null, and the row's weapon is then set to no sprite.
SpriteRef LeadBoard::GetWeaponFollowName(const std::string& nameWeapon) const {
    if (!containWeapon) return nullptr;
    for (auto& cell : containWeapon->children())
        if (cell && cell->name == nameWeapon) {
            auto* img = ComponentOn<Image>(Wiring::Child(cell.get(), slots::kKnifeCellPicture, "leaderboard knife"));
            return img ? img->sprite : nullptr;
        }
    return nullptr;
}

void LeadBoard::ButtonEditClick() {
    // A second click during an edit would overwrite the typed text with the shown name.
    if (editing) return;
    editing = true;
    SetActive(selectAvatar, true);
    if (auto* anim = ComponentOn<Animator>(selectAvatar.get())) anim->Play("ContainInfoShow", 0, 0.f);
    if (gm && gm->containAvatar)
        for (auto& cell : gm->containAvatar->children()) {
            if (!cell) continue;
            auto* choose = cell->GetComponent<AvatarChoose>();
            // The mark follows the current choice in Modules, not the stored preference.
            SetActive(Wiring::Child(cell.get(), slots::kCellMark, "avatar chooser"),
                      choose && choose->indexAvatar == Modules::indexAvatar);
        }
    if (myInput) {
        // Editing starts from the name on screen, which after GetMyScore is the one the service
        // returned.
        myInput->text = myName ? myName->text : std::string();
        myInput->gameObject().SetActive(true);
        myInput->SyncText();
        scene().System<InputSystem>().FocusField(myInput.get());
    }
    if (myName) myName->gameObject().SetActive(false);
    SetActive(butSave, true);
    SetActive(butExit, true);
}

void LeadBoard::ButtonSaveClick() {
    // Enter in the field and the save button both lead here; once editing is cleared, a second
    // call does nothing.
    if (!editing) return;
    editing = false;
    if (auto* anim = ComponentOn<Animator>(selectAvatar.get())) anim->Play("ContainInfoHide", 0, 0.f);
    // An empty field counts as no change and takes the shown name back.
    if (myInput && myInput->text.empty() && myName) myInput->text = myName->text;
    Prefs::SetString("yourName", myInput ? myInput->text : Prefs::GetString("yourName", "NoName"));
    // Here the choice made in the avatar grid moves from Modules into the preferences.
    Prefs::SetInt("IndexAvatar", Modules::indexAvatar);
    Prefs::SetInt("UseMyImage", Modules::useMyAvatar);
    Prefs::SaveSoon();
    // Must follow the preference writes, because CallStart reads the name, the avatar number and
    // the upload flag back from them.
    CallStart();
}

void LeadBoard::ButtonExitClick() {
    // ButtonCloseClick calls this whether or not an edit is open, so outside an edit it does
    // nothing.
    if (!editing) return;
    editing = false;
    if (auto* anim = ComponentOn<Animator>(selectAvatar.get())) anim->Play("ContainInfoHide", 0, 0.f);
    SetActive(butSave, false);
    SetActive(butExit, false);
    if (myInput) {
        // The focus is released only if this field has it, so another field's focus is not taken
        // away.
        if (scene().System<InputSystem>().focusedField() == myInput.get())
            scene().System<InputSystem>().FocusField(nullptr);
        myInput->gameObject().SetActive(false);
    }
    if (myName) myName->gameObject().SetActive(true);
}

void LeadBoard::ButtonCloseClick() {
    // Ends an open edit first, so the name field does not keep the focus on a hidden screen.
    ButtonExitClick();
    gameObject().SetActive(false);
}

void LeadBoard::Update() {
    auto& input = scene().System<InputSystem>();
    if (!input.BackKeyDown()) return;
    // Escape in the edit mode cancels the edit (the name field answers it itself while it has
    // the focus); only outside the edit mode is it the back key that closes the screen.
    if (editing) {
        ButtonExitClick();
        // Returning here keeps one key press from both cancelling the edit and closing the screen.
        return;
    }
    ButtonCloseClick();
}

// The inner stack is laid out before the scroll view around it. That view is looked for on the
// direct parent of listScoreParent only.
void LeadBoard::Relayout() {
    if (auto* stack = ComponentOn<StackLayout>(listScoreParent.get())) stack->Apply();
    if (GameObject* content = listScoreParent.get())
        if (auto* view = ComponentOn<ScrollView>(content->parent())) view->Apply();
}

// Maps operation names to the screen's buttons and its refresh. None of these uses arg, and any
// other name goes to the base class.
bool LeadBoard::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CallStart") return CallStart(), true;
    if (op == "ButtonEditClick") return ButtonEditClick(), true;
    if (op == "ButtonSaveClick") return ButtonSaveClick(), true;
    if (op == "ButtonExitClick") return ButtonExitClick(), true;
    if (op == "ButtonCloseClick") return ButtonCloseClick(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
