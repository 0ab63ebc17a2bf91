#pragma once
// The score service's requests as the screens use them: the forms, the wait, the reply text.
// Modules::PostScore and Modules::UpAvatar (declared with the game-wide state) are built here.
#include <memory>
#include <string>

#include "engine/core/routine.h"
#include "engine/render/sprite.h"
#include "engine/web/web.h"

namespace zest::game::score {

// The page request: "limit", then the bounds a page sends (negative: not sent).
WebRequestRef PostPageRequest(int limit, int minScore, int maxScore);
// The own-entry request: only "idDevice".
WebRequestRef PostOwnEntryRequest(const std::string& deviceId);
// A picture download: linkGetAvatar + name + ".jpg".
WebRequestRef GetAvatarPicture(const std::string& pictureName);

// The text a finished request gives its reader: the body, or empty for a failed one.
std::string ReplyText(const WebRequest& request);
// The picture a finished download gives: none after an error or when it is not a JPEG.
SpriteRef ReplyPicture(const WebRequest& request);

// Completion test for the request wait.
inline auto Complete(const WebRequestRef& r) {
    return [r] { return r->isDone(); };
}

}  // namespace zest::game::score
