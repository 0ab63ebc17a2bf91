// Consent gathering on the scripted consent SDK: when the form shows, what reaches the
// completion, the fixed mediation values, and when the ad controller's consent step starts ads.
#include "ads/ads_consent_controller.h"
#include "tests/ads/ads_fixture.h"

namespace zest::test {
namespace {

using game::AdsConsentController;
using game::QorAdsController;
using platform::ConsentStatus;
using platform::FormError;

// GatherConsent on its own, pumped by hand.
class GatherTest : public ::testing::Test {
protected:
    // Shared between the test and the completion. called is kept apart from error because an empty
    // error means success only once the completion has run.
    struct Result {
        bool called = false;
        std::optional<std::string> error;
    };
    // Starts the request and returns before it is answered. The completion holds its own
    // shared_ptr to the record, so an answer that arrives late still has somewhere to write.
    std::shared_ptr<Result> Gather() {
        auto r = std::make_shared<Result>();
        AdsConsentController::GatherConsent([r](const std::optional<std::string>& e) {
            EXPECT_FALSE(r->called) << "completion ran twice";
            r->called = true;
            r->error = e;
        });
        return r;
    }
    // Steps the fake by tenths of a second, so Pump(0.3f) makes three steps. Answers are delivered
    // during these steps, so without a pump no completion runs.
    void Pump(float seconds) {
        for (float t = 0; t < seconds; t += 0.1f) fake.Pump(0.1f);
    }
    FakeAdsLaunch launch_;
    // Refers into launch_, so it must stay declared after it: members are initialised in
    // declaration order.
    platform::FakeAds& fake = *launch_.fake;
};

struct StatusCase {
    const char* name;
    ConsentStatus after;
    bool formShown;
};

class GatherStatusTest : public GatherTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(GatherStatusTest, AFormOnlyWhenAdsAreNotAllowedYet) {
    // Starts from an undecided status, so the form depends on what the update reports and not on
    // anything stored earlier.
    fake.status = ConsentStatus::Unknown;
    fake.statusAfterUpdate = GetParam().after;
    fake.formDelay = 1.0f;  // the player reads the form for a second
    auto r = Gather();
    EXPECT_TRUE(Log::Contains("Gathering consent.", LogLevel::Info));
    EXPECT_FALSE(r->called) << "nothing is called back from inside the request";
    // Halfway through the one-second read: a form that was due is already counted as shown but not
    // yet dismissed, while the cases without a form have finished.
    Pump(0.5f);
    EXPECT_EQ(fake.consentFormsShown, GetParam().formShown ? 1 : 0);
    EXPECT_EQ(r->called, !GetParam().formShown) << "with a form, the completion waits for its dismissal";
    // Brings the total to 1.5 s, past the form's one second, so the completion must have run in
    // all three cases.
    Pump(1.0f);
    EXPECT_TRUE(r->called);
    EXPECT_EQ(r->error, std::nullopt);
}

// The two statuses without a form are the ones that CanRequestAds accepts in the test further
// down. The lambda supplies the test name suffix, which googletest needs to be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(After, GatherStatusTest,
                         ::testing::Values(StatusCase{"Obtained", ConsentStatus::Obtained, false},
                                           StatusCase{"NotRequired", ConsentStatus::NotRequired, false},
                                           StatusCase{"Required", ConsentStatus::Required, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatherTest, AnUndeterminedStatusAsksForTheFormIfRequiredAndCompletesWithoutOne) {
    fake.status = ConsentStatus::Unknown;
    auto r = Gather();
    Pump(0.3f);
    // The journal tells asking from showing: the form call is made once, yet the count of shown
    // forms stays at 0 because the SDK did not require one.
    EXPECT_EQ(std::count(fake.journal.begin(), fake.journal.end(), "LoadAndShowConsentFormIfRequired"), 1);
    EXPECT_EQ(fake.consentFormsShown, 0);
    EXPECT_TRUE(r->called);
    EXPECT_EQ(r->error, std::nullopt);
}

TEST_F(GatherTest, AnUpdateErrorReachesTheCompletionAndNoFormShows) {
    // Required would normally bring up the form, so its absence from the journal below comes from
    // the update error alone.
    fake.status = ConsentStatus::Required;
    fake.updateError = FormError{2, "network unreachable"};
    auto r = Gather();
    Pump(0.3f);
    EXPECT_TRUE(r->called);
    // Only the message reaches the caller. The completion takes an optional string, so the code 2
    // is dropped on the way.
    EXPECT_EQ(r->error, std::optional<std::string>("network unreachable"));
    EXPECT_EQ(std::count(fake.journal.begin(), fake.journal.end(), "LoadAndShowConsentFormIfRequired"), 0);
}

TEST_F(GatherTest, AFormErrorReachesTheCompletion) {
    fake.status = ConsentStatus::Required;
    fake.formError = FormError{5, "form could not load"};
    auto r = Gather();
    Pump(0.3f);
    // The form counter includes a form that ends in an error, so it reads 1 here. The message
    // below also proves that the completion ran, since the record starts with no error.
    EXPECT_EQ(fake.consentFormsShown, 1);
    EXPECT_EQ(r->error, std::optional<std::string>("form could not load"));
}

TEST_F(GatherTest, TheRequestParametersCarryTheTestDevices) {
    // No pump is needed: the update request is recorded during the call itself, and only its
    // answer would have to wait.
    Gather();
    // Has to be an ASSERT, as the next line takes the first element.
    ASSERT_EQ(fake.consentUpdates.size(), 1u);
    const auto& p = fake.consentUpdates[0];
    EXPECT_FALSE(p.tagForUnderAgeOfConsent);
    EXPECT_EQ(p.consentDebugSettings.debugGeography, platform::DebugGeography::Disabled);
    // The ad controller puts this same list into the SDK's request configuration, so consent and
    // ad requests agree on the test devices.
    EXPECT_EQ(p.consentDebugSettings.testDeviceHashedIds, QorAdsController::TestDeviceIds);
}

TEST_F(GatherTest, CanRequestAdsFollowsTheStatus) {
    // Nothing is gathered here; the answer follows the present status at once. Unknown counts as
    // not allowed, just like Required.
    for (auto [s, allowed] : {std::pair{ConsentStatus::Unknown, false}, std::pair{ConsentStatus::Required, false},
                              std::pair{ConsentStatus::NotRequired, true}, std::pair{ConsentStatus::Obtained, true}}) {
        fake.status = s;
        EXPECT_EQ(AdsConsentController::CanRequestAds(), allowed) << platform::ConsentStatusName(s);
    }
}

TEST_F(GatherTest, PrivacyOptionsAndReset) {
    fake.formError = FormError{7, "privacy form failed"};
    std::optional<std::string> got;
    bool called = false;
    // Captures locals by reference, so the completion has to arrive within this test; the pump
    // below delivers it.
    AdsConsentController::ShowPrivacyOptionsForm([&](const std::optional<std::string>& e) {
        called = true;
        got = e;
    });
    EXPECT_TRUE(Log::Contains("Showing privacy options form.", LogLevel::Info));
    Pump(0.2f);
    EXPECT_TRUE(called);
    EXPECT_EQ(got, std::optional<std::string>("privacy form failed"));

    // Put on an allowing status first, so that the refusal after the reset shows that the reset
    // cleared it.
    fake.status = ConsentStatus::Obtained;
    AdsConsentController::ResetConsentInformation();
    EXPECT_EQ(fake.resets, 1);
    EXPECT_FALSE(AdsConsentController::CanRequestAds());
}

// ------------------------------------------------------------------ the controller's consent step

const std::vector<platform::MediationConsent::Call> kFixedValues = {
    {"SetGdprConsent", "0"},
    {"SetHasUserConsent", "true"},
    {"SetMetaData", "gdpr.consent,true"},
    {"SetGdprStatus", "true,v1.0.0"},
};

// stored is the status before the launch and afterForm the one a form leaves behind. adsStart is
// the expected outcome, not an input.
struct StepCase {
    const char* name;
    ConsentStatus stored;
    ConsentStatus afterForm;
    bool adsStart;
};

class ConsentStepTest : public AdsTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ConsentStepTest, SetsTheFixedValuesWhateverWasGatheredAndStartsAdsOnlyWhenAllowed) {
    fake.status = GetParam().stored;
    fake.statusAfterForm = GetParam().afterForm;
    Launch();
    // Lets the start step, the consent update and a form with no reading time all finish before
    // anything is checked.
    Seconds(0.5);
    // Compares the complete list, so an extra, missing or reordered call fails. The values are the
    // same even where the player dismissed the form and ads stay off.
    EXPECT_EQ(fake.Mediation().calls(), kFixedValues);
    // Read back from the fake because it may differ from the stored status: FormAnswered starts at
    // Required, ends at Obtained, and the log line must name Obtained.
    const ConsentStatus gathered = fake.status;
    EXPECT_TRUE(Log::Contains(
        "Google Mobile Ads consent updated: " + std::string(platform::ConsentStatusName(gathered)), LogLevel::Info));
    EXPECT_EQ(fake.initializeCalls, GetParam().adsStart ? 1 : 0);
    // A form dismissed without an answer leaves ads off, but it is not reported as an error.
    EXPECT_TRUE(LogTexts(LogLevel::Error).empty());
}

// The two Required cases differ only in what the form leaves behind, which isolates the player's
// answer as the reason ads start or not.
INSTANTIATE_TEST_SUITE_P(
    Gathered, ConsentStepTest,
    ::testing::Values(StepCase{"NotRequired", ConsentStatus::NotRequired, ConsentStatus::Obtained, true},
                      StepCase{"FormAnswered", ConsentStatus::Required, ConsentStatus::Obtained, true},
                      StepCase{"FormDismissedStillRequired", ConsentStatus::Required, ConsentStatus::Required, false},
                      StepCase{"Undetermined", ConsentStatus::Unknown, ConsentStatus::Unknown, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, ConsentFromTheFormStartsAdsAfterTheForm) {
    fake.status = ConsentStatus::Required;
    fake.formDelay = 2.0f;
    Launch();
    // One second into a two-second read: the form is up, and initialisation must still be waiting
    // for it.
    Seconds(1);
    EXPECT_EQ(fake.consentFormsShown, 1);
    EXPECT_EQ(fake.initializeCalls, 0);
    // 2.5 s in total, past the dismissal at two seconds.
    Seconds(1.5);
    EXPECT_EQ(fake.initializeCalls, 1);
    EXPECT_LT(LineIndex("Google Mobile Ads consent updated: Obtained"), LineIndex("Google Mobile Ads Initializing."));
}

// Exactly one of the two steps fails in each case. line is the whole expected error text,
// including the message taken from the SDK error.
struct ErrorCase {
    const char* name;
    ConsentStatus stored;
    bool updateFails;  // else the form fails
    std::string line;
    bool adsStart;
};

class ConsentErrorTest : public AdsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ConsentErrorTest, LogsTheErrorSetsNothingAndStartsAdsOnlyOnTheStoredStatus) {
    fake.status = GetParam().stored;
    if (GetParam().updateFails)
        fake.updateError = FormError{2, "offline"};
    else
        fake.formError = FormError{4, "form broke"};
    Launch();
    Seconds(0.5);
    // Equality with a one-element list also rules out a second error line for the same failure.
    EXPECT_EQ(LogTexts(LogLevel::Error), std::vector<std::string>{GetParam().line});
    // On an error the fixed mediation values are skipped altogether, unlike a gathering that ends
    // without consent.
    EXPECT_TRUE(fake.Mediation().calls().empty());
    // With Obtained stored, ads start although the refresh failed. The SDK call and the log line
    // are both counted, so a second start would show up in either.
    EXPECT_EQ(fake.initializeCalls, GetParam().adsStart ? 1 : 0);
    EXPECT_EQ(CountLines("Google Mobile Ads Initializing."), GetParam().adsStart ? 1 : 0);
}

// The form can only fail where it is shown, so its case is stored as Required. An Obtained status
// brings up no form, as GatherStatusTest checks.
INSTANTIATE_TEST_SUITE_P(Failure, ConsentErrorTest,
                         ::testing::Values(ErrorCase{"UpdateWithStoredConsent", ConsentStatus::Obtained, true,
                                                     "Failed to gather consent with error: offline", true},
                                           ErrorCase{"UpdateWithoutConsent", ConsentStatus::Required, true,
                                                     "Failed to gather consent with error: offline", false},
                                           ErrorCase{"Form", ConsentStatus::Required, false,
                                                     "Failed to gather consent with error: form broke", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zest::test
