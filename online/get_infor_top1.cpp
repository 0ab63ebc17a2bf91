/*
 * Fills the top-player card in stages. Start shows the player's own stored data, CallReload posts
 * the player's entry, and a successful post leads CallBack to GetScore, which replaces the card's
 * content with the best entry. An uploaded picture comes last, in a routine of its own. The shown_
 * count ties these stages together, and the leaderboard screen raises it too when it writes to the
 * card.
 */
#include "online/get_infor_top1.h"

#include "engine/core/device_id.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "online/avatar_picture.h"
#include "online/request_wait.h"
#include "online/score_client.h"
#include "online/score_reply.h"
#include "play/game_manager.h"
#include "state/modules.h"

namespace zest::game {

namespace {

const std::vector<SpriteRef>& BuiltInList(Scene& s) {
    // The function returns a reference, so the case without a GameManager needs a list that
    // outlives the call.
    static const std::vector<SpriteRef> none;
    auto* gm = s.FindObjectOfType<GameManager>(true);
    return gm ? gm->listAvatarChoose : none;
}

SpriteRef OwnBadge() {
    // An index outside the badge list gives no badge instead of reading past its end.
    int i = Modules::oldIndexBadge;
    if (i >= 0 && i < int(Modules::listLevelBadge.size())) return Modules::listLevelBadge[size_t(i)].badge;
    return nullptr;
}

}  // namespace

void GetInforTop1::Start() {
    if (nameTop) nameTop->text = Prefs::GetString("yourName", "NoName");
    if (avatarTop) avatarTop->sprite = avatars::BuiltIn(BuiltInList(scene()), Prefs::GetInt("IndexAvatar", 1));
    if (bagdeTop) bagdeTop->sprite = OwnBadge();
    MarkShown();
    CallReload();
}

void GetInforTop1::CallReload() {
    if (Prefs::GetInt("UseMyImage", 0) == 1 && Modules::imageAvatar)
        StartRoutine(Modules::UpAvatar(Modules::imageAvatar));
    // The answer may come after the card is gone, so the callback goes through a Ref.
    StartRoutine(Modules::PostScore([self = Ref<GetInforTop1>(this)](bool result) {
        if (GetInforTop1* card = self.get()) card->CallBack(result);
    }));
}

void GetInforTop1::CallBack(bool result) {
    // After a failed post nothing is read, and the card keeps what it shows.
    if (result) StartRoutine(GetScore());
}

Routine GetInforTop1::GetScore() {
    // Asks for one row with no level bounds.
    WebRequestRef request = score::PostPageRequest(1, -1, -1);
    co_await RequestWait(score::Complete(request), Modules::requestTime, Modules::maxTime);
    auto rows = score::ParseBoard(score::ReplyText(*request));
    if (rows.empty()) co_return;               // "null", empty or nothing readable: the card keeps what it shows
    const score::BoardRow& top = rows.back();  // one line is expected; with more, the last one wins
    if (nameTop) nameTop->text = top.name;
    if (bagdeTop) bagdeTop->sprite = Modules::GetBadgeForLevel(top.level);
    // Must come before the picture load starts, so that the load carries this player's count and
    // older loads no longer match.
    MarkShown();
    if (top.UsesUpload())
        StartRoutine(LoadTopAvatarFor(Modules::linkGetAvatar + top.picture + ".jpg", shown_));
    else if (avatarTop)
        avatarTop->sprite = avatars::BuiltIn(BuiltInList(scene()), top.avatar);
}

Routine GetInforTop1::LoadTopAvatar(std::string url) { return LoadTopAvatarFor(std::move(url), shown_); }

// The caller passes the count as it was at the start. A load begun at 2 is dropped if the card
// stands at 3 when the picture arrives.
Routine GetInforTop1::LoadTopAvatarFor(std::string url, int shown) {
    WebRequestRef request = Web::Get(url, WebKind::Picture);
    while (!request->isDone()) co_await Wait(0.1f);
    SpriteRef picture = score::ReplyPicture(*request);
    if (!picture || shown != shown_ || !avatarTop) co_return;
    if (SpriteRef corner = avatars::LowerLeftCorner(picture, "top-avatar")) avatarTop->sprite = corner;
}

bool GetInforTop1::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CallReload") return CallReload(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
