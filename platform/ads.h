#pragma once
// The advertising and consent services as the game reaches them: an advertising SDK (start-up,
// test devices, rewarded and rewarded-interstitial loads), the ads it hands out, a consent SDK
// and the consent setters of the mediated networks.
//
// Every completion, event and reward callback reaches game code on the main thread: the
// implementations queue them and AdsDispatch (a scene system, installed with InstallAds) runs
// what is due once per frame, before the frame's start and frame steps. Nothing is ever called
// back from inside the call that asked for it.
//
// Two implementations: DesktopAds (below: a house sponsor screen and an in-game consent form
// whose answer is kept in the data folder) and FakeAds (platform/ads_fake.h, scripted by tests).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"
#include "platform/main_queue.h"

namespace zest::platform {

// ------------------------------------------------------------------ advertising SDK values

enum class AdapterState { NotReady, Ready };
std::string_view AdapterStateName(AdapterState state);

struct AdapterStatus {
    AdapterState initializationState = AdapterState::NotReady;
    std::string description;  // free text from the adapter
};

struct InitializationStatus {
    // Adapter name → its status; none when the SDK reports no map at all.
    std::optional<std::map<std::string, AdapterStatus>> adapterStatusMap;
};

struct RequestConfiguration {
    std::vector<std::string> testDeviceIds;  // these devices get test ads on every later request
};

// What an ad request may carry. The game sends requests with nothing set.
struct AdRequest {
    std::vector<std::string> keywords;
    std::map<std::string, std::string> extras;
};

struct AdError {
    int code = 0;
    std::string domain;
    std::string message;
    // The full text form, e.g. "Code: 3, Domain: com.example, Message: No fill."
    std::string ToString() const;
};
struct LoadAdError : AdError {};

struct AdValue {
    int64_t value = 0;  // micros of the currency
    std::string currencyCode;
};

struct Reward {
    std::string type;
    double amount = 0;
};

// ------------------------------------------------------------------ ads handed out by the SDK

class FullScreenAd {
public:
    virtual ~FullScreenAd() = default;

    // Event hooks, set by the game after a load; raised through the main-thread queue.
    std::function<void(const AdValue&)> OnAdPaid;
    std::function<void()> OnAdImpressionRecorded;
    std::function<void()> OnAdFullScreenContentOpened;
    std::function<void()> OnAdFullScreenContentClosed;
    std::function<void(const std::optional<AdError>&)> OnAdFullScreenContentFailed;

    // Releases the ad: it leaves the screen if it is showing and raises no further events.
    void Destroy();
    bool destroyed() const { return destroyed_; }
    // The ad's response information as text; none when the network sent none.
    virtual std::optional<std::string> GetResponseInfo() const = 0;

protected:
    virtual void OnDestroyed() {}

private:
    bool destroyed_ = false;
};

class RewardedAd : public FullScreenAd {
public:
    virtual bool CanShowAd() const = 0;
    // The reward callback runs when the player has earned the reward, and only then.
    virtual void Show(std::function<void(const Reward&)> onUserEarnedReward) = 0;
};

class RewardedInterstitialAd : public FullScreenAd {
public:
    virtual void Show(std::function<void(const Reward&)> onUserEarnedReward) = 0;
};

// App-open ads: the game declares a slot for one but never loads it, so no SDK here hands one out.
class AppOpenAd : public FullScreenAd {
public:
    virtual void Show() = 0;
};
enum class AppState { Foreground, Background };
std::string_view AppStateName(AppState state);

// Queues one event of an ad. At delivery the ad is kept alive for the call (a handler may drop
// the last reference to it) and a destroyed ad raises nothing.
void QueueAdEvent(MainThreadQueue& queue, const std::shared_ptr<FullScreenAd>& ad,
                  std::function<void(FullScreenAd&)> raise, double delay = 0);
// Queues one event of an ad that is on screen. An SDK keeps a shown ad alive until its close
// has been told, however the game lets go of it meanwhile, so the event holds the ad; a
// destroyed ad still raises nothing.
void QueueShownAdEvent(MainThreadQueue& queue, std::shared_ptr<FullScreenAd> ad,
                       std::function<void(FullScreenAd&)> raise, double delay = 0);

class AdsSdk {
public:
    using InitCompletion = std::function<void(const std::optional<InitializationStatus>&)>;
    using RewardedLoad = std::function<void(std::shared_ptr<RewardedAd>, const std::optional<LoadAdError>&)>;
    using RewardedInterstitialLoad =
        std::function<void(std::shared_ptr<RewardedInterstitialAd>, const std::optional<LoadAdError>&)>;

    virtual ~AdsSdk() = default;
    // The completion receives the status, or none when the SDK could not start.
    virtual void Initialize(InitCompletion onComplete) = 0;
    virtual void SetRequestConfiguration(const RequestConfiguration& configuration) = 0;
    // The completion receives the ad or none, and the load error or none.
    virtual void LoadRewardedAd(const std::string& adUnitId, const AdRequest& request, RewardedLoad onLoaded) = 0;
    virtual void LoadRewardedInterstitialAd(const std::string& adUnitId, const AdRequest& request,
                                            RewardedInterstitialLoad onLoaded) = 0;
};

// ------------------------------------------------------------------ consent SDK

enum class ConsentStatus { Unknown, NotRequired, Required, Obtained };
std::string_view ConsentStatusName(ConsentStatus status);

enum class DebugGeography { Disabled, EEA, NotEEA };

struct ConsentDebugSettings {
    DebugGeography debugGeography = DebugGeography::Disabled;
    std::vector<std::string> testDeviceHashedIds;
};

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
    ConsentDebugSettings consentDebugSettings;
};

