/*
 * Plays back scripted answers in place of a live advertising and consent SDK. Requests are
 * journaled and recorded at once, while callbacks are posted to queue_ and run when Pump advances
 * it. A filled load creates an ad, keeps its record for the test and hands the ad to the caller;
 * the ad's Show comes back through PlayShow, which queues the events of the break. Load and show
 * scripts are copied at the request, whereas consent answers read the error and status fields at
 * delivery.
 */
#include "platform/ads_fake.h"

namespace zest::platform {

bool FakeRewardedAd::CanShowAd() const { return fake_.canShow && !destroyed(); }

void FakeRewardedAd::Show(std::function<void(const Reward&)> onUserEarnedReward) {
    ++record_->shows;
    fake_.journal.push_back("ShowRewardedAd");
    // shared_from_this needs an ad already owned by a shared_ptr; LoadRewardedAd provides that
    // through make_shared.
    fake_.PlayShow(shared_from_this(), std::move(onUserEarnedReward));
}

void FakeRewardedInterstitialAd::Show(std::function<void(const Reward&)> onUserEarnedReward) {
    ++record_->shows;
    fake_.journal.push_back("ShowRewardedInterstitialAd");
    fake_.PlayShow(shared_from_this(), std::move(onUserEarnedReward));
}

// An opened break queues Opened, Impression, Paid, the reward and Closed in that order, all with
// the same delay. With the default script that is five events; ClosedEarly drops the reward and an
// empty paidValue drops Paid. A failed show queues its error event alone.
void FakeAds::PlayShow(const std::shared_ptr<FullScreenAd>& ad, std::function<void(const Reward&)> onReward) {
    const double d = showDelay;
    if (showOutcome == ShowOutcome::Failed) {
        QueueShownAdEvent(
            queue_, ad,
            [e = showError](FullScreenAd& a) {
                // The handler is copied before the call, so it may replace or clear itself on the
                // ad while it runs.
                if (auto h = a.OnAdFullScreenContentFailed) h(e);
            },
            d);
        return;
    }
    QueueShownAdEvent(
        queue_, ad,
        [](FullScreenAd& a) {
            if (auto h = a.OnAdFullScreenContentOpened) h();
        },
        d);
    QueueShownAdEvent(
        queue_, ad,
        [](FullScreenAd& a) {
            if (auto h = a.OnAdImpressionRecorded) h();
        },
        d);
    if (paidValue) {
        QueueShownAdEvent(
            queue_, ad,
            [v = *paidValue](FullScreenAd& a) {
                if (auto h = a.OnAdPaid) h(v);
            },
            d);
    }
    if (showOutcome == ShowOutcome::Earned) {
        QueueShownAdEvent(
            queue_, ad,
            [onReward, r = reward](FullScreenAd&) {
                if (onReward) onReward(r);
            },
            d);
    }
    QueueShownAdEvent(
        queue_, ad,
        [](FullScreenAd& a) {
            if (auto h = a.OnAdFullScreenContentClosed) h();
        },
        d);
}

void FakeAds::Initialize(InitCompletion onComplete) {
    ++initializeCalls;
    journal.push_back("Initialize");
    std::optional<InitializationStatus> result;
    if (initOutcome != InitOutcome::Failed) {
        result.emplace();
        if (initOutcome == InitOutcome::Ready) result->adapterStatusMap = adapters;
    }
    queue_.Post([onComplete = std::move(onComplete), result] { onComplete(result); }, initDelay);
}

void FakeAds::SetRequestConfiguration(const RequestConfiguration& configuration) {
    journal.push_back("SetRequestConfiguration");
    requestConfiguration = configuration;
}

// Both kinds of ad draw from the same nextLoads, so entries are used up in the order of the calls;
// load is reused once none is left.
FakeAds::LoadScript FakeAds::NextLoad() {
    if (nextLoads.empty()) return load;
    LoadScript s = nextLoads.front();
    nextLoads.pop_front();
    return s;
}

namespace {
template <class AdType, class Completion>
void Deliver(MainThreadQueue& q, const FakeAds::LoadScript& s, std::shared_ptr<AdType> ad, Completion onLoaded) {
    using R = FakeAds::LoadScript::Result;
    if (s.result == R::Fill) {
        q.Post([onLoaded = std::move(onLoaded), ad] { onLoaded(ad, std::nullopt); }, s.delay);
    } else if (s.result == R::NoFill) {
        // No fill is a null ad without an error, which callers must tell apart from the error case
        // below.
        q.Post([onLoaded = std::move(onLoaded)] { onLoaded(nullptr, std::nullopt); }, s.delay);
    } else {
        q.Post([onLoaded = std::move(onLoaded), e = s.error] { onLoaded(nullptr, e); }, s.delay);
    }
}
}  // namespace

void FakeAds::LoadRewardedAd(const std::string& adUnitId, const AdRequest& request, RewardedLoad onLoaded) {
    journal.push_back("LoadRewardedAd");
    rewardedLoads.push_back(adUnitId);
    requests.push_back(request);
    LoadScript s = NextLoad();
    std::shared_ptr<FakeRewardedAd> ad;
    if (s.result == LoadScript::Result::Fill) {
        ad = std::make_shared<FakeRewardedAd>(*this, adUnitId, s.responseInfo);
        // The ad owns its record and the record points back weakly, so listing records does not
        // keep ads alive.
        ad->record()->ad = ad;
        rewardedAds.push_back(ad->record());
    }
    Deliver(queue_, s, ad, std::move(onLoaded));
}

void FakeAds::LoadRewardedInterstitialAd(const std::string& adUnitId, const AdRequest& request,
                                         RewardedInterstitialLoad onLoaded) {
    journal.push_back("LoadRewardedInterstitialAd");
    interstitialLoads.push_back(adUnitId);
    requests.push_back(request);
    LoadScript s = NextLoad();
    std::shared_ptr<FakeRewardedInterstitialAd> ad;
    if (s.result == LoadScript::Result::Fill) {
        ad = std::make_shared<FakeRewardedInterstitialAd>(*this, adUnitId, s.responseInfo);
        ad->record()->ad = ad;
        interstitialAds.push_back(ad->record());
    }
    Deliver(queue_, s, ad, std::move(onLoaded));
}

void FakeAds::Update(const ConsentRequestParameters& parameters, FormCompletion onComplete) {
    journal.push_back("UpdateConsent");
    consentUpdates.push_back(parameters);
    queue_.Post(
        [this, onComplete = std::move(onComplete)] {
            // status changes at delivery, so GetConsentStatus gives the old value until then; an
            // error leaves it as it was.
            if (!updateError && statusAfterUpdate) status = *statusAfterUpdate;
            onComplete(updateError);
        },
        updateDelay);
}

void FakeAds::LoadAndShowConsentFormIfRequired(FormCompletion onComplete) {
    journal.push_back("LoadAndShowConsentFormIfRequired");
    // Decided when asked, not at delivery; without a required form the answer is success, with no
    // delay and no form counted.
    if (status != ConsentStatus::Required) {
        queue_.Post([onComplete = std::move(onComplete)] { onComplete(std::nullopt); });
        return;
    }
    ++consentFormsShown;
    queue_.Post(
        [this, onComplete = std::move(onComplete)] {
            if (!formError) status = statusAfterForm;
            onComplete(formError);
        },
        formDelay);
}

void FakeAds::ShowPrivacyOptionsForm(FormCompletion onComplete) {
    journal.push_back("ShowPrivacyOptionsForm");
    ++privacyFormsShown;
    queue_.Post([this, onComplete = std::move(onComplete)] { onComplete(formError); }, formDelay);
}

void FakeAds::Reset() {
    journal.push_back("ResetConsent");
    ++resets;
    // Only the status is put back: scripts and queued answers stay, so an Update still waiting may
    // set it again.
    status = ConsentStatus::Unknown;
}

}  // namespace zest::platform
