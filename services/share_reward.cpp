// The share offer: the game's store link goes out through the social SDK, and the first share
// that ends without an error and without a post of its own pays 50 coins, once for good.
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "platform/social.h"
#include "play/coins.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/settings.h"

namespace zest::game {

namespace {
constexpr int kShareReward = 50;
}  // namespace

void Modules::ClickShareFB() {
    // Whether the SDK finished starting is not asked: the share itself reports how it went.
    platform::CurrentSocial().ShareLink(linkStoreNow, "Zestorama", Settings::Current().shareDescription, linkIconGame,
                                        &Modules::RewardShareFB);
}

void Modules::RewardShareFB(const platform::ShareResult& result) {
    if (result.cancelled || !result.error.empty()) {
        Log::Info("ShareLink Error: " + result.error);
        return;
    }
    if (!result.postId.empty()) {
        Log::Info(result.postId);
        return;
    }
    if (EncryptedPlayerPrefs::GetInt("FBShareReward", 0) == 1) return;
    EncryptedPlayerPrefs::SetInt("Coins", EncryptedPlayerPrefs::GetInt("Coins", 0) + kShareReward);
    EncryptedPlayerPrefs::SetInt("FBShareReward", 1);
    if (Scene* s = Scene::Active())
        if (auto* counter = s->FindObjectOfType<CoinScript>()) counter->cointest();
    if (fbShareReward) fbShareReward->SetActive(false);
}

}  // namespace zest::game
