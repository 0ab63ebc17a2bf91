/*
 * Checks how coins are banked at the counter, offered against knife prices and answered with a
 * pulse. Most cases skip the coin's flight: CoinArrives creates a coin and calls the counter's
 * trigger directly, so the balance can be read at once, and frames are stepped for removal and
 * animation. The balance lives in the encrypted preferences, and cases that need a starting one
 * set it in the Harness callback. The knife on offer is read back from the shared Modules state.
 */
#include "play/coins.h"

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "engine/ui/ui.h"
#include "flow/button_manager.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

CoinScript& Counter(Harness& h) { return *h.scene().FindObjectOfType<CoinScript>(); }
// The label is expected to be the counter's first child.
std::string CounterText(Harness& h) { return Counter(h).gameObject().GetChild(0)->GetComponent<Text>()->text; }

// A coin of the drink's kind at the counter: what a finished flight brings.
void CoinArrives(Harness& h) {
    auto* drink = h.scene().Find("Drink", true)->GetComponent<RandomDrinkSprite>();
    GameObject& coin = h.scene().Instantiate(*drink->Coin, Counter(h).gameObject().Position(), 0.f);
    Counter(h).EngineTrigger(coin);
}

}  // namespace

TEST(Coins, EachCoinThatReachesTheCounterIsBankedOnce) {
    Harness h;
    h.Frames(2);
    EXPECT_EQ(CounterText(h), "0");
    for (int i = 0; i < 3; ++i) CoinArrives(h);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), 3);
    EXPECT_EQ(CounterText(h), "3");
    GameObject& other = h.scene().CreateObject("not a coin");
    Counter(h).EngineTrigger(other);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), 3) << "only objects tagged Coin count";
    h.Frames(2);
    EXPECT_EQ(h.scene().FindWithTag("Coin"), nullptr) << "banked coins are removed";
}

// The balance starts at 119 and one coin makes it 120. Knife 1 would be affordable but is owned,
// so knife 2 is offered at exactly its price.
TEST(Coins, OfferTheFirstUnownedAffordableKnifeInGridOrder) {
    Harness h({"", 1, [] {
                   EncryptedPlayerPrefs::SetInt("Coins", 119);
                   EncryptedPlayerPrefs::SetInt("Knife1", 1);  // knife 1 (60) is owned already
               }});
    h.Frames(2);
    GameObject& box = *Counter(h).boxBuyKnife;
    EXPECT_FALSE(box.activeSelf());
    CoinArrives(h);  // 120: knife 2 costs 120
    EXPECT_TRUE(box.activeSelf());
    EXPECT_EQ(Modules::knifeName, "2");
    EXPECT_EQ(Modules::knifeCost, 120);
    GameObject* shown = box.GetChild(2)->GetChild(0);
    EXPECT_EQ(shown->GetComponent<Image>()->sprite->name(), "knife_2");
    // The shown knife has no spinning script, so it can keep its tilt.
    EXPECT_EQ(shown->GetComponent<RotateWeapon>(), nullptr);
    EXPECT_FLOAT_EQ(shown->localEuler.z, 47) << "tilted as its cell";
}

TEST(Coins, NoOfferWhenNothingIsAffordable) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 10); }});
    h.Frames(2);
    // This makes 11 coins, still under the 60 that knife 1 costs.
    CoinArrives(h);
    EXPECT_FALSE(Counter(h).boxBuyKnife->activeSelf());
    EXPECT_EQ(Modules::knifeName, "0");
}

TEST(Coins, TestBalanceAtCreation) {
    for (int first : {0, 500}) {
        Prefs::OpenInMemory();
        EncryptedPlayerPrefs::SetInt("Coins", 42);
        Scene scene;
        GameObject& tester = scene.CreateObject("tester");
        // Kept inactive until `firstCoin` is set, so that the creation step sees the value. A zero
        // leaves the stored 42 alone.
        tester.SetActive(false);
        tester.AddComponent<TestCoin>().firstCoin = first;
        tester.SetActive(true);  // its creation step runs now
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), first > 0 ? first : 42) << first;
    }
}

// The counter plays its collect pulse once for each coin it banks, and not for anything else.
TEST(Coins, TheCounterPulsesOncePerBankedCoin) {
    Harness h;
    h.Frames(2);
    auto& pulse = *Counter(h).gameObject().GetComponent<Animator>();
    GameObject& other = h.scene().CreateObject("not a coin");
    Counter(h).EngineTrigger(other);
    EXPECT_FALSE(pulse.GetBool("CoinCollected"));
    for (int i = 0; i < 3; ++i) {
        CoinArrives(h);
        EXPECT_TRUE(pulse.GetBool("CoinCollected")) << "coin " << i;
        h.Frames(1);
        EXPECT_FALSE(pulse.GetBool("CoinCollected")) << "taken once";
        EXPECT_TRUE(pulse.IsInState("Collect"));
        // Six frames pass between coins, so a low time here shows a restart rather than the
        // earlier pulse playing on.
        EXPECT_LT(pulse.normalizedTime(), 0.2f) << "coin " << i << ": the pulse starts again";
        h.Frames(5);
    }
}
