// The desktop stand-in: loads that take a moment and may fail, the sponsor screen with its
// countdown, and the consent form whose answer outlives the launch.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ads/qor_ads_controller.h"
#include "engine/core/background.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "play/game_manager.h"
#include "play/pressure.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/ads/ads_fixture.h"
#include "tests/support/harness.h"
#include "tests/support/write_watch.h"

namespace zest::test {
namespace {

using platform::ConsentStatus;
using platform::DesktopAds;

// Reads an element's own text, or that of its first child for a button with its label inside. A
// missing element gives a marker string in place of a crash, so a failed comparison names what was
// not found.
std::string TextOf(Scene& s, const std::string& name) {
    GameObject* g = s.Find(name);
    if (!g) return "<missing " + name + ">";
    if (auto* t = g->GetComponent<Text>()) return t->text;
    if (GameObject* label = g->childCount() > 0 ? g->GetChild(0) : nullptr)
        if (auto* t = label->GetComponent<Text>()) return t->text;
    return "<no text>";
}

// Tallies what the ad reports. The callbacks keep a pointer to this object, so it must stay in
// place for as long as the ad may still call them.
struct Watch {
    int rewards = 0, opened = 0, impressions = 0, closed = 0, failed = 0;
    platform::Reward reward;
    void Attach(platform::FullScreenAd& ad) {
        ad.OnAdFullScreenContentOpened = [this] { ++opened; };
        ad.OnAdImpressionRecorded = [this] { ++impressions; };
        ad.OnAdFullScreenContentClosed = [this] { ++closed; };
        ad.OnAdFullScreenContentFailed = [this](const auto&) { ++failed; };
    }
    // Separate from Attach because the reward is not an event of the ad: it goes to the callback
    // handed to Show.
    std::function<void(const platform::Reward&)> OnReward() {
        return [this](const platform::Reward& r) {
            ++rewards;
            reward = r;
        };
    }
};

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() {
        // The controller keeps static state between tests, which has to be cleared before each
        // one.
        game::QorAdsController::ResetForNewLaunch();
        Log::StartCapture();
    }
    ~DesktopTest() override {
        // The scene goes while the service installed for it still exists. Removing the service
        // here also ends its writes before dir is deleted, since members are destroyed after this
        // body has run.
        scene.reset();
        platform::SetAds(nullptr);
        Log::StopCapture();
    }
    // A new "launch": a fresh scene and a fresh desktop service on the same data folder.
    DesktopAds& Launch(DesktopAds::Options o = {}) {
        // Cleared first so the old scene is gone before its successor is built; assigning alone
        // would construct the new one while the old one still lived.
        scene.reset();
        scene = std::make_unique<Scene>();
        scene->System<InputSystem>();
        platform::InstallAds(*scene);
        // An empty folder is replaced by the test's own, so running without any folder cannot be
        // asked for here. The test for that case builds its service by hand.
        if (o.dataDir.empty()) o.dataDir = dir.path();
        auto d = std::make_unique<DesktopAds>(o);
        // Taken before the move, and valid after it, because moving a unique_ptr leaves the object
        // where it is.
        DesktopAds& ref = *d;
        // Replaces the previous service, so references returned by an earlier Launch must not be
        // used from here on.
        platform::SetAds(std::move(d));
        return ref;
    }
    void Seconds(double s) {
        // Adding a half rounds to the nearest frame: 0.55 s gives 33 frames, and a single sixtieth
        // gives one. Without it, a product just under a whole number would lose a frame.
        for (int i = 0, n = int(s * 60 + 0.5); i < n; ++i) scene->Frame(1.0f / 60.0f);
    }
    // Presses the centre of a named element, as the player would.
    void Press(const std::string& name) {
        GameObject* g = scene->Find(name);
        // An ASSERT in a helper leaves only the helper, so after a missing element the calling
        // test goes on to its own checks.
        ASSERT_TRUE(g) << name;
        // The press goes through screen coordinates and not straight to the button, so anything
        // lying on top of the element would catch it.
        scene->System<InputSystem>().PressAt(g->GetComponent<RectTransform>()->CanvasRect().Center());
        scene->Frame(1.0f / 60.0f);
    }
    std::shared_ptr<platform::RewardedAd> LoadOne(DesktopAds& d) {
        std::shared_ptr<platform::RewardedAd> got;
        d.LoadRewardedAd("unit-1", {}, [&](std::shared_ptr<platform::RewardedAd> ad, const auto&) { got = ad; });
        // Must be longer than the slowest load: the callback writes to a local of this function,
        // which is gone after the return. The result is null when the load had no fill.
        Seconds(1.3);
        return got;
    }

