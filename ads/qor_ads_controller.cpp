/*
 * Drives the advertising SDK from one surviving component. Start initialises the SDK at once when
 * stored consent allows it, and the end of consent gathering asks for the same again; the static
 * _isInitialized keeps the two paths from starting it twice. A successful start loads the first
 * rewarded ad, and from then on its closed and failed handlers each request the next one.
 * Callbacks that need the component hold a Ref and ask it for the pointer first, since they can
 * arrive after the component has gone.
 */
#include "ads/qor_ads_controller.h"

#include <sstream>

#include "ads/ads_consent_controller.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "state/modules.h"

namespace zest::game {

Ref<QorAdsController> QorAdsController::instance;
// Static, so the guard covers the process and not one component: a later controller finds the
// state an earlier one left, until ResetForNewLaunch clears it.
std::optional<bool> QorAdsController::_isInitialized;
std::vector<std::string> QorAdsController::TestDeviceIds{"SIMULATOR", std::string(ad_settings::kTestDevice1),
                                                         std::string(ad_settings::kTestDevice2)};

namespace {

platform::AdsSdk& Sdk() { return platform::CurrentAds().Sdk(); }

// Cuts blanks from both ends. For "  id " first is 2 and the last other character is at 3, so the
// length is 3 - 2 + 1 = 2 and "id" remains. Text of blanks alone has no first character to keep,
// and the early return keeps npos out of substr.
std::string Trimmed(const std::string& s) {
    const char* space = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The identifier a load uses: the debug field in development builds, the release one otherwise.
// An unset identifier is a fault in the scene's Admob record: the load stops there.
std::optional<std::string> UnitId(const std::string& release, const std::string& debug, const char* format) {
    // Trimmed before the test, so an identifier made of spaces counts as unset, just like an empty
    // one.
    std::string id = Trimmed(ad_settings::UseDevelopmentIds() ? debug : release);
    if (id.empty()) {
        Log::Error(std::string("The Admob record has no ") + format + " ad unit identifier; nothing is loaded.");
        return std::nullopt;
    }
    return id;
}

// Gives empty text when there is no error object, which covers a load that hands back neither an
// ad nor a reason.
std::string ErrorText(const std::optional<platform::AdError>& e) { return e ? e->ToString() : std::string(); }

// Stream formatting drops trailing zeros: 10.0 reads "10" and 0.5 reads "0.5", where
// std::to_string would give "10.000000" and "0.500000".
std::string AmountText(double amount) {
    std::ostringstream o;
    o << amount;
    return o.str();
}

}  // namespace

void QorAdsController::ResetForNewLaunch() {
    instance = {};
    _isInitialized.reset();
}

// The first component to wake claims instance; a later one removes its whole game object, along
// with whatever else is attached to it.
void QorAdsController::Awake() {
    if (!instance) {
        instance = Ref<QorAdsController>(this);
    } else if (instance.get() != this) {
        scene().Destroy(gameObject());
    }
}

void QorAdsController::Start() {
    // Consent kept from an earlier launch may already allow ads: start at once, then refresh it.
    if (AdsConsentController::CanRequestAds()) InitializeGoogleMobileAds();
    InitializeGoogleMobileAdsConsent();
    platform::RequestConfiguration configuration;
    configuration.testDeviceIds = TestDeviceIds;
    Sdk().SetRequestConfiguration(configuration);
}

void QorAdsController::InitializeGoogleMobileAds() {
    if (_isInitialized.has_value()) return;
    // Set before the call for two reasons: a second request made while the SDK is starting returns
    // at the check above, and a completion that runs inside Initialize does not have its result
    // overwritten with false.
    _isInitialized = false;
    Log::Info("Google Mobile Ads Initializing.");
    Ref<QorAdsController> self(this);
    Sdk().Initialize([self](const std::optional<platform::InitializationStatus>& status) {
        if (!status) {
            Log::Error("Google Mobile Ads initialization failed.");
            // Back to none so that a later call can try again; left at false, the check at the top
            // would turn each retry away.
            _isInitialized.reset();
            return;
        }
        if (status->adapterStatusMap) {
            for (const auto& [name, adapter] : *status->adapterStatusMap)
                Log::Info(Format("Adapter {0} is {1}",
                                 {name, std::string(platform::AdapterStateName(adapter.initializationState))}));
        }
        Log::Info("Google Mobile Ads initialization complete.");
        _isInitialized = true;
        if (QorAdsController* c = self.get()) c->RequestAndLoadRewardedAd();
    });
}

void QorAdsController::InitializeGoogleMobileAdsConsent() {
    Log::Info("Google Mobile Ads gathering consent.");
    Ref<QorAdsController> self(this);
    AdsConsentController::GatherConsent([self](const std::optional<std::string>& error) {
        if (error) {
            Log::Error("Failed to gather consent with error: " + *error);
        } else {
            Log::Info("Google Mobile Ads consent updated: " +
                      std::string(platform::ConsentStatusName(platform::CurrentAds().Consent().GetConsentStatus())));
            // The mediated networks get the same fixed answers whatever was gathered.
            platform::MediationConsent& networks = platform::CurrentAds().Mediation();
            networks.SetGdprConsent(0);
            networks.SetHasUserConsent(true);
            networks.SetMetaData("gdpr.consent", true);
            networks.SetGdprStatus(true, "v1.0.0");
        }
        // Asked after an error too, since a failed refresh can still leave a status from an
        // earlier launch that allows ads. If Start has already begun the initialisation, the call
        // returns at its first check.
        if (AdsConsentController::CanRequestAds())
            if (QorAdsController* c = self.get()) c->InitializeGoogleMobileAds();
    });
}

platform::AdRequest QorAdsController::CreateAdRequest() const { return platform::AdRequest{}; }

// ------------------------------------------------------------------ rewarded

void QorAdsController::RequestAndLoadRewardedAd() {
    std::optional<std::string> unit = UnitId(admob.androidRewarded, admob.debugRewarded, "rewarded");
    if (!unit) return;
    // Reached after the identifier check, so a blank identifier leaves the held ad in place.
    // Otherwise the old ad is destroyed and the slot emptied before the new load begins; until a
    // load completes, ShowRewardedAd finds nothing to show.
    if (rewardedAd) {
        rewardedAd->Destroy();
        rewardedAd.reset();
    }
    Ref<QorAdsController> self(this);
    Sdk().LoadRewardedAd(
        *unit, CreateAdRequest(),
        [self](std::shared_ptr<platform::RewardedAd> ad, const std::optional<platform::LoadAdError>& error) {
            // A failure is logged and not retried here. The next attempt comes from another call,
            // for example when ShowRewardedAd finds the slot empty.
            if (!ad || error) {
                Log::Error("Rewarded ad failed to load an ad with error : " + ErrorText(error));
                return;
            }
            Log::Info("Rewarded ad loaded with response : " + ad->GetResponseInfo().value_or(""));
            QorAdsController* c = self.get();
            if (!c) return;
            // Keeping the shared pointer holds the ad alive after this callback returns. The
            // handlers attached next are what lead from this ad to its successor.
            c->rewardedAd = ad;
            c->RegisterRewardedAdEventHandlers(*ad);
        });
}

void QorAdsController::ShowRewardedAd() {
    // A held ad that cannot be shown is treated like no ad: the request below replaces it. The
    // load's completion stores the new ad without showing it, so the player has to ask again.
    if (rewardedAd && rewardedAd->CanShowAd()) {
        // What is paid depends only on the reward kind the control set, read when the reward arrives.
        rewardedAd->Show([](const platform::Reward&) { Modules::RewardVideo(); });
        return;
    }
    RequestAndLoadRewardedAd();
    Log::Info("Reward based video ad is not ready yet");
}

void QorAdsController::RegisterRewardedAdEventHandlers(platform::RewardedAd& ad) {
    Ref<QorAdsController> self(this);
    ad.OnAdPaid = [](const platform::AdValue& v) {
        Log::Info(Format("Rewarded ad paid {0} {1}.", {std::to_string(v.value), v.currencyCode}));
    };
    ad.OnAdImpressionRecorded = [] { Log::Info("Rewarded ad recorded an impression."); };
    ad.OnAdFullScreenContentOpened = [] { Log::Info("Rewarded ad full screen content opened."); };
    // A rewarded ad can be shown once, so its closing is the moment to fetch the next. The reward
    // does not come from here but from the callback given to Show.
    ad.OnAdFullScreenContentClosed = [self] {
        Log::Info("Rewarded ad full screen content closed.");
        if (QorAdsController* c = self.get()) c->RequestAndLoadRewardedAd();
    };
    // An ad that could not open is replaced the same way; otherwise the slot would go on holding
    // it.
    ad.OnAdFullScreenContentFailed = [self](const std::optional<platform::AdError>& error) {
        Log::Error("Rewarded ad failed to open full screen content with error : " + ErrorText(error));
        if (QorAdsController* c = self.get()) c->RequestAndLoadRewardedAd();
    };
}

// ------------------------------------------------------------------ rewarded interstitial

void QorAdsController::RequestAndLoadRewardedInterstitialAd() {
    std::optional<std::string> unit =
        UnitId(admob.androidRewardedInterstitial, admob.debugRewardedInterstitial, "rewarded interstitial");
    if (!unit) return;
    // The same replacement as for the rewarded ad, in a slot of its own, so dropping one format's
    // ad leaves the other's alone.
    if (rewardedInterstitial) {
        rewardedInterstitial->Destroy();
        rewardedInterstitial.reset();
    }
    Ref<QorAdsController> self(this);
    Sdk().LoadRewardedInterstitialAd(
        *unit, CreateAdRequest(),
        [self](std::shared_ptr<platform::RewardedInterstitialAd> ad,
               const std::optional<platform::LoadAdError>& error) {
            if (!ad || error) {
                Log::Error("Rewarded Interstitial ad failed to load an ad with error : " + ErrorText(error));
                return;
            }
            Log::Info("Rewarded Interstitial ad loaded with response : " + ad->GetResponseInfo().value_or(""));
            QorAdsController* c = self.get();
            if (!c) return;
            c->rewardedInterstitial = ad;
            c->RegisterRewardedInterstitialEventHandlers(*ad);
        });
}

void QorAdsController::ShowRewardedInterstitialAd() {
    // With nothing held the call ends quietly and starts no load, unlike ShowRewardedAd, so a
    // requested load has to have completed beforehand.
    if (!rewardedInterstitial) return;
    // The reward's type and amount go to the log; this path does not call Modules::RewardVideo.
    rewardedInterstitial->Show([](const platform::Reward& reward) {
        Log::Info(Format("Rewarded interstitial ad rewarded the user. Type: {0}, amount: {1}.",
                         {reward.type, AmountText(reward.amount)}));
    });
}

void QorAdsController::RegisterRewardedInterstitialEventHandlers(platform::RewardedInterstitialAd& ad) {
    Ref<QorAdsController> self(this);
    ad.OnAdPaid = [](const platform::AdValue& v) {
        Log::Info(Format("Rewarded interstitial ad paid {0} {1}.", {std::to_string(v.value), v.currencyCode}));
    };
    ad.OnAdImpressionRecorded = [] { Log::Info("Rewarded interstitial ad recorded an impression."); };
    ad.OnAdFullScreenContentOpened = [] { Log::Info("Rewarded interstitial ad full screen content opened."); };
    // Keeps the format loaded once a first ad has been requested and shown. Initialisation does
    // not start this cycle, as it loads the rewarded ad alone.
    ad.OnAdFullScreenContentClosed = [self] {
        Log::Info("Rewarded interstitial ad full screen content closed.");
        if (QorAdsController* c = self.get()) c->RequestAndLoadRewardedInterstitialAd();
    };
    ad.OnAdFullScreenContentFailed = [self](const std::optional<platform::AdError>& error) {
        Log::Error("Rewarded interstitial ad failed to open full screen content with error : " + ErrorText(error));
        if (QorAdsController* c = self.get()) c->RequestAndLoadRewardedInterstitialAd();
    };
}

// ------------------------------------------------------------------ app open (declared, not wired)

bool QorAdsController::IsOpenAdAvailable() const { return appOpenAd && std::chrono::system_clock::now() < _expireTime; }

// Checks that an ad is held, not that it is still fresh: OnAppStateChanged asks IsOpenAdAvailable
// about the expiry before it calls this.
void QorAdsController::ShowAppOpenAd() {
    if (!appOpenAd) {
        Log::Error("App open ad is not ready yet.");
        return;
    }
    appOpenAd->Show();
}

void QorAdsController::LoadAppOpenAd() {
    // The identifier serves as a check here: when it is blank, the held ad stays as it is.
    if (!UnitId(admob.androidAppOpen, admob.debugAppOpen, "app open")) return;
    if (appOpenAd) {
        appOpenAd->Destroy();
        appOpenAd.reset();
    }
    // The SDK layer has no app-open load: the format stays off on every platform we ship.
}

void QorAdsController::OnAppStateChanged(platform::AppState state) {
    Log::Info("App State changed to : " + std::string(platform::AppStateName(state)));
    // _expireTime starts at the clock's epoch, a time long past, so an ad held without a new
    // expiry counts as unavailable and coming to the foreground shows nothing.
    if (state == platform::AppState::Foreground && IsOpenAdAvailable()) ShowAppOpenAd();
}

void QorAdsController::RegisterAppOpenEventHandlers(platform::AppOpenAd& ad) {
    Ref<QorAdsController> self(this);
    ad.OnAdPaid = [](const platform::AdValue& v) {
        Log::Info(Format("App open ad paid {0} {1}.", {std::to_string(v.value), v.currencyCode}));
    };
    ad.OnAdImpressionRecorded = [] { Log::Info("App open ad recorded an impression."); };
    ad.OnAdFullScreenContentOpened = [] { Log::Info("App open ad full screen content opened."); };
    // Closing and failing both end in LoadAppOpenAd, which destroys the held ad and empties the
    // slot.
    ad.OnAdFullScreenContentClosed = [self] {
        Log::Info("App open ad full screen content closed.");
        if (QorAdsController* c = self.get()) c->LoadAppOpenAd();
    };
    ad.OnAdFullScreenContentFailed = [self](const std::optional<platform::AdError>& error) {
        Log::Error("App open ad failed to open full screen content with error : " +
                   (error ? error->message : std::string()));
        if (QorAdsController* c = self.get()) c->LoadAppOpenAd();
    };
}

}  // namespace zest::game
