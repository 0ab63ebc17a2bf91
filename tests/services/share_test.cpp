// The social SDK's start with the scene, and the share offer on the title screen: the store
// link goes out, and only the first share that ends without an error and without a post pays
// 50 coins; the offer is gone from then on, on this launch and the next.
#include "engine/ui/ui.h"
#include "play/coins.h"
#include "state/modules.h"
#include "state/settings.h"
#include "tests/services/services_fixture.h"

namespace zest::test {
namespace {

using game::EncryptedPlayerPrefs;
using game::Modules;
using platform::FakeSocial;
using platform::ShareResult;

// A bare name rather than a path; it serves both the lookup in ShareButtonShown and the click in
// PressOn.
constexpr const char* kShareButton = "ShareButton";

int Coins() { return EncryptedPlayerPrefs::GetInt("Coins"); }

// Reads what the player sees, not the stored balance, so a reward that is stored but not shown is
// noticed. It needs a scene with a coin counter whose first child carries the Text.
std::string CoinText(Harness& h) {
    auto* counter = h.scene().FindObjectOfType<game::CoinScript>();
    return counter->gameObject().GetChild(0)->GetComponent<Text>()->text;
}

// A button that cannot be found counts as not shown, so false does not tell a missing button from
// an inactive one.
bool ShareButtonShown(Harness& h) {
    GameObject* b = h.Find(kShareButton);
    return b && b->activeSelf();
}

// ---------------------------------------------------------------- SDK start

TEST(SocialStart, AtCreationStartsTheSdkAndLogsHowItWent) {
    struct Case {
        const char* name;
        bool succeeds;
        const char* line;
    } cases[] = {{"succeeds", true, "FB.Init Successful"}, {"fails", false, "ERR: FB.Init failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesLaunch launch([&](auto& f) {
            f.social->initSucceeds = c.succeeds;
            // The delay keeps the answer out of the creation step: right after construction only
            // the call has been logged, and the 0.5 s advanced below take the start-up past its
            // 0.3 s.
            f.social->initDelay = 0.3f;
        });
        EXPECT_EQ(launch.social().initCalls, 1) << "started in the creation step, before the first frame";
        EXPECT_TRUE(Logged("FB.Init called", LogLevel::Info));
        EXPECT_EQ(CountLogged(c.line), 0) << "nothing waits for the start-up";
        launch.h().Advance(0.5);
        EXPECT_EQ(CountLogged(c.line), 1);
        // A failed start is expected at information level too, in spite of its "ERR:" text.
        EXPECT_TRUE(Logged(c.line, LogLevel::Info));
        // LogIndex gives -1 for an absent line, which would also compare as smaller. The checks
        // above that both lines exist are what make this one a test of order.
        EXPECT_LT(LogIndex("FB.Init called"), LogIndex(c.line));
    }
}

TEST(SocialStart, AnSdkAlreadyStartedIsLeftAlone) {
    // This has to be set in the prepare function, because the scene starts the SDK while it is
    // being created.
    ServicesLaunch launch([](auto& f) { f.social->initialized = true; });
    launch.h().Frames(5);
    EXPECT_EQ(launch.social().initCalls, 0);
    EXPECT_FALSE(Logged("FB.Init called", LogLevel::Info));
}

TEST(SocialStart, AFailedStartStillLetsThePlayerShare) {
    ServicesLaunch launch([](auto& f) {
        f.social->initSucceeds = false;
        f.social->shareResult = FakeSocial::Shared();
    });
    launch.h().Frames(3);
    const int before = Coins();
    PressOn(launch.h(), kShareButton);
    EXPECT_EQ(launch.social().shares.size(), 1u);
    EXPECT_EQ(Coins(), before + 50);
}

// ---------------------------------------------------------------- the share

TEST(Share, TheButtonSharesTheStoreLinkWithTitleDescriptionAndPicture) {
    ServicesLaunch launch([](auto& f) { f.social->shareResult = FakeSocial::Cancelled(); });
    launch.h().Frames(3);
    PressOn(launch.h(), kShareButton);
    ASSERT_EQ(launch.social().shares.size(), 1u);
    const FakeSocial::Share& s = launch.social().shares[0];
    const game::Settings& settings = game::Settings::Current();
    EXPECT_EQ(s.link, settings.storeListingPrefix + settings.packageId);
    EXPECT_EQ(s.link, Modules::linkStoreNow);
    EXPECT_EQ(s.title, "Zestorama");
    EXPECT_EQ(s.description, settings.shareDescription);
    // Both bounds are strict, so a description of 61 to 99 bytes passes.
    EXPECT_GT(s.description.size(), 60u);
    EXPECT_LT(s.description.size(), 100u);
    EXPECT_EQ(s.photoUrl, Modules::linkIconGame);
    EXPECT_EQ(s.photoUrl, settings.sharePictureUrl);
}

// The payment also decides the other expectations: 50 goes with a stored reward flag of 1 and a
// hidden button, 0 with a flag of 0 and a button that stays.
struct ShareCase {
    const char* name;
    ShareResult result;
    std::string line;  // logged as information; none for a plain success
    int paid;
};

class ShareOutcome : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareOutcome, PaysOnlyAPlainSuccess) {
    const ShareCase& c = GetParam();
    ServicesLaunch launch([&](auto& f) {
        // Stored before the scene is built, so the balance and its counter start from a known 30.
        // A plain success must then show 80 and every other result 30.
        EncryptedPlayerPrefs::SetInt("Coins", 30);
        f.social->shareResult = c.result;
        f.social->shareDelay = 0.5f;
    });
    launch.h().Frames(3);
    PressOn(launch.h(), kShareButton);
    EXPECT_EQ(Coins(), 30) << "nothing before the share ends";
    launch.h().Advance(0.6);
    // A plain success has no line of its own, and searching for an empty text would say nothing
    // about it, so the lookup is skipped.
    if (!c.line.empty()) {
        EXPECT_TRUE(Logged(c.line, LogLevel::Info)) << c.line;
    }
    const auto& lines = Log::Captured();
    // Calling rfind with position 0 tests for a prefix. The error line must appear exactly when
    // the row expects one, so a post or a plain success that logged an error would fail here even
    // though its own line was found.
    const bool errorLine = std::any_of(lines.begin(), lines.end(),
                                       [](const LogLine& l) { return l.text.rfind("ShareLink Error: ", 0) == 0; });
    EXPECT_EQ(errorLine, c.line.rfind("ShareLink Error: ", 0) == 0);
    EXPECT_EQ(Coins(), 30 + c.paid);
    EXPECT_EQ(CoinText(launch.h()), std::to_string(30 + c.paid)) << "the counter shows the balance";
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("FBShareReward"), c.paid ? 1 : 0);
    EXPECT_EQ(ShareButtonShown(launch.h()), c.paid == 0);
}