    // A launch that always fills, with one sponsor break loaded and on screen; w hears its
    // events. The desktop service is CurrentAds().
    std::shared_ptr<platform::RewardedAd> ShowSponsor(Watch& w) {
        DesktopAds::Options o;
        // Takes the chance out of the load, so the tests for the sponsor screen do not depend on
        // luck.
        o.failureRate = 0;
        auto ad = LoadOne(Launch(o));
        if (ad) {
            // Attached before the show, so that the opening event is counted as well.
            w.Attach(*ad);
            ad->Show(w.OnReward());
        }
        return ad;
    }
    // The cast holds because Launch installs a DesktopAds; it is valid only after a launch.
    DesktopAds& Desktop() { return static_cast<DesktopAds&>(platform::CurrentAds()); }

    // One folder for the whole test, so that a second Launch finds what the first one kept.
    // Declared ahead of scene and therefore destroyed after it.
    TempDir dir;
    std::unique_ptr<Scene> scene;
};

TEST_F(DesktopTest, ALoadTakesAMomentAndFills) {
    DesktopAds::Options o;
    o.failureRate = 0;
    DesktopAds& d = Launch(o);
    std::shared_ptr<platform::RewardedAd> ad;
    bool called = false;
    d.LoadRewardedAd("unit-1", {},
                     [&](std::shared_ptr<platform::RewardedAd> a, const std::optional<platform::LoadAdError>& e) {
                         called = true;
                         ad = a;
                         EXPECT_FALSE(e);
                     });
    // 33 frames, still short of the quickest load. The 0.7 s that follow bring the total to 1.25
    // s, by which time the load must have answered.
    Seconds(0.55);
    EXPECT_FALSE(called) << "no load is quicker than the minimum";
    Seconds(0.7);
    ASSERT_TRUE(called);
    ASSERT_TRUE(ad);
    EXPECT_TRUE(ad->CanShowAd());
    // The response text names the unit asked for. value_or turns absent information into a failed
    // search instead of an exception.
    EXPECT_NE(ad->GetResponseInfo().value_or("").find("unit-1"), std::string::npos);
}

TEST_F(DesktopTest, ALoadCanComeBackWithoutFill) {
    DesktopAds::Options o;
    // Every load fails at this rate. The interstitial is used here, so both kinds of load are
    // covered between this test and the one before.
    o.failureRate = 1;
    DesktopAds& d = Launch(o);
    std::optional<platform::LoadAdError> error;
    bool gotAd = false;
    d.LoadRewardedInterstitialAd("unit-2", {}, [&](auto a, const std::optional<platform::LoadAdError>& e) {
        gotAd = a != nullptr;
        error = e;
    });
    Seconds(1.3);
    EXPECT_FALSE(gotAd);
    // Also proves that the completion ran, because gotAd is false from the start and would pass on
    // silence.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3);
    EXPECT_FALSE(error->message.empty());
}

TEST_F(DesktopTest, TheSponsorScreenCountsDownThenTheRewardIsEarned) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    // An ad already on screen is no longer offered for showing.
    EXPECT_FALSE(ad->CanShowAd());
    EXPECT_EQ(TextOf(*scene, "SponsorTitle"), "SPONSOR");
    // Read with no frame in between: Show builds the screen at once, with the full five seconds on
    // the counter.
    EXPECT_EQ(TextOf(*scene, "SponsorCountdown"), "Reward in 5");
    Seconds(2.0);
    EXPECT_EQ(TextOf(*scene, "SponsorCountdown"), "Reward in 3");
    EXPECT_EQ(w.opened, 1);
    EXPECT_EQ(w.impressions, 1);
    EXPECT_EQ(w.rewards, 0);
    // 5.1 s in total. The reward falls due when the countdown ends, without waiting for the close.
    Seconds(3.1);
    EXPECT_EQ(w.rewards, 1);
    EXPECT_EQ(TextOf(*scene, "SponsorCloseButton"), "CLOSE");
    EXPECT_EQ(w.closed, 0) << "the screen stays until the player closes it";
    Press("SponsorCloseButton");
    Seconds(0.1);
    EXPECT_EQ(scene->Find("AdsSponsorScreen"), nullptr);
    EXPECT_EQ(w.closed, 1);
    // Closing afterwards reports the close but does not pay a second time.
    EXPECT_EQ(w.rewards, 1);
}

