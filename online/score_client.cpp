/*
 * Builds the score service's requests and reduces finished ones to text or a picture. PostScore
 * gathers stored values into a form, waits through RequestWait and hands its callback whether the
 * reply was a success. UpAvatar sends a JPEG and polls until the request is done.
 */
#include "online/score_client.h"

#include "engine/core/device_id.h"
#include "engine/prefs/prefs.h"
#include "online/request_wait.h"
#include "online/score_reply.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"

namespace zest::game {

namespace score {

WebRequestRef PostPageRequest(int limit, int minScore, int maxScore) {
    WebForm form;
    form.AddField("limit", limit);
    // The bounds are tested separately, so a page may be open at one end: minScore 50 with
    // maxScore -1 sends only the lower one. 0 is a real bound and is sent.
    if (minScore >= 0) form.AddField("minScore", minScore);
    if (maxScore >= 0) form.AddField("maxScore", maxScore);
    return Web::Post(Modules::linkGetScores, form);
}

WebRequestRef PostOwnEntryRequest(const std::string& deviceId) {
    WebForm form;
    form.AddField("idDevice", deviceId);
    return Web::Post(Modules::linkGetMyScore, form);
}

WebRequestRef GetAvatarPicture(const std::string& pictureName) {
    return Web::Get(Modules::linkGetAvatar + pictureName + ".jpg", WebKind::Picture);
}

// Empty text counts as no data for the reply parsers and as not done for IsDone, so a failed
// request needs no branch of its own in PostScore.
std::string ReplyText(const WebRequest& request) { return request.isError() ? std::string() : request.text(); }

SpriteRef ReplyPicture(const WebRequest& request) { return request.isError() ? nullptr : request.texture(); }

}  // namespace score

Routine Modules::PostScore(std::function<void(bool)> CallBack) {
    // The form holds the stored values as they are now, whatever changes while it is in flight.
    WebForm form;
    form.AddField("idDevice", DeviceUniqueIdentifier());
    form.AddField("name", Prefs::GetString("yourName", "NoName"));
    form.AddField("score", EncryptedPlayerPrefs::GetInt("LevCount", 1));
    form.AddField("weapon", EncryptedPlayerPrefs::GetInt("Knife", 0));
    // With UseMyImage at 1 the index goes out as 0, which UsesUpload reads as an uploaded picture;
    // otherwise the stored built-in index is sent, or 1 when none is stored.
    form.AddField("indexAvatar", Prefs::GetInt("UseMyImage", 0) == 1 ? 0 : Prefs::GetInt("IndexAvatar", 1));
    WebRequestRef request = Web::Post(linkPostScore, form);
    // Passing maxTime does not end this wait, so the request is complete when its reply is read
    // below.
    co_await RequestWait(score::Complete(request), requestTime, maxTime);
    bool done = score::IsDone(score::ReplyText(*request));
    if (CallBack) CallBack(done);
}

Routine Modules::UpAvatar(SpriteRef tex) {
    // Without a picture or its pixels the routine ends here and nothing is posted.
    if (!tex || !tex->surface()) co_return;
    WebForm form;
    form.AddBinaryData("fileUpload", EncodeJpeg(tex->surface(), 75), DeviceUniqueIdentifier() + ".jpg",
                       "application/octet-stream");
    WebRequestRef request = Web::Post(linkPostAvatar, form);
    while (!request->isDone()) co_await Wait(0.1f);
    // The reply is not acted upon: the next refresh shows whatever picture the service has.
}

}  // namespace zest::game
