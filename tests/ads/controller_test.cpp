// The ad controller on the scripted SDK: start-up, one-time initialisation, rewarded loads and
// shows with their log lines, the rewarded interstitial and the unwired app-open slot.
#include <cctype>

#include "tests/ads/ads_fixture.h"

namespace zest::test {
namespace {

using game::QorAdsController;
using platform::AdapterState;
using platform::FakeAds;
using Result = FakeAds::LoadScript::Result;

// ------------------------------------------------------------------ start-up and initialisation

TEST_F(AdsTest, StoredConsentStartsTheSdkBeforeConsentIsRefreshedAndTheSecondStartDoesNothing) {
    // With consent already stored the controller need not wait for the refresh, so Initialize
    // comes ahead of UpdateConsent in the journal.
    fake.status = platform::ConsentStatus::Obtained;
    Launch();
    Frames(1);  // start step
    EXPECT_EQ(fake.journal, (std::vector<std::string>{"Initialize", "UpdateConsent", "SetRequestConfiguration"}));
    ASSERT_TRUE(fake.requestConfiguration);
    EXPECT_EQ(fake.requestConfiguration->testDeviceIds, QorAdsController::TestDeviceIds);
    // Three states in one optional: empty before a start or after a failed one, false while
    // initialisation runs, true once it has succeeded.
    EXPECT_EQ(QorAdsController::initializationState(), std::optional<bool>(false));
    Frames(2);  // the init completion, then the consent completion
    // The whole sequence is fixed here, so a change in the order of steps or in a text shows up in
    // this list. The consent completion adds its own line but no second "Initializing." line.
    EXPECT_EQ(AdLines(), (std::vector<std::string>{
                             "Google Mobile Ads Initializing.",
                             "Google Mobile Ads gathering consent.",
                             "Gathering consent.",
                             "Adapter fake.Network is Ready",
                             "Google Mobile Ads initialization complete.",
                             "Google Mobile Ads consent updated: Obtained",
                             "Rewarded ad loaded with response : fake response",
                         }));
    EXPECT_EQ(fake.initializeCalls, 1);
    EXPECT_EQ(QorAdsController::initializationState(), std::optional<bool>(true));
}

// Checks only the shape of the list. The size is an ASSERT because the elements are then taken by
// index.
TEST(TestDeviceIds, SimulatorThenTwoDeviceIdsOf32UpperHex) {
    const auto& ids = QorAdsController::TestDeviceIds;
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "SIMULATOR");
    // Starts at 1 to pass over the simulator entry, which is not hexadecimal.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(ids[i].size(), 32u) << ids[i];
        // isdigit needs a value in the range of unsigned char, hence the cast. Lower-case hex
        // digits are refused on purpose by the A to F range.
        for (char c : ids[i])
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << ids[i];
    }
    EXPECT_NE(ids[1], ids[2]);
}

// adapterLines holds just the lines expected ahead of the completion line, which the test appends
// itself.
struct InitCase {
    const char* name;
    FakeAds::InitOutcome outcome;
    std::vector<std::string> adapterLines;
};

class InitStatusTest : public AdsTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitStatusTest, AdapterLinesThenCompleteThenARewardedLoad) {
    fake.initOutcome = GetParam().outcome;
    // One adapter in each state, to show that an adapter that is not ready is reported by name and
    // does not hold up the rest of the start.
    fake.adapters = {{"alpha.Network", {AdapterState::Ready, ""}}, {"beta.Network", {AdapterState::NotReady, ""}}};
    fake.load.delay = 10;  // keep the load running so only the init lines show
    Launch();
    Frames(3);
    std::vector<std::string> expected = GetParam().adapterLines;
    expected.push_back("Google Mobile Ads initialization complete.");
    std::vector<std::string> got;
    // Keeps only the adapter lines and the completion line, in logged order; rfind with position 0
    // is a starts-with test. The consent lines that fall in the same frames are left out.
    for (const std::string& l : AdLines())
        if (l.rfind("Adapter ", 0) == 0 || l == "Google Mobile Ads initialization complete.") got.push_back(l);
    EXPECT_EQ(got, expected);
    // Counts requests, not arrivals, so it reads 1 although the load is held back for ten seconds.
    EXPECT_EQ(fake.rewardedLoads.size(), 1u);
    EXPECT_EQ(QorAdsController::initializationState(), std::optional<bool>(true));
}