TEST_F(DesktopTest, ClosingTheSponsorEarlyEarnsNothing) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    // Three seconds are left on the countdown, yet the close button already works.
    Seconds(2.0);
    Press("SponsorCloseButton");
    // Runs well past the point where the countdown would have ended, so a reward that was only
    // delayed would be caught.
    Seconds(6);
    EXPECT_EQ(w.closed, 1);
    EXPECT_EQ(w.rewards, 0);
}

TEST_F(DesktopTest, TheSponsorScreenTakesPressesMeantForTheGame) {
    DesktopAds::Options o;
    o.failureRate = 0;
    DesktopAds& d = Launch(o);
    auto ad = LoadOne(d);
    ASSERT_TRUE(ad);
    // Also shows that a break can run without a reward callback.
    ad->Show(nullptr);
    Seconds(0.1);
    auto& input = scene->System<InputSystem>();
    // Chosen outside the panel, so it is the whole screen that blocks the press and not just its
    // buttons.
    input.PressAt({40, 900});  // a corner, away from the panel
    scene->Frame(1.0f / 60.0f);
    // The two queries differ: the press did happen, which AnyPress reports, but it was taken by
    // the sponsor screen, so PointerDown stays false for the game.
    EXPECT_TRUE(input.AnyPress());
    EXPECT_FALSE(input.PointerDown());
}

TEST_F(DesktopTest, AnAdShowsOnceAndADestroyedAdLeavesTheScreenQuietly) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    // The second show is answered with a failure event and does not disturb the break that is
    // running.
    ad->Show(w.OnReward());  // already on screen
    Seconds(0.1);
    EXPECT_EQ(w.failed, 1);
    ad->Destroy();
    // Longer than the whole countdown, to show that destroying the ad cancels the reward as well
    // as the close event.
    Seconds(6);
    EXPECT_EQ(scene->Find("AdsSponsorScreen"), nullptr);
    EXPECT_EQ(w.closed, 0);
    EXPECT_EQ(w.rewards, 0);
}

// A break on screen stays alive however the game lets go of it, as an SDK keeps it: the reward
// and the close still arrive.
TEST_F(DesktopTest, ABreakOnScreenOutlivesTheGamesReference) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    // Watches the lifetime without prolonging it, so that the last check can tell when the ad is
    // freed.
    std::weak_ptr<platform::RewardedAd> weak = ad;
    ad.reset();  // a newer load took its place in the game
    Seconds(5.2);
    EXPECT_EQ(w.rewards, 1);
    Press("SponsorCloseButton");
    Seconds(0.1);
    EXPECT_EQ(w.closed, 1);
    // Gives the service a few more frames to let go of the ad, which has to outlive the delivery
    // of its own close event.
    Seconds(0.1);
    EXPECT_TRUE(weak.expired()) << "freed once its close was told";
}

