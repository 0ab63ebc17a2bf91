#pragma once
// The one component through which the game talks to the advertising SDK: it starts the SDK as
// soon as consent allows, keeps a rewarded video loaded, shows it when a control asks, and pays
// the reward through Modules::RewardVideo. Everything the SDK reports goes to the log only;
// no ad failure is ever shown to the player.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/ad_settings.h"
#include "engine/core/object.h"
#include "platform/ads.h"

namespace zest::game {

class QorAdsController : public ComponentOf<QorAdsController> {
public:
    // The ad unit identifiers, set with the scene. The ios fields are kept for the other mobile
    // platform and not read by this build.
    struct Admob {
        std::string androidAppOpen{ad_settings::kAndroidAppOpen};
        std::string iosAppOpen{ad_settings::kIosAppOpen};
        std::string androidRewardedInterstitial{ad_settings::kAndroidRewardedInterstitial};
        std::string iosRewardedInterstitial{ad_settings::kIosRewardedInterstitial};
        std::string androidRewarded{ad_settings::kAndroidRewarded};
        std::string iosRewarded{ad_settings::kIosRewarded};
        std::string debugAppOpen{ad_settings::kDebugAppOpen};
        std::string debugRewardedInterstitial{ad_settings::kDebugRewardedInterstitial};
        std::string debugRewarded{ad_settings::kDebugRewarded};
    };

    static Ref<QorAdsController> instance;
    // Devices that get test ads; consent gathering hands the same list to the consent SDK.
    static std::vector<std::string> TestDeviceIds;

    Admob admob;
    std::shared_ptr<platform::RewardedAd> rewardedAd;

    // Replaces the held rewarded ad by a new load.
    void RequestAndLoadRewardedAd();
    // Shows the held rewarded ad, or asks for one when none can be shown.
    void ShowRewardedAd();
    // The rewarded interstitial, for scene controls (nothing in the game calls these).
    void RequestAndLoadRewardedInterstitialAd();
    void ShowRewardedInterstitialAd();

    // App-open ads are declared but not wired: nothing loads one, sets its expiry or connects
    // the foreground notification, so the game never shows one. Kept so the format can be
    // switched on later without reshaping the controller.
    std::shared_ptr<platform::AppOpenAd> appOpenAd;
    bool IsOpenAdAvailable() const;
    void ShowAppOpenAd();
    void LoadAppOpenAd();
    void OnAppStateChanged(platform::AppState state);

    // The SDK's initialisation state: none = not started, false = initialising, true = done.
    static const std::optional<bool>& initializationState() { return _isInitialized; }
    // Back to how a fresh launch finds the class (tests run many "launches" in one process).
    static void ResetForNewLaunch();

protected:
    void Awake() override;
    void Start() override;

private:
    void InitializeGoogleMobileAds();
    void InitializeGoogleMobileAdsConsent();
    platform::AdRequest CreateAdRequest() const;
    void RegisterRewardedAdEventHandlers(platform::RewardedAd& ad);
    void RegisterRewardedInterstitialEventHandlers(platform::RewardedInterstitialAd& ad);
    void RegisterAppOpenEventHandlers(platform::AppOpenAd& ad);

    static std::optional<bool> _isInitialized;
    std::shared_ptr<platform::RewardedInterstitialAd> rewardedInterstitial;
    std::chrono::system_clock::time_point _expireTime{};
};

}  // namespace zest::game