// Without an adapter map the adapters scripted above go unreported, and the start still counts as
// a success: completion line, rewarded load and a true state.
INSTANTIATE_TEST_SUITE_P(
    Status, InitStatusTest,
    ::testing::Values(InitCase{"WithAdapterMap",
                               FakeAds::InitOutcome::Ready,
                               {"Adapter alpha.Network is Ready", "Adapter beta.Network is NotReady"}},
                      InitCase{"WithoutAdapterMap", FakeAds::InitOutcome::ReadyWithoutAdapterMap, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, FailedInitClearsTheStateAndTheConsentCompletionStartsAgain) {
    fake.status = platform::ConsentStatus::Obtained;
    fake.initOutcome = FakeAds::InitOutcome::Failed;
    // Holds the consent answer back, so that the first initialisation fails well before the second
    // attempt can be triggered.
    fake.updateDelay = 0.5f;
    Launch();
    Frames(2);
    EXPECT_TRUE(Log::Contains("Google Mobile Ads initialization failed.", LogLevel::Error));
    // Emptied rather than left at false: false means a start is under way, and the consent
    // completion would then do nothing.
    EXPECT_FALSE(QorAdsController::initializationState().has_value());
    EXPECT_TRUE(fake.rewardedLoads.empty()) << "a failed start loads nothing";

    // Changed before the delayed consent answer comes in, so the second attempt succeeds where the
    // first one failed.
    fake.initOutcome = FakeAds::InitOutcome::Ready;
    Seconds(0.6);  // the consent completion arrives
    // Two calls are the failed start from stored consent and the one made by the consent
    // completion. The single load below belongs to the second.
    EXPECT_EQ(fake.initializeCalls, 2);
    EXPECT_EQ(CountLines("Google Mobile Ads Initializing."), 2);
    EXPECT_EQ(QorAdsController::initializationState(), std::optional<bool>(true));
    EXPECT_EQ(fake.rewardedLoads.size(), 1u);
}

// The consent completion asks for initialisation again: while the first runs, or after it succeeded.
struct SecondInitCase {
    const char* name;
    // Together the delays decide which answer comes first. With 1.0 and 0.0 consent arrives during
    // initialisation; with 0.0 and 1.0 it arrives after initialisation has finished.
    float initDelay;
    float updateDelay;
};

class SecondInitTest : public AdsTest, public ::testing::WithParamInterface<SecondInitCase> {};

TEST_P(SecondInitTest, DoesNothingAndLogsNothing) {
    fake.initDelay = GetParam().initDelay;
    fake.updateDelay = GetParam().updateDelay;
    Launch();
    // Longer than either one-second delay, so both answers are in before the counts are taken.
    Seconds(1.5);
    // This line and the next make sure that both completions really ran. Without them a count of
    // one could simply mean that the second request had not come yet.
    EXPECT_TRUE(Log::Contains("Google Mobile Ads consent updated: NotRequired", LogLevel::Info));
    EXPECT_TRUE(Log::Contains("Google Mobile Ads initialization complete.", LogLevel::Info));
    EXPECT_EQ(fake.initializeCalls, 1);
    EXPECT_EQ(CountLines("Google Mobile Ads Initializing."), 1);
    EXPECT_EQ(CountLines("Google Mobile Ads initialization complete."), 1);
}

INSTANTIATE_TEST_SUITE_P(When, SecondInitTest,
                         ::testing::Values(SecondInitCase{"WhileInitialising", 1.0f, 0.0f},
                                           SecondInitCase{"AfterItSucceeded", 0.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The load is set to outlast initialisation, so the load asked for on completion overlaps the one
// the player's request started.
TEST_F(AdsTest, CompletedInitAsksForARewardedLoadAlsoWhileOneIsRunning) {
    fake.initDelay = 1.0f;
    fake.load.delay = 3.0f;
    Launch();
    Frames(1);
    // Nothing is held yet, so the show turns into a load request, the first of the two.
    ads().ShowRewardedAd();
    ASSERT_EQ(fake.rewardedLoads.size(), 1u);
    // Passes the end of initialisation at one second while the three-second load is still out. A
    // running load does not hold back the new request.
    Seconds(1.1);
    EXPECT_EQ(fake.rewardedLoads.size(), 2u);
}

TEST_F(AdsTest, ASecondControllerRemovesItselfAndTheFirstStaysTheInstance) {
    QorAdsController& first = Launch();
    GameObject& other = scene->CreateObject("SecondAds");
    other.AddComponent<QorAdsController>();
    // Checked before a frame runs: adding the second component must not take over the instance
    // even for a moment. Its object is gone only after the next frame.
    EXPECT_EQ(QorAdsController::instance.get(), &first);
    Frames(1);
    EXPECT_EQ(scene->Find("SecondAds", true), nullptr);
    EXPECT_EQ(QorAdsController::instance.get(), &first);
    EXPECT_EQ(fake.initializeCalls, 1) << "only one start step ran";
}

// ------------------------------------------------------------------ rewarded loads

struct IdCase {
    const char* name;
    // Picks the debug identifiers when true and the Android ones when false.
    bool development;
    const char* rewarded;
    const char* interstitial;
};

class UnitIdTest : public AdsTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(UnitIdTest, LoadsUseTheTrimmedIdsOfTheBuild) {
    // Set before the launch, so that every identifier chosen from then on follows this kind of
    // build.
    game::ad_settings::DevelopmentBuildOverride() = GetParam().development;
    QorAdsController& c = Launch();
    // The identifiers can still be changed here because the first load waits for initialisation,
    // which needs the frames below. Their padding mixes spaces, a tab and a newline, all of which
    // must be gone in the request.
    c.admob.androidRewarded = "  release-rewarded\t";
    c.admob.debugRewarded = "\ndebug-rewarded ";
    c.admob.androidRewardedInterstitial = " release-interstitial ";
    c.admob.debugRewardedInterstitial = " debug-interstitial";
    // Appears in no expected value, so a load that picked the iOS identifier would fail the
    // comparison.
    c.admob.iosRewarded = "ios-rewarded";
    Frames(3);
    // The interstitial has to be requested by hand, since start-up loads only the rewarded ad.
    c.RequestAndLoadRewardedInterstitialAd();
    EXPECT_EQ(fake.rewardedLoads, std::vector<std::string>{GetParam().rewarded});
    EXPECT_EQ(fake.interstitialLoads, std::vector<std::string>{GetParam().interstitial});
}

INSTANTIATE_TEST_SUITE_P(Build, UnitIdTest,
                         ::testing::Values(IdCase{"Development", true, "debug-rewarded", "debug-interstitial"},
                                           IdCase{"Release", false, "release-rewarded", "release-interstitial"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, TheSettingsDefaultsAreTheSampleUnitsInDevelopment) {
    game::ad_settings::DevelopmentBuildOverride() = true;
    // No identifier is touched after the launch, so the request carries what a fresh settings
    // object holds.
    Launch();
    Frames(3);
    EXPECT_EQ(fake.rewardedLoads, std::vector<std::string>{std::string(game::ad_settings::kDebugRewarded)});
}

TEST_F(AdsTest, AnUnsetIdentifierStopsTheLoad) {
    game::ad_settings::DevelopmentBuildOverride() = true;
    QorAdsController& c = Launch();
    // Blank text trims down to nothing and counts as unset. The load then stops with an error
    // line, before any request reaches the SDK.
    c.admob.debugRewarded = "   ";
    c.admob.androidRewarded = "release-rewarded";  // not a fallback
    Frames(3);
    EXPECT_TRUE(fake.rewardedLoads.empty());
    EXPECT_FALSE(LogTexts(LogLevel::Error).empty());
}

// line is the complete error text, so both the fixed part and the SDK's own description are
// checked.
struct LoadFailCase {
    const char* name;
    Result result;
    std::string line;
};

class LoadFailureTest : public AdsTest, public ::testing::WithParamInterface<LoadFailCase> {};

TEST_P(LoadFailureTest, LogsTheErrorAndNothingIsRetried) {
    fake.load.result = GetParam().result;
    Launch();
    Frames(3);
    // One error line for one failed load; an additional line of any kind at this level would break
    // the equality.
    EXPECT_EQ(LogTexts(LogLevel::Error), std::vector<std::string>{GetParam().line});
    EXPECT_EQ(ads().rewardedAd, nullptr);
    // Long enough for a retry to show itself. The next load comes from a later request or show,
    // not from a timer.
    Seconds(5);
    EXPECT_EQ(fake.rewardedLoads.size(), 1u);
}

// In the second case the SDK hands back neither an ad nor an error. That still counts as a
// failure, and the text after the colon stays empty.
INSTANTIATE_TEST_SUITE_P(
    Failure, LoadFailureTest,
    ::testing::Values(LoadFailCase{"Error", Result::Error,
                                   "Rewarded ad failed to load an ad with error : Code: 3, Domain: fake.ads, Message: "
                                   "No fill."},
                      LoadFailCase{"NoAdNoError", Result::NoFill, "Rewarded ad failed to load an ad with error : "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, ALoadedAdIsHeldWithItsResponseLogged) {
    FakeAds::LoadScript silent;
    silent.responseInfo.reset();
    // Used up in order: the default script answers the load made by start-up, the silent one the
    // load requested further down.
    fake.nextLoads = {FakeAds::LoadScript{}, silent};
    Launch();
    Frames(3);
    ASSERT_EQ(fake.rewardedAds.size(), 1u);
    // The fake keeps only a weak pointer to the ad, so the controller's slot is what owns it here.
    EXPECT_EQ(ads().rewardedAd, fake.rewardedAds[0]->ad.lock());
    EXPECT_TRUE(Log::Contains("Rewarded ad loaded with response : fake response", LogLevel::Info));
    // Requests go out plain, with no targeting keywords or extras added.
    EXPECT_TRUE(fake.requests.at(0).keywords.empty() && fake.requests.at(0).extras.empty());

    ads().RequestAndLoadRewardedAd();  // the second load reports no response information
    Frames(1);
    EXPECT_TRUE(Log::Contains("Rewarded ad loaded with response : ", LogLevel::Info));
}

TEST_F(AdsTest, ANewLoadDestroysTheHeldAdAndTheSlotStaysEmptyWhileItRuns) {
    Launch();
    Frames(3);
    ASSERT_EQ(ads().rewardedAd, fake.rewardedAds.at(0)->ad.lock());
    // Set only once the first ad has arrived, to open a gap in which the new load is running.
    fake.load.delay = 1;
    ads().RequestAndLoadRewardedAd();
    // The old ad goes as soon as a new load is requested, before there is a replacement. A show
    // during that gap finds nothing and takes the not-ready path.
    EXPECT_TRUE(fake.rewardedAds[0]->destroyed());
    EXPECT_EQ(ads().rewardedAd, nullptr);
    Seconds(1.1);
    EXPECT_EQ(ads().rewardedAd, fake.rewardedAds.at(1)->ad.lock());
}

// ------------------------------------------------------------------ showing

struct NotReadyCase {
    // Two ways to be not ready: the slot is empty because the load brought nothing, or an ad is
    // held but says it cannot be shown.
    const char* name;
    Result load;
    bool canShow;
};

class NotReadyTest : public AdsTest, public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(NotReadyTest, AsksForALoadThenLogsNotReady) {
    fake.load.result = GetParam().load;
    fake.canShow = GetParam().canShow;
    Launch();
    Frames(3);
    // Taken after start-up, which has already made a load of its own, so the check below measures
    // only the show request.
    const size_t loads = fake.rewardedLoads.size();
    ads().ShowRewardedAd();
    EXPECT_EQ(fake.rewardedLoads.size(), loads + 1);
    // The last line, so the new load is requested first and the not-ready text follows it.
    EXPECT_EQ(AdLines().back(), "Reward based video ad is not ready yet");
    // For an ad that is held but cannot show, Show must not be called at all.
    for (auto& ad : fake.rewardedAds) EXPECT_EQ(ad->shows, 0);
}

INSTANTIATE_TEST_SUITE_P(Because, NotReadyTest,
                         ::testing::Values(NotReadyCase{"NothingLoaded", Result::NoFill, true},
                                           NotReadyCase{"HeldAdCannotShow", Result::Fill, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, ARequestWhileConsentForbidsAdsStillAsksForALoad) {
    fake.status = platform::ConsentStatus::Required;
    // Leaves the status where it was, so the consent completion has no reason to initialise the
    // SDK.
    fake.statusAfterForm = platform::ConsentStatus::Required;  // dismissed without an answer
    Launch();
    Seconds(1);
    ASSERT_EQ(fake.initializeCalls, 0);
    ads().ShowRewardedAd();
    // Start-up loaded nothing here, so the one request comes from the show. The load path does not
    // look at the consent status itself.
    EXPECT_EQ(fake.rewardedLoads.size(), 1u);
    EXPECT_TRUE(Log::Contains("Reward based video ad is not ready yet", LogLevel::Info));
}

// withError decides whether the SDK describes the failure; it makes no difference to an ad that is
// watched to the end.
struct ShowCase {
    const char* name;
    FakeAds::ShowOutcome outcome;
    bool withError;
    std::vector<std::string> lines;  // from the show on
};

class ShowEventsTest : public AdsTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowEventsTest, LogsEachEventAndLoadsTheNextAd) {
    fake.showOutcome = GetParam().outcome;
    if (!GetParam().withError) fake.showError.reset();
    Launch();
    Frames(3);
    ASSERT_TRUE(ads().rewardedAd);
    // Marks where the start-up lines end, so they can be cut off before comparing.
    const size_t before = AdLines().size();
    fake.load.delay = 10;  // the next load stays out of the lines
    ads().ShowRewardedAd();
    // The show reaches the SDK during the call, while its events are collected over the next
    // frame.
    EXPECT_EQ(fake.rewardedAds[0]->shows, 1);
    Frames(1);
    std::vector<std::string> lines = AdLines();
    // The cast avoids mixing signed and unsigned values in the iterator arithmetic.
    lines.erase(lines.begin(), lines.begin() + long(before));
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(fake.rewardedLoads.size(), 2u) << "the close or the failure loads the next ad";
    // Follows from the reload, which destroys the held ad. An ad is therefore shown once and then
    // replaced, even when it failed to open.
    EXPECT_TRUE(fake.rewardedAds[0]->destroyed());
}

// The watched case has no line for the reward, unlike the rewarded interstitial below. A failure
// without an error object still logs its fixed text, with nothing after the colon.
INSTANTIATE_TEST_SUITE_P(
    Outcome, ShowEventsTest,
    ::testing::Values(ShowCase{"Watched",
                               FakeAds::ShowOutcome::Earned,
                               true,
                               {"Rewarded ad full screen content opened.", "Rewarded ad recorded an impression.",
                                "Rewarded ad paid 1500 USD.", "Rewarded ad full screen content closed."}},
                      ShowCase{"FailedWithError",
                               FakeAds::ShowOutcome::Failed,
                               true,
                               {"Rewarded ad failed to open full screen content with error : Code: 1, Domain: "
                                "fake.ads, Message: The ad could not be shown."}},
                      ShowCase{"FailedWithoutError",
                               FakeAds::ShowOutcome::Failed,
                               false,
                               {"Rewarded ad failed to open full screen content with error : "}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ rewarded interstitial

TEST_F(AdsTest, TheGameNeverLoadsARewardedInterstitialOnItsOwn) {
    // Runs through start-up, a rewarded show and the reload after it, the steps where an automatic
    // interstitial load could slip in.
    Launch();
    Seconds(2);
    ads().ShowRewardedAd();
    Seconds(1);
    EXPECT_TRUE(fake.interstitialLoads.empty());
}

TEST_F(AdsTest, ShowingARewardedInterstitialWithNothingLoadedDoesNothingAndLogsNothing) {
    Launch();
    Seconds(1);
    // Both the SDK journal and the full log, at all levels, must stay as they are. A rewarded show
    // with nothing held behaves differently: it asks for a load and logs.
    const auto journal = fake.journal;
    const size_t lines = Log::Captured().size();
    ads().ShowRewardedInterstitialAd();
    Frames(2);
    EXPECT_EQ(fake.journal, journal);
    EXPECT_EQ(Log::Captured().size(), lines);
}

TEST_F(AdsTest, ARewardedInterstitialLogsItsOwnTextsAndReloadsOnClose) {
    Launch();
    Frames(3);
    // A fractional amount, to check that the log prints 2.5 and does not round it to a whole
    // number.
    fake.reward = {"coins", 2.5};
    ads().RequestAndLoadRewardedInterstitialAd();
    Frames(1);
    ASSERT_EQ(fake.interstitialAds.size(), 1u);
    const size_t before = AdLines().size();
    // Kept to show at the end that closing the interstitial reloads its own slot and leaves the
    // rewarded one alone.
    const size_t rewardedLoads = fake.rewardedLoads.size();
    fake.load.delay = 10;
    ads().ShowRewardedInterstitialAd();
    Frames(1);
    std::vector<std::string> lines = AdLines();
    lines.erase(lines.begin(), lines.begin() + long(before));
    // The reward line comes between the payment and the close, so the player is rewarded before
    // the screen is reported closed.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Rewarded interstitial ad full screen content opened.",
                         "Rewarded interstitial ad recorded an impression.",
                         "Rewarded interstitial ad paid 1500 USD.",
                         "Rewarded interstitial ad rewarded the user. Type: coins, amount: 2.5.",
                         "Rewarded interstitial ad full screen content closed.",
                     }));
    // The load texts write "Interstitial" with a capital and the show texts do not. The strings
    // are compared as they are, so both spellings must be kept.
    EXPECT_TRUE(Log::Contains("Rewarded Interstitial ad loaded with response : fake response", LogLevel::Info));
    // The load requested by hand plus the one after the close.
    EXPECT_EQ(fake.interstitialLoads.size(), 2u);
    EXPECT_EQ(fake.rewardedLoads.size(), rewardedLoads);
}

TEST_F(AdsTest, RewardedInterstitialFailuresLogTheirTextsAndTheShowFailureReloads) {
    Launch();
    Frames(3);
    // The first request fails and the second fills, after which an ad is held and its show can be
    // made to fail.
    fake.nextLoads = {FakeAds::LoadScript{Result::Error}, FakeAds::LoadScript{}};
    ads().RequestAndLoadRewardedInterstitialAd();
    Frames(1);
    EXPECT_TRUE(Log::Contains(
        "Rewarded Interstitial ad failed to load an ad with error : Code: 3, Domain: fake.ads, Message: No fill.",
        LogLevel::Error));
    // Asked for by hand, since a failed load does not start another one.
    ads().RequestAndLoadRewardedInterstitialAd();
    Frames(1);
    fake.showOutcome = FakeAds::ShowOutcome::Failed;
    ads().ShowRewardedInterstitialAd();
    Frames(1);
    EXPECT_TRUE(
        Log::Contains("Rewarded interstitial ad failed to open full screen content with error : Code: 1, "
                      "Domain: fake.ads, Message: The ad could not be shown.",
                      LogLevel::Error));
    // Two requests from the test and one reload after the failed show. A retry after the failed
    // load would have made it four.
    EXPECT_EQ(fake.interstitialLoads.size(), 3u);
}

// ------------------------------------------------------------------ app open (declared only)

TEST_F(AdsTest, AppOpenWithNothingHeldOnlyLogs) {
    Launch();
    Frames(1);
    ads().ShowAppOpenAd();
    EXPECT_TRUE(Log::Contains("App open ad is not ready yet.", LogLevel::Error));
    // Taken after the direct show has logged its error, so that the app-state change can be
    // measured on its own.
    const size_t errors = LogTexts(LogLevel::Error).size();
    // Called directly in place of a real app switch. Had it tried to show an ad with nothing held,
    // a second not-ready error would follow.
    ads().OnAppStateChanged(platform::AppState::Foreground);
    EXPECT_TRUE(Log::Contains("App State changed to : Foreground", LogLevel::Info));
    EXPECT_EQ(LogTexts(LogLevel::Error).size(), errors) << "nothing available, so nothing is shown";
}

}  // namespace
}  // namespace zest::test
