/*
 * Holds the parts of the ad layer shared by its implementations: names for enum values, the ad's
 * destroyed state, queued ad events, the record of consent calls and access to the platform in
 * use. Events are posted to a queue and check at delivery whether their ad was destroyed
 * meanwhile. AdsDispatch pumps the current platform at the start of each frame, then decides who
 * gets the back key.
 */
#include "platform/ads.h"

#include <algorithm>

#include "engine/input/input.h"
#include "platform/service_slot.h"

namespace zest::platform {

std::string_view AdapterStateName(AdapterState state) {
    switch (state) {
        case AdapterState::NotReady:
            return "NotReady";
        case AdapterState::Ready:
            return "Ready";
    }
    // A value outside the enum falls through the switch to this line; the next two functions do
    // likewise with Background and Unknown.
    return "NotReady";
}

std::string_view AppStateName(AppState state) {
    switch (state) {
        case AppState::Foreground:
            return "Foreground";
        case AppState::Background:
            return "Background";
    }
    return "Background";
}

std::string_view ConsentStatusName(ConsentStatus status) {
    switch (status) {
        case ConsentStatus::Unknown:
            return "Unknown";
        case ConsentStatus::NotRequired:
            return "NotRequired";
        case ConsentStatus::Required:
            return "Required";
        case ConsentStatus::Obtained:
            return "Obtained";
    }
    return "Unknown";
}

std::string AdError::ToString() const {
    return "Code: " + std::to_string(code) + ", Domain: " + domain + ", Message: " + message;
}

void FullScreenAd::Destroy() {
    if (destroyed_) return;
    // Set before the hook runs, so a Destroy called from inside OnDestroyed returns at once and
    // the hook runs once per ad.
    destroyed_ = true;
    OnDestroyed();
}

void QueueAdEvent(MainThreadQueue& queue, const std::shared_ptr<FullScreenAd>& ad,
                  std::function<void(FullScreenAd&)> raise, double delay) {
    // A waiting event must not keep the ad alive: if the last reference goes before delivery,
    // lock() gives null and the event is dropped silently.
    std::weak_ptr<FullScreenAd> weak = ad;
    queue.Post(
        [weak, raise = std::move(raise)] {
            if (std::shared_ptr<FullScreenAd> held = weak.lock(); held && !held->destroyed()) raise(*held);
        },
        delay);
}

void QueueShownAdEvent(MainThreadQueue& queue, std::shared_ptr<FullScreenAd> ad,
                       std::function<void(FullScreenAd&)> raise, double delay) {
    // The task owns a reference, so unlike in QueueAdEvent the event still arrives after the game
    // has let go of the ad; only Destroy silences it.
    queue.Post(
        [ad = std::move(ad), raise = std::move(raise)] {
            if (ad && !ad->destroyed()) raise(*ad);
        },
        delay);
}

void MediationConsent::SetGdprConsent(int consent) { calls_.push_back({"SetGdprConsent", std::to_string(consent)}); }

void MediationConsent::SetHasUserConsent(bool hasConsent) {
    calls_.push_back({"SetHasUserConsent", hasConsent ? "true" : "false"});
}

void MediationConsent::SetMetaData(const std::string& key, bool value) {
    // The key and the flag share one string: key "a" with true is recorded as "a,true".
    calls_.push_back({"SetMetaData", key + "," + (value ? "true" : "false")});
}

void MediationConsent::SetGdprStatus(bool status, const std::string& consentMessageVersion) {
    // The std::string wrapper is needed because the conditional yields a plain char pointer, to
    // which "," cannot be added.
    calls_.push_back({"SetGdprStatus", std::string(status ? "true" : "false") + "," + consentMessageVersion});
}

AdsPlatform& CurrentAds() { return ServiceSlot<AdsPlatform, DesktopAds>::Current(); }
void SetAds(std::unique_ptr<AdsPlatform> ads) { ServiceSlot<AdsPlatform, DesktopAds>::Set(std::move(ads)); }

void AdsDispatch::BeginFrame(Scene& scene) {
    // Comes before the key test so that the test looks at the scene after this frame's callbacks
    // have run.
    CurrentAds().Pump(scene.time.unscaledDeltaTime);
    // A sponsor break and the consent form are answered with their own buttons; the back key
    // must not reach the shop or a panel underneath while one of them is up.
    if (auto* input = scene.FindSystem<InputSystem>(); input && input->BackKeyDown())
        if (scene.Find(kSponsorScreenName) || scene.Find(kConsentFormName)) input->TakeKey("escape");
}

void InstallAds(Scene& scene) { scene.System<AdsDispatch>(); }

}  // namespace zest::platform