// The game behind the sponsor screen stands still; the sponsor's countdown and the answers of
// the ad services do not.
TEST_F(DesktopTest, TheGameClockStandsStillWhileTheSponsorShows) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    Seconds(0.1);
    // Taken with the break already up; from here the clock has to stay at exactly this value.
    const double gameTime = scene->time.timeSinceLevelLoad;
    std::shared_ptr<platform::RewardedAd> other;
    // Started behind the break, to show that loads run on their own time and not on the stopped
    // game clock.
    Desktop().LoadRewardedAd("unit-2", {}, [&](std::shared_ptr<platform::RewardedAd> a, const auto&) { other = a; });
    Seconds(3.0);
    // 3.1 s have gone and 1.9 s remain. The counter rounds up, so it reads 2.
    EXPECT_EQ(TextOf(*scene, "SponsorCountdown"), "Reward in 2");
    EXPECT_TRUE(other) << "a load still arrives";
    EXPECT_DOUBLE_EQ(scene->time.timeSinceLevelLoad, gameTime);
    Seconds(2.1);
    EXPECT_EQ(w.rewards, 1);
    Press("SponsorCloseButton");
    Seconds(1.0);
    // A full second passes after the close; the margin of 0.1 s leaves room for the frames in
    // which the game starts again.
    EXPECT_GT(scene->time.timeSinceLevelLoad, gameTime + 0.9) << "the game goes on once it closes";
}

// Counts the frames in which the back key reached the game.
class BackKeySpy : public ComponentOf<BackKeySpy> {
public:
    int seen = 0;

protected:
    // Adds one for each frame in which the key is reported as down. A screen that takes the key
    // keeps it out of this count.
    void Update() override { seen += scene().System<InputSystem>().BackKeyDown(); }
};

// The back key stops at a sponsor break and at the consent form: the shop or panel under them
// never sees it, and the screen stays up for its own buttons.
TEST_F(DesktopTest, TheBackKeyStopsAtTheSponsorScreenAndTheConsentForm) {
    Watch w;
    auto ad = ShowSponsor(w);
    ASSERT_TRUE(ad);
    auto& spy = scene->CreateObject("Spy").AddComponent<BackKeySpy>();
    // The key needs a frame to be handled, so both belong together.
    auto back = [&] {
        scene->System<InputSystem>().KeyDown("escape");
        scene->Frame(1.0f / 60.0f);
    };
    Seconds(0.1);
    back();
    EXPECT_EQ(spy.seen, 0);
    EXPECT_NE(scene->Find("AdsSponsorScreen"), nullptr);
    // Lets the countdown run out although the back key was pressed during it; the reward below
    // shows that the key did not cut the break short.
    Seconds(5.1);
    Press("SponsorCloseButton");
    Seconds(0.5);
    EXPECT_EQ(w.rewards, 1);

    // No completion is passed, which the form accepts. The fresh data folder holds no answer yet,
    // so the form is required.
    Desktop().LoadAndShowConsentFormIfRequired(nullptr);
    Seconds(1);
    ASSERT_NE(scene->Find("AdsConsentForm"), nullptr);
    back();
    EXPECT_EQ(spy.seen, 0);
    EXPECT_NE(scene->Find("AdsConsentForm"), nullptr);
    Press("ConsentAcceptButton");
    Seconds(0.1);
    // The same key press now counts, which shows that the spy works and that the zeros above came
    // from the two screens.
    back();
    EXPECT_EQ(spy.seen, 1) << "once the form is answered the key reaches the game again";
}

// While a load runs a small note says so; it takes no press and opens nothing by itself.
TEST_F(DesktopTest, ALoadShowsASmallNoteUntilItArrives) {
    DesktopAds::Options o;
    o.failureRate = 0;
    DesktopAds& d = Launch(o);
    std::shared_ptr<platform::RewardedAd> got;
    d.LoadRewardedAd("unit-1", {}, [&](std::shared_ptr<platform::RewardedAd> ad, const auto&) { got = ad; });
    Seconds(0.1);
    GameObject* note = scene->Find("AdsLoadingNote");
    // The note is up within six frames, well before the quickest load could have arrived.
    ASSERT_TRUE(note);
    EXPECT_EQ(TextOf(*scene, "LoadingText"), "Loading a sponsor break...");
    auto& input = scene->System<InputSystem>();
    // Aimed at the middle of the note, where a panel that takes presses would have to catch it.
    // Compare the sponsor screen, behind which PointerDown stays false.
    input.PressAt(scene->Find("LoadingPill")->GetComponent<RectTransform>()->CanvasRect().Center());
    scene->Frame(1.0f / 60.0f);
    EXPECT_TRUE(input.PointerDown()) << "a press on the note goes to the game";
    // Longer than any load, after which the note must have gone by itself.
    Seconds(1.3);
    ASSERT_TRUE(got);
    EXPECT_EQ(scene->Find("AdsLoadingNote"), nullptr);
    // An arriving ad is only handed over; showing it is left to whoever asked for it.
    EXPECT_EQ(scene->Find("AdsSponsorScreen"), nullptr) << "the player asks again";
}