struct FormError {
    int errorCode = 0;
    std::string message;
};

class ConsentSdk {
public:
    using FormCompletion = std::function<void(const std::optional<FormError>&)>;

    virtual ~ConsentSdk() = default;
    // Refreshes the consent information; the completion receives the update error or none.
    virtual void Update(const ConsentRequestParameters& parameters, FormCompletion onComplete) = 0;
    // The status kept from the last update (and from earlier launches).
    virtual ConsentStatus GetConsentStatus() const = 0;
    // Shows the consent form when the status requires one; the completion runs after the form
    // was dismissed, or right away (on the next dispatch) when none is required.
    virtual void LoadAndShowConsentFormIfRequired(FormCompletion onComplete) = 0;
    // Lets the player change an earlier answer.
    virtual void ShowPrivacyOptionsForm(FormCompletion onComplete) = 0;
    // Forgets the kept consent information.
    virtual void Reset() = 0;
};

// ------------------------------------------------------------------ mediated networks

// The consent setters of the four mediated networks, one each. They keep what they received
// in order (the desktop has no networks behind them; tests read the record).
class MediationConsent {
public:
    struct Call {
        std::string setter;
        std::string values;  // the arguments as text, comma separated
        bool operator==(const Call&) const = default;
    };
    void SetGdprConsent(int consent);
    void SetHasUserConsent(bool hasConsent);
    void SetMetaData(const std::string& key, bool value);
    void SetGdprStatus(bool status, const std::string& consentMessageVersion);
    const std::vector<Call>& calls() const { return calls_; }

private:
    std::vector<Call> calls_;
};

// ------------------------------------------------------------------ the platform in use

class AdsPlatform {
public:
    virtual ~AdsPlatform() = default;
    virtual AdsSdk& Sdk() = 0;
    virtual ConsentSdk& Consent() = 0;
    MediationConsent& Mediation() { return mediation_; }
    // One frame of dt seconds: delivers what is due.
    virtual void Pump(float dt) = 0;

private:
    MediationConsent mediation_;
};

// The implementation in use: a DesktopAds with default options unless another was installed.
AdsPlatform& CurrentAds();
void SetAds(std::unique_ptr<AdsPlatform> ads);  // nullptr: back to a fresh desktop one

// The desktop screens' root objects, one scene object each while it shows.
inline constexpr const char* kSponsorScreenName = "AdsSponsorScreen";
inline constexpr const char* kConsentFormName = "AdsConsentForm";

// Pumps CurrentAds() once per frame, at the start of the frame (after input), on the unscaled
// clock: answers keep arriving while a break holds the game clock. While a sponsor screen or the
// consent form is up it takes the back key, so nothing underneath sees it.
class AdsDispatch : public SceneSystem {
public:
    explicit AdsDispatch(Scene&) {}
    void BeginFrame(Scene& scene) override;
};
// Adds AdsDispatch to the scene (again: no change).
void InstallAds(Scene& scene);

// ------------------------------------------------------------------ the desktop

// The desktop stand-in: loads arrive after a short while (and sometimes come back without
// fill), a rewarded ad is a sponsor screen for the game's own juice bar with a countdown, and
// consent is an in-game form whose answer is kept in consent.json in the data folder.
//
// Declining counts as an answer: the status becomes Obtained, as consent platforms report a
// finished form, so ads may still be requested; the sponsor screens are the same for everyone,
// and personalizedAds() reads false. Resetting forgets the answer (status Required again).
class DesktopAds final : public AdsPlatform, public AdsSdk, public ConsentSdk {
public:
    struct Options {
        float initSeconds = 0.3f;     // the house network answers quickly
        float minLoadSeconds = 0.6f;  // a sponsor spot takes a moment to arrive...
        float maxLoadSeconds = 1.2f;  // ...and never longer than this
        float failureRate = 0.05f;    // share of loads that come back without fill, 0..1
        float consentSeconds = 0.2f;  // consent information refresh
        int countdownSeconds = 5;     // sponsor time before the reward is earned
        uint32_t seed = 0x2e57a;      // load times and fills repeat from run to run
        // Folder of consent.json; empty: the application's data folder at construction, and
        // when that is empty too, the answer is kept in memory only.
        std::string dataDir;
    };
    DesktopAds();
    explicit DesktopAds(Options options);
    ~DesktopAds() override;

    AdsSdk& Sdk() override { return *this; }
    ConsentSdk& Consent() override { return *this; }
    void Pump(float dt) override;

    void Initialize(InitCompletion onComplete) override;
    void SetRequestConfiguration(const RequestConfiguration& configuration) override;
    void LoadRewardedAd(const std::string& adUnitId, const AdRequest& request, RewardedLoad onLoaded) override;
    void LoadRewardedInterstitialAd(const std::string& adUnitId, const AdRequest& request,
                                    RewardedInterstitialLoad onLoaded) override;

    void Update(const ConsentRequestParameters& parameters, FormCompletion onComplete) override;
    ConsentStatus GetConsentStatus() const override;
    void LoadAndShowConsentFormIfRequired(FormCompletion onComplete) override;
    void ShowPrivacyOptionsForm(FormCompletion onComplete) override;
    void Reset() override;

    bool personalizedAds() const;
    const RequestConfiguration& requestConfiguration() const;
    const std::string& consentFile() const;  // empty when kept in memory

    struct Core;

private:
    std::shared_ptr<Core> core_;  // shared weakly with the screens it puts up
};

}  // namespace zest::platform
