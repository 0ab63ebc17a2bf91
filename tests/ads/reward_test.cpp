// Rewards in the real play scene: what the player gets depends only on the reward kind set
// when the reward arrives, and nothing is paid for a video left early or not ready.
#include "ads/qor_ads_controller.h"
#include "engine/render/graphic.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/ads/ads_fixture.h"
#include "tests/support/harness.h"

namespace zest::test {
namespace {

using game::Modules;
using game::QorAdsController;
using platform::FakeAds;

int Coins() { return game::EncryptedPlayerPrefs::GetInt("Coins"); }

// The play scene with the controller on the fake (whether or not the scene builds its own).
class RewardTest : public ::testing::Test {
protected:
    RewardTest() {
        platform::InstallAds(h.scene());
        if (!QorAdsController::instance) h.scene().CreateObject("AdsController").AddComponent<QorAdsController>();
        fake().reward = {"gems", 999};  // what the network says it pays makes no difference
    }
    FakeAds& fake() { return *launch_.fake; }
    QorAdsController& ads() { return *QorAdsController::instance; }
    // Lets the start-up run and the first rewarded ad arrive.
    void Ready() {
        h.Frames(4);
        ASSERT_TRUE(ads().rewardedAd) << "no rewarded ad was loaded";
    }

    FakeAdsLaunch launch_;
    // The fake goes in once the game is set up and before the scene is built, so a controller
    // built with the scene meets it at start.
    Harness h{Harness::Setup{"", 1, [this] { launch_.Reinstall(); }}};
};

struct KindCase {
    const char* name;
    int kindAtShow;
    int kindAtReward;
    int coins;
};

class RewardKindTest : public RewardTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RewardKindTest, PaysTheKindSetWhenTheRewardArrives) {
    Ready();
    const int before = Coins();
    fake().showDelay = 0.5f;
    Modules::typeReward = GetParam().kindAtShow;
    ads().ShowRewardedAd();
    Modules::typeReward = GetParam().kindAtReward;
    h.Advance(0.6);
    EXPECT_EQ(Coins() - before, GetParam().coins);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RewardKindTest,
                         ::testing::Values(KindCase{"Coins", 1, 1, 200}, KindCase{"ChangedToCoins", 2, 1, 200},
                                           KindCase{"ChangedAwayFromCoins", 1, 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RewardTest, LeavingEarlyPaysNothingKeepsTheKindAndLoadsTheNextAd) {
    Ready();
    const int before = Coins();
    fake().showOutcome = FakeAds::ShowOutcome::ClosedEarly;
    Modules::typeReward = 1;
    ads().ShowRewardedAd();
    h.Frames(3);
    EXPECT_EQ(Coins(), before);
    EXPECT_EQ(Modules::typeReward, 1);
    EXPECT_TRUE(Log::Contains("Rewarded ad full screen content closed.", LogLevel::Info));
    EXPECT_EQ(fake().rewardedLoads.size(), 2u);
}

TEST_F(RewardTest, AFailedShowPaysNothing) {
    Ready();
    const int before = Coins();
    fake().showOutcome = FakeAds::ShowOutcome::Failed;
    Modules::typeReward = 1;
    ads().ShowRewardedAd();
    h.Frames(3);
    EXPECT_EQ(Coins(), before);
}

TEST_F(RewardTest, NothingReadyPaysNothing) {
    fake().load.result = FakeAds::LoadScript::Result::NoFill;
    h.Frames(4);
    const int before = Coins();
    Modules::typeReward = 1;
    ads().ShowRewardedAd();
    h.Frames(3);
    EXPECT_EQ(Coins(), before);
    EXPECT_TRUE(Log::Contains("Reward based video ad is not ready yet", LogLevel::Info));
}

TEST_F(RewardTest, EachWatchedVideoPaysOnce) {
    Ready();
    const int before = Coins();
    Modules::typeReward = 1;
    ads().ShowRewardedAd();
    h.Frames(3);  // reward, close, next ad loaded
    ads().ShowRewardedAd();
    h.Frames(3);
    EXPECT_EQ(Coins() - before, 400);
}

// The video continue asks for a continue (kind 0), whatever kind was asked for before.
TEST_F(RewardTest, TheVideoContinueAsksForAContinue) {
    Ready();
    h.Tap();
    h.Frames(2);
    Modules::typeReward = 1;
    auto* lives = h.gm().lifeControl->GetComponent<game::LifeController>();
    lives->ReductLife(5);
    game::KnifeScript::Current(h.scene())->HandleOver(false, 1);
    h.Advance(0.6);
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
    const int before = Coins();
    ASSERT_TRUE(h.Click("Canvas/Panels/GameOver/VideoContinue"));
    h.Frames(3);
    EXPECT_EQ(Modules::typeReward, 0);
    EXPECT_EQ(fake().rewardedAds.at(0)->shows, 1);
    EXPECT_EQ(Coins(), before) << "a continue, not coins";
    EXPECT_EQ(Modules::countTimeAdAllow, 1);
    EXPECT_TRUE(game::KnifeScript::Current(h.scene())->gameObject().GetComponent<SpriteRenderer>()->enabled());
    Modules::countTimeAdAllow = 0;
}

// Two loads overlap: a break closes and loads one, the player presses WATCH while nothing is
// ready and starts another. The second arrives while the first is on screen and takes its
// place in the game; the break on screen still pays and closes.
TEST_F(RewardTest, OverlappingLoadsStillPayTheBreakOnScreen) {
    Ready();
    const int before = Coins();
    FakeAds::LoadScript slow, slower;
    slow.delay = 2;
    slower.delay = 4;
    fake().nextLoads = {slow, slower};
    ASSERT_TRUE(h.Click("Canvas/HUD/MoreCoins"));
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/VideoCoins/Watch"));
    h.Frames(3);  // the break, its reward, its close and the next load
    ASSERT_EQ(Coins() - before, 200);
    ASSERT_TRUE(h.Click("Canvas/HUD/MoreCoins"));
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/VideoCoins/Watch"));  // nothing ready: a second load
    h.Frames(1);
    ASSERT_EQ(fake().rewardedLoads.size(), 3u);
    h.Advance(2.1);  // the first of the two arrives
    ASSERT_TRUE(ads().rewardedAd);
    fake().showDelay = 3;  // the break lasts past the second arrival
    ASSERT_TRUE(h.Click("Canvas/Panels/VideoCoins/Watch"));
    h.Advance(2.0);
    ASSERT_EQ(ads().rewardedAd, fake().rewardedAds.at(2)->ad.lock()) << "the second load took its place";
    h.Advance(1.5);
    EXPECT_EQ(Coins() - before, 400) << "both breaks paid";
    EXPECT_EQ(fake().rewardedAds.at(1)->shows, 1);
    EXPECT_TRUE(fake().rewardedAds.at(1)->freed()) << "let go once its close was told";
    EXPECT_EQ(fake().rewardedLoads.size(), 4u) << "its close loaded the next";
}

}  // namespace
}  // namespace zest::test