// ------------------------------------------------------------------ consent form

struct AnswerCase {
    // personalized is the choice the next launch must read back, which is where the two answers
    // differ.
    const char* name;
    const char* button;
    bool personalized;
};

class ConsentAnswerTest : public DesktopTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConsentAnswerTest, TheAnswerIsKeptForTheNextLaunch) {
    DesktopAds& first = Launch();
    // The folder is new, so there is no answer to find.
    EXPECT_EQ(first.GetConsentStatus(), ConsentStatus::Required);
    bool done = false;
    std::optional<platform::FormError> error;
    first.LoadAndShowConsentFormIfRequired([&](const auto& e) {
        done = true;
        error = e;
    });
    // The form has no time limit, so a second passing must not complete it.
    Seconds(1);
    EXPECT_EQ(TextOf(*scene, "ConsentAcceptButton"), "ACCEPT");
    EXPECT_EQ(TextOf(*scene, "ConsentDeclineButton"), "DECLINE");
    EXPECT_FALSE(done) << "the form waits for the player";
    Press(GetParam().button);
    Seconds(0.1);
    EXPECT_TRUE(done);
    EXPECT_FALSE(error);
    EXPECT_EQ(scene->Find("AdsConsentForm"), nullptr);
    // Both buttons lead to the same status. Which of them was pressed is visible only in
    // personalizedAds.
    EXPECT_EQ(first.GetConsentStatus(), ConsentStatus::Obtained) << "declining is an answer too";
    EXPECT_TRUE(std::filesystem::exists(dir.File("consent.json")));
    // No temporary file is left lying beside the kept answer.
    EXPECT_FALSE(std::filesystem::exists(dir.File("consent.json.tmp")));