// The first row shows that a cancelled share without any text still logs the bare prefix. The
// fourth carries both an error text and a post identifier, and the error has to win. A post
// identifier alone is logged as it is and pays nothing.
INSTANTIATE_TEST_SUITE_P(
    Results, ShareOutcome,
    ::testing::Values(
        ShareCase{"CancelledWithoutText", FakeSocial::Cancelled(), "ShareLink Error: ", 0},
        ShareCase{"CancelledWithText", FakeSocial::Cancelled("closed"), "ShareLink Error: closed", 0},
        ShareCase{"ErrorText", FakeSocial::Failed("Network unreachable"), "ShareLink Error: Network unreachable", 0},
        ShareCase{"ErrorBeatsPost", ShareResult{false, "quota", "post-9", ""}, "ShareLink Error: quota", 0},
        ShareCase{"PostIdentifier", FakeSocial::Posted("1234567890_42"), "1234567890_42", 0},
        ShareCase{"PlainSuccess", FakeSocial::Shared(), "", 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Share, APostFirstPaysNothingAndTheNextPlainSuccessPaysOnce) {
    ServicesLaunch launch([](auto& f) {
        // The queue is used up in order, one result for each share: the post and the cancellation
        // leave the balance alone, the third share adds 50, and the fourth, a success as well,
        // adds nothing because the reward is already stored.
        f.social->nextShares = {FakeSocial::Posted("p-1"), FakeSocial::Cancelled(), FakeSocial::Shared(),
                                FakeSocial::Shared()};
    });
    launch.h().Frames(3);
    const int before = Coins();
    PressOn(launch.h(), kShareButton);
    EXPECT_EQ(Coins(), before);
    EXPECT_TRUE(ShareButtonShown(launch.h())) << "a post leaves the offer up";
    PressOn(launch.h(), kShareButton);
    EXPECT_EQ(Coins(), before);
    PressOn(launch.h(), kShareButton);
    EXPECT_EQ(Coins(), before + 50);
    EXPECT_FALSE(ShareButtonShown(launch.h()));
    // Another share from elsewhere, after the reward: nothing more.
    Modules::ClickShareFB();
    launch.h().Frames(2);
    EXPECT_EQ(launch.social().shares.size(), 4u);
    EXPECT_EQ(Coins(), before + 50);
}

// Both shares go out before either has ended, so a test of the reward flag made only at the click
// would let both pay. The flag has to be looked at when each share ends: the first finds 0 and
// pays, the second finds 1.
TEST(Share, TwoSharesEndingTogetherPayOnce) {
    ServicesLaunch launch([](auto& f) {
        f.social->shareResult = FakeSocial::Shared();
        f.social->shareDelay = 0.3f;
    });
    launch.h().Frames(3);
    const int before = Coins();
    Modules::ClickShareFB();
    Modules::ClickShareFB();
    launch.h().Advance(0.5);
    EXPECT_EQ(Coins(), before + 50);
}

TEST(Share, ThePaidOfferIsGoneFromTheNextLaunchOn) {
    TempDir dir;
    int paidBalance = 0;
    {
        ServicesLaunch launch([](auto& f) { f.social->shareResult = FakeSocial::Shared(); }, dir.path());
        launch.h().Frames(3);
        EXPECT_TRUE(ShareButtonShown(launch.h()));
        PressOn(launch.h(), kShareButton);
        // Kept outside the block so that the second launch can be compared with the balance the
        // first one ended on.
        paidBalance = Coins();
    }
    {
        ServicesLaunch launch({}, dir.path());
        launch.h().Frames(1);
        EXPECT_FALSE(ShareButtonShown(launch.h())) << "hidden by the scene's start";
        // The title's row closes up around the middle of the screen.
        auto centreX = [&](const char* name) {
            return launch.h().Find(name)->GetComponent<RectTransform>()->CanvasRect().Center().x;
        };
        // Two centres that add up to 540 lie evenly on either side of x = 270, for instance 200
        // and 340. The sum alone would also accept swapped buttons or two on the same spot, which
        // the comparison below rules out for the upper pair.
        EXPECT_NEAR(centreX("ShopButton") + centreX("RankButton"), 540, 0.5);
        EXPECT_NEAR(centreX("SettingsButton") + centreX("WorldRankButton"), 540, 0.5);
        EXPECT_LT(centreX("ShopButton"), centreX("RankButton"));
        EXPECT_EQ(Coins(), paidBalance);
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("FBShareReward"), 1);
    }
}

// The counterpart of the paid case: a post stores no reward, so the scene's start must leave the
// button up when it reads the same directory again.
TEST(Share, AnUnpaidOfferIsShownOnTheNextLaunch) {
    TempDir dir;
    {
        ServicesLaunch launch([](auto& f) { f.social->shareResult = FakeSocial::Posted("p-2"); }, dir.path());
        launch.h().Frames(3);
        PressOn(launch.h(), kShareButton);
    }
    ServicesLaunch launch({}, dir.path());
    launch.h().Frames(1);
    EXPECT_TRUE(ShareButtonShown(launch.h()));
}

}  // namespace
}  // namespace zest::test
