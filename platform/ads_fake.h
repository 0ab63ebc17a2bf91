#pragma once
// A scriptable advertising and consent service for tests. Set the public script fields before
// the game asks; read the records afterwards. Like the real ones it answers only through its
// queue, so nothing is delivered until the frame loop (or a test) pumps it.
#include <deque>

#include "platform/ads.h"

namespace zest::platform {

class FakeAds;

// What the fake remembers of one ad it handed out. Like a real SDK the fake holds an ad only
// while it is on screen (from Show until its close has been told); otherwise the game's
// reference is the only one, and `ad` expires when the game lets go.
struct FakeAdRecord {
    std::string unit;
    int shows = 0;
    bool destroyed() const { return destroyed_; }
    bool freed() const { return ad.expired(); }
    std::weak_ptr<FullScreenAd> ad;
    bool destroyed_ = false;
};

class FakeFullScreen {
public:
    explicit FakeFullScreen(std::string unit) : record_(std::make_shared<FakeAdRecord>()) {
        record_->unit = std::move(unit);
    }
    int shows() const { return record_->shows; }
    const std::shared_ptr<FakeAdRecord>& record() const { return record_; }

protected:
    std::shared_ptr<FakeAdRecord> record_;
};

class FakeRewardedAd final : public RewardedAd,
                             public FakeFullScreen,
                             public std::enable_shared_from_this<FakeRewardedAd> {
public:
    FakeRewardedAd(FakeAds& fake, std::string unit, std::optional<std::string> response)
        : FakeFullScreen(unit), fake_(fake), unit_(std::move(unit)), response_(std::move(response)) {}
    bool CanShowAd() const override;
    void Show(std::function<void(const Reward&)> onUserEarnedReward) override;
    std::optional<std::string> GetResponseInfo() const override { return response_; }
    const std::string& unit() const { return unit_; }

protected:
    void OnDestroyed() override { record_->destroyed_ = true; }

private:
    FakeAds& fake_;
    std::string unit_;
    std::optional<std::string> response_;
};

class FakeRewardedInterstitialAd final : public RewardedInterstitialAd,
                                         public FakeFullScreen,
                                         public std::enable_shared_from_this<FakeRewardedInterstitialAd> {
public:
    FakeRewardedInterstitialAd(FakeAds& fake, std::string unit, std::optional<std::string> response)
        : FakeFullScreen(unit), fake_(fake), unit_(std::move(unit)), response_(std::move(response)) {}
    void Show(std::function<void(const Reward&)> onUserEarnedReward) override;
    std::optional<std::string> GetResponseInfo() const override { return response_; }
    const std::string& unit() const { return unit_; }

protected:
    void OnDestroyed() override { record_->destroyed_ = true; }

private:
    FakeAds& fake_;
    std::string unit_;
    std::optional<std::string> response_;
};

class FakeAds final : public AdsPlatform, public AdsSdk, public ConsentSdk {
public:
    // ---- advertising SDK script
    enum class InitOutcome { Ready, ReadyWithoutAdapterMap, Failed };
    InitOutcome initOutcome = InitOutcome::Ready;
    std::map<std::string, AdapterStatus> adapters{{"fake.Network", {AdapterState::Ready, "ready"}}};
    float initDelay = 0;

    struct LoadScript {
        enum class Result { Fill, NoFill, Error } result = Result::Fill;
        LoadAdError error{{3, "fake.ads", "No fill."}};  // sent with Result::Error
        std::optional<std::string> responseInfo = std::string("fake response");
        float delay = 0;
    };
    LoadScript load;                   // every load, unless one is queued below
    std::deque<LoadScript> nextLoads;  // one per coming load, in order

    // What a show does: the whole break, leaving early, or failing to open.
    enum class ShowOutcome { Earned, ClosedEarly, Failed };
    ShowOutcome showOutcome = ShowOutcome::Earned;
    bool canShow = true;
    Reward reward{"fake_reward", 1};
    std::optional<AdValue> paidValue = AdValue{1500, "USD"};  // none: no paid event
    std::optional<AdError> showError = AdError{1, "fake.ads", "The ad could not be shown."};
    float showDelay = 0;  // between Show and the events

    // ---- consent script
    ConsentStatus status = ConsentStatus::NotRequired;  // kept from an "earlier launch"
    std::optional<ConsentStatus> statusAfterUpdate;     // none: the update keeps the status
    ConsentStatus statusAfterForm = ConsentStatus::Obtained;
    std::optional<FormError> updateError;
    std::optional<FormError> formError;  // the consent and privacy forms fail with it
    float updateDelay = 0;
    float formDelay = 0;  // how long the player takes with a form

    // ---- records
    std::vector<std::string> journal;  // operation names in the order they were asked for
    int initializeCalls = 0;
    std::optional<RequestConfiguration> requestConfiguration;
    std::vector<std::string> rewardedLoads;      // unit ids, in order
    std::vector<std::string> interstitialLoads;  // unit ids, in order
    std::vector<AdRequest> requests;
    std::vector<std::shared_ptr<FakeAdRecord>> rewardedAds;  // every one handed out
    std::vector<std::shared_ptr<FakeAdRecord>> interstitialAds;
    std::vector<ConsentRequestParameters> consentUpdates;
    int consentFormsShown = 0;
    int privacyFormsShown = 0;
    int resets = 0;

    AdsSdk& Sdk() override { return *this; }
    ConsentSdk& Consent() override { return *this; }
    void Pump(float dt) override { queue_.Advance(dt); }
    MainThreadQueue& queue() { return queue_; }

    void Initialize(InitCompletion onComplete) override;
    void SetRequestConfiguration(const RequestConfiguration& configuration) override;
    void LoadRewardedAd(const std::string& adUnitId, const AdRequest& request, RewardedLoad onLoaded) override;
    void LoadRewardedInterstitialAd(const std::string& adUnitId, const AdRequest& request,
                                    RewardedInterstitialLoad onLoaded) override;

    void Update(const ConsentRequestParameters& parameters, FormCompletion onComplete) override;
    ConsentStatus GetConsentStatus() const override { return status; }
    void LoadAndShowConsentFormIfRequired(FormCompletion onComplete) override;
    void ShowPrivacyOptionsForm(FormCompletion onComplete) override;
    void Reset() override;

    // Plays one show as scripted (used by the fake ads).
    void PlayShow(const std::shared_ptr<FullScreenAd>& ad, std::function<void(const Reward&)> onReward);

private:
    LoadScript NextLoad();
    MainThreadQueue queue_;
};

}  // namespace zest::platform