    // Ends the first service, so what the second one knows can come only from the file. The
    // reference first is no longer valid after this.
    DesktopAds& second = Launch();
    EXPECT_EQ(second.GetConsentStatus(), ConsentStatus::Obtained);
    EXPECT_EQ(second.personalizedAds(), GetParam().personalized);
    // Used again for the second launch, where the completion must run even though no form is
    // shown.
    done = false;
    second.LoadAndShowConsentFormIfRequired([&](const auto&) { done = true; });
    Seconds(0.1);
    EXPECT_TRUE(done);
    EXPECT_EQ(scene->Find("AdsConsentForm"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answer, ConsentAnswerTest,
                         ::testing::Values(AnswerCase{"Accept", "ConsentAcceptButton", true},
                                           AnswerCase{"Decline", "ConsentDeclineButton", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, AnUnreadableAnswerAsksAgainAndResetForgets) {
    { std::ofstream(dir.File("consent.json")) << "{ not json"; }
    // The braces above close the stream, so the broken text is on disk before the service reads
    // it.
    DesktopAds& d = Launch();
    // A file that cannot be read is treated like a missing one, with a warning, and does not stop
    // the launch.
    EXPECT_EQ(d.GetConsentStatus(), ConsentStatus::Required);
    EXPECT_FALSE(LogTexts(LogLevel::Warning).empty());

    // Brings up the same form on request, so its buttons go by the same names.
    d.ShowPrivacyOptionsForm(nullptr);
    Seconds(0.1);
    Press("ConsentAcceptButton");
    ASSERT_EQ(d.GetConsentStatus(), ConsentStatus::Obtained);
    d.Reset();
    EXPECT_EQ(d.GetConsentStatus(), ConsentStatus::Required);
    EXPECT_FALSE(std::filesystem::exists(dir.File("consent.json")));
    // The status in memory and the file were both cleared, and a new launch confirms that nothing
    // else remembered the answer.
    EXPECT_EQ(Launch().GetConsentStatus(), ConsentStatus::Required);
}

// Behind the frames the answer is kept by a worker; forgetting it waits for that write, so the
// removed answer cannot come back from under the removal.
TEST_F(DesktopTest, AnAnswerOnItsWayToTheDiskIsForgottenByAReset) {
    WriteWatch watch;
    DesktopAds& d = Launch();
    d.ShowPrivacyOptionsForm(nullptr);
    Seconds(0.1);
    // Held only now, so that the write stopped here is the one for the answer.
    watch.Hold();
    Press("ConsentDeclineButton");
    // Waits until the worker has really begun the write. Otherwise the reset could come first and
    // there would be nothing to wait for.
    watch.WaitForWrites(1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("consent.json"))) << "the press did not wait for the disk";
    {
        // Reset blocks this thread until the held write is through, so the release has to come
        // from another one. The short sleep lets Reset start waiting before the write goes on.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            watch.Release();
        });
        d.Reset();
        release.join();
    }
    // Lets any write still under way finish, so the checks below see the final state of the
    // folder.
    datafile::FileWriter::FinishAll();
    // The answer was written by the worker; the thread that runs the frames did no disk work for
    // it.
    EXPECT_EQ(watch.OnThisThread(dir.File("consent.json")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("consent.json")));
    EXPECT_EQ(Launch().GetConsentStatus(), ConsentStatus::Required);
}

// An answer that cannot be kept is said on the frame after the worker has tried.
TEST_F(DesktopTest, AnAnswerThatCannotBeKeptIsSaidAtTheNextFrame) {
    WriteWatch watch;
    const std::string blocked = dir.File("not-a-folder");
    // A plain file stands where the data folder should be, so nothing can be created beneath it.
    // The temporary stream closes at the end of this statement.
    std::ofstream(blocked) << "x";
    DesktopAds::Options o;
    o.dataDir = blocked;
    DesktopAds& d = Launch(o);
    d.ShowPrivacyOptionsForm(nullptr);
    Seconds(0.1);
    Press("ConsentAcceptButton");
    // After this the attempt has failed but has not been reported. Counting the warnings now shows
    // that the report comes from the next frame and not from the worker.
    background::WaitIdle();
    const auto before = LogTexts(LogLevel::Warning).size();
    // Rounds to exactly one frame.
    Seconds(1.0 / 60);
    const auto warnings = LogTexts(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), before + 1);
    // Only the beginning is compared, because the reason in the brackets depends on the system.
    EXPECT_EQ(warnings.back().rfind("The consent answer could not be kept (", 0), 0u) << warnings.back();
    EXPECT_EQ(d.GetConsentStatus(), ConsentStatus::Obtained) << "it holds for this launch";
}

// The end of a launch waits for an answer still on its way.
TEST_F(DesktopTest, AnAnswerOnItsWayIsKeptForTheNextLaunch) {
    WriteWatch watch;
    DesktopAds& d = Launch();
    d.ShowPrivacyOptionsForm(nullptr);
    Seconds(0.1);
    watch.Hold();
    Press("ConsentAcceptButton");
    watch.WaitForWrites(1);
    // As in the reset test, the release must come from another thread, since ending the launch
    // blocks this one until the write is done.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.Release();
    });
    // Destroys the service, so d must not be used after this line. Had it not waited, the next
    // launch could read the folder before the answer was there.
    platform::SetAds(nullptr);  // this launch ends
    release.join();
    DesktopAds& next = Launch();
    EXPECT_EQ(next.GetConsentStatus(), ConsentStatus::Obtained);
    EXPECT_TRUE(next.personalizedAds());
}

TEST_F(DesktopTest, WithoutADataFolderTheAnswerLastsForTheLaunchOnly) {
    // The application's folder is emptied as well, so the service has no other place to fall back
    // on for its file.
    Application::SetDataDir("");
    DesktopAds::Options o;
    o.dataDir = "";
    // Follows the steps of Launch by hand, because Launch would put the test folder in place of
    // the empty one.
    scene = std::make_unique<Scene>();
    scene->System<InputSystem>();
    platform::InstallAds(*scene);
    auto d = std::make_unique<DesktopAds>(o);
    EXPECT_TRUE(d->consentFile().empty());
    DesktopAds& ref = *d;
    platform::SetAds(std::move(d));
    ref.LoadAndShowConsentFormIfRequired(nullptr);
    // Needs no wait: the form is on screen as soon as it has been asked for.
    Press("ConsentDeclineButton");
    EXPECT_EQ(ref.GetConsentStatus(), ConsentStatus::Obtained);
    // The answer counts for this launch, and the test folder shows that nothing of it was written
    // there.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ------------------------------------------------------------------ the whole game on the desktop

// Two launches of the real game on one data folder: the first asks, the second remembers.
TEST(DesktopGame, ConsentIsAskedOnceAndAdsStartFromTheKeptAnswer) {
    TempDir dir;
    for (int launch = 1; launch <= 2; ++launch) {
        // Names the launch in each failure message, as both rounds share the same checks.
        SCOPED_TRACE("launch " + std::to_string(launch));
        // Started anew for each round, so that the line counts and positions below belong to one
        // launch.
        Log::StartCapture();
        {
            // A fresh desktop service, made once the game has set its data folder.
            Harness h(Harness::Setup{dir.path(), 1, [] {
                                         // Static controller state would otherwise carry over from
                                         // the first round, and the second would not be a true
                                         // launch.
                                         game::QorAdsController::ResetForNewLaunch();
                                         platform::SetAds(std::make_unique<DesktopAds>());
                                     }});
            platform::InstallAds(h.scene());
            // The scene may have brought its own controller; a second one would only remove itself
            // again.
            if (!game::QorAdsController::instance)
                h.scene().CreateObject("AdsController").AddComponent<game::QorAdsController>();
            h.Advance(1.0);
            if (launch == 1) {
                // The first launch has no kept answer, so a second of play must pass without a
                // start of the SDK.
                EXPECT_EQ(CountLines("Google Mobile Ads Initializing."), 0);
                ASSERT_TRUE(h.Click("ConsentAcceptButton"));
                h.Advance(0.2);
                EXPECT_LT(LineIndex("Google Mobile Ads consent updated: Obtained"),
                          LineIndex("Google Mobile Ads Initializing."));
            } else {
                // The kept answer reverses the order: the SDK starts before consent is gathered
                // again, and no form appears.
                EXPECT_EQ(h.Find("AdsConsentForm"), nullptr);
                EXPECT_LT(LineIndex("Google Mobile Ads Initializing."),
                          LineIndex("Google Mobile Ads gathering consent."));
            }
            // The four fixed mediation values, set once per launch whichever way consent was
            // found.
            EXPECT_EQ(platform::CurrentAds().Mediation().calls().size(), 4u);
            // The values are passed on without being written to the log.
            for (const LogLine& l : Log::Captured()) EXPECT_EQ(l.text.find("gdpr"), std::string::npos) << l.text;
            EXPECT_EQ(CountLines("Google Mobile Ads Initializing."), 1);
        }
        Log::StopCapture();
    }
    // A plain TEST has no fixture to clean up after it, so the global service and the controller's
    // state are cleared here, once both games are gone.
    platform::SetAds(nullptr);
    game::QorAdsController::ResetForNewLaunch();
}

// The real game on a sponsor that always fills, on a first launch that keeps nothing.
Harness::Setup FirstDesktopLaunch() {
    // Returns a setup whose last part runs while the harness starts the game, so the service is in
    // place before the controller looks for it.
    return Harness::Setup{"", 1, [] {
                              game::QorAdsController::ResetForNewLaunch();
                              DesktopAds::Options o;
                              o.failureRate = 0;
                              o.dataDir = "";
                              // Must come before the service is made on the next line; with both
                              // folders empty, the answer is kept for this launch only.
                              Application::SetDataDir("");
                              platform::SetAds(std::make_unique<DesktopAds>(o));
                          }};
}

// Answers the consent form and waits for the start-up and the first load.
void AcceptAndLoad(Harness& h) {
    // A void function, as ASSERT requires. A failure here ends only this helper, so callers wrap
    // it in ASSERT_NO_FATAL_FAILURE to stop as well.
    platform::InstallAds(h.scene());
    if (!game::QorAdsController::instance)
        h.scene().CreateObject("AdsController").AddComponent<game::QorAdsController>();
    h.Advance(0.5);
    ASSERT_TRUE(h.Click("ConsentAcceptButton"));
    // Covers the SDK's start and one whole load, which takes at most about 1.25 s.
    h.Advance(2.0);
    ASSERT_TRUE(game::QorAdsController::instance->rewardedAd);
}

// A rewarded video in the real game on the desktop: the break, then 200 coins.
TEST(DesktopGame, WatchingTheSponsorBreakPaysTheCoins) {
    {
        // Lives in a scope of its own, so that the game is gone before the service is taken away
        // at the end.
        Harness h(FirstDesktopLaunch());
        ASSERT_NO_FATAL_FAILURE(AcceptAndLoad(h));
        // Only the difference matters, so the test does not depend on the coins a new player
        // starts with.
        const int before = game::EncryptedPlayerPrefs::GetInt("Coins");
        // Selects which reward the game hands out when the break is earned; with 1 it is the 200
        // coins checked below.
        game::Modules::typeReward = 1;
        game::QorAdsController::instance->ShowRewardedAd();
        // Just over the five-second countdown. The coins are there while the screen is still open.
        h.Advance(5.2);
        EXPECT_EQ(game::EncryptedPlayerPrefs::GetInt("Coins") - before, 200);
        ASSERT_TRUE(h.Click("SponsorCloseButton"));
        h.Advance(2.0);
        // Checked again after the close, so that the reward is not paid once for the countdown and
        // once more for the closing.
        EXPECT_EQ(game::EncryptedPlayerPrefs::GetInt("Coins") - before, 200);
        EXPECT_TRUE(game::QorAdsController::instance->rewardedAd) << "the next break is loaded after the close";
    }
    platform::SetAds(nullptr);
    game::QorAdsController::ResetForNewLaunch();
}

// A speed boost taken during an attempt: the level timer and the attempt wait behind the
// sponsor screen, and the boost counts its two minutes from the close.
TEST(DesktopGame, TheAttemptWaitsBehindTheSponsorScreen) {
    {
        Harness h(FirstDesktopLaunch());
        ASSERT_NO_FATAL_FAILURE(AcceptAndLoad(h));
        h.Tap();  // the attempt starts
        h.Advance(1.0);
        auto& timer = *h.gm().barTimer->GetComponent<game::TimerController>();
        auto& boost = *h.gm().barXSpeed->GetComponent<game::XSpeedController>();
        ASSERT_TRUE(timer.running());
        // Asks for the boost, which in this setup brings up the sponsor screen straight away
        // because a break is already loaded.
        ASSERT_TRUE(h.Click("Canvas/HUD/BoostBar"));
        h.Frames(2);
        // Read with the break on screen, and compared after the whole countdown has run in front
        // of the game.
        const float left = timer.timeRun();
        h.Advance(5.3);
        EXPECT_FLOAT_EQ(timer.timeRun(), left) << "no time lost behind the break";
        EXPECT_TRUE(boost.startRun()) << "the boost is earned";
        // The boost is granted when the countdown ends but still has its full time, so none of it
        // is used up behind the screen.
        EXPECT_FLOAT_EQ(boost.runProcess(), boost.timeShow);
        // Taken just before the tap, to tell a throw made behind the break from those made earlier
        // in the attempt.
        const int throws = game::PlayStats::Get().throws;
        h.Tap();  // the space bar behind the break
        h.Frames(2);
        EXPECT_EQ(game::PlayStats::Get().throws, throws) << "no throw behind the break";
        ASSERT_TRUE(h.Click("SponsorCloseButton"));
        h.Advance(1.0);
        // One second after the close exactly one second is missing, from the timer as from the
        // boost. The tolerance allows for the few frames around the click.
        EXPECT_NEAR(timer.timeRun(), left - 1.0f, 0.05f) << "the attempt goes on once it closes";
        EXPECT_NEAR(boost.runProcess(), boost.timeShow - 1.0f, 0.05f);
    }
    platform::SetAds(nullptr);
    game::QorAdsController::ResetForNewLaunch();
}

}  // namespace
}  // namespace zest::test
