#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "flow/button_manager.h"
#include "play/knife.h"
#include "play/motion.h"
#include "scene/content.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

constexpr const char* kGrid = "Canvas/KnifeMenu/Panel/Scroll/Grid";
GameObject* Cell(Harness& h, int n) { return h.Find(std::string(kGrid) + "/" + std::to_string(n)); }
int Coins() { return EncryptedPlayerPrefs::GetInt("Coins"); }
std::string Message(Harness& h) { return h.Find("Canvas/KnifeMenu/Panel/Message")->GetComponent<Text>()->text; }
GameObject* Preview(Harness& h) { return h.Find("Canvas/KnifeMenu/Preview"); }
Color PictureColour(Harness& h, int n) { return Cell(h, n)->GetChild(0)->GetComponent<Image>()->color; }

void OpenShop(Harness& h) {
    h.Frames(2);
    ASSERT_TRUE(h.Click("Canvas/Title/Buttons/ShopButton"));
    h.Frames(2);
    ASSERT_TRUE(h.Find("Canvas/KnifeMenu")->activeSelf());
}

void Touch(Harness& h, int n) {
    ASSERT_TRUE(h.Click(std::string(kGrid) + "/" + std::to_string(n)));
    h.Frames(1);
}

int Cost(int n) { return content::kKnives[size_t(n)].cost; }

}  // namespace

TEST(Shop, FreshInstallOwnsAndSelectsKnifeZero) {
    Harness h;
    OpenShop(h);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife0"), 1);
    EXPECT_TRUE(Cell(h, 0)->GetComponent<Outline>()->enabled());
    EXPECT_EQ(PictureColour(h, 0), Color(1, 1, 1, 1));
    EXPECT_FALSE(Cell(h, 0)->GetChild(1)->activeSelf()) << "owned: no price tag";
    for (int n = 1; n < int(content::kKnives.size()); ++n) {
        EXPECT_EQ(PictureColour(h, n), Color(0, 0, 0, 1)) << "a black silhouette for " << n;
        EXPECT_TRUE(Cell(h, n)->GetChild(1)->activeSelf());
        EXPECT_EQ(Cell(h, n)->GetChild(1)->GetComponent<Text>()->text, std::to_string(Cost(n)));
        EXPECT_FALSE(Cell(h, n)->GetComponent<Outline>()->enabled());
    }
}

TEST(Shop, SelectingAnOwnedKnifeCostsNothing) {
    Harness h({"", 1, [] {
                   EncryptedPlayerPrefs::SetInt("Coins", 77);
                   EncryptedPlayerPrefs::SetInt("Knife2", 1);
               }});
    OpenShop(h);
    Touch(h, 2);
    EXPECT_EQ(Coins(), 77);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 2);
    EXPECT_TRUE(Cell(h, 2)->GetComponent<Outline>()->enabled());
    EXPECT_FALSE(Cell(h, 0)->GetComponent<Outline>()->enabled());
    EXPECT_EQ(Message(h), "SELECTED");
    EXPECT_EQ(KnifeScript::Current(h.scene())->gameObject().GetComponent<SpriteRenderer>()->sprite->name(), "knife_2")
        << "the knife in play changes at once";
}

TEST(Shop, TooFewCoinsShowWhatIsNeeded) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 100); }});
    OpenShop(h);
    Touch(h, 4);
    EXPECT_EQ(Message(h), "YOU NEED " + std::to_string(Cost(4)));
    EXPECT_TRUE(h.gm().boxShopCoin->activeSelf());
    EXPECT_EQ(Coins(), 100);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife4"), 0);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 0);
    EXPECT_EQ(Preview(h)->GetComponent<Image>()->sprite->name(), "knife_4") << "the preview shows it anyway";
}

TEST(Shop, BuyingTakesThePriceAndSelectsTheKnife) {
    int price = Cost(4);
    Harness h({"", 1, [&] { EncryptedPlayerPrefs::SetInt("Coins", price + 50); }});
    OpenShop(h);
    std::string before = Message(h);
    Touch(h, 4);
    EXPECT_EQ(Coins(), 50);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife4"), 1);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 4);
    EXPECT_FALSE(Cell(h, 4)->GetChild(1)->activeSelf()) << "the price tag goes";
    EXPECT_EQ(PictureColour(h, 4), Color(1, 1, 1, 1));
    GameObject* effect = h.Find("Canvas/KnifeMenu/Panel/ReductCoin");
    EXPECT_TRUE(effect->activeSelf());
    EXPECT_EQ(effect->GetChild(0)->GetChild(0)->GetComponent<Text>()->text, "-" + std::to_string(price));
    EXPECT_NEAR(effect->GetComponent<RectTransform>()->CanvasRect().Center().x,
                Cell(h, 4)->GetComponent<RectTransform>()->CanvasRect().Center().x, 0.5f)
        << "the effect shows at the cell";
    EXPECT_EQ(Message(h), before) << "the message stays";
}

TEST(Shop, PreviewSpinsWithSpinningKnivesAndTiltsOthers) {
    Harness h({"", 1, [] {
                   EncryptedPlayerPrefs::SetInt("Knife3", 1);
                   EncryptedPlayerPrefs::SetInt("Knife1", 1);
               }});
    OpenShop(h);
    ASSERT_TRUE(content::kKnives[3].spins);
    Touch(h, 3);
    EXPECT_NE(Preview(h)->GetComponent<RotateWeapon>(), nullptr);
    Touch(h, 1);
    h.Frames(1);
    EXPECT_EQ(Preview(h)->GetComponent<RotateWeapon>(), nullptr);
    EXPECT_FLOAT_EQ(Preview(h)->localEuler.z, 47);
}

TEST(Shop, BackKeyClosesOnlyAMenuThatWasOpened) {
    Harness h;
    h.Frames(2);
    h.Key("escape");
    h.Frames(2);
    EXPECT_FALSE(h.Find("Canvas/KnifeMenu")->activeSelf());
    OpenShop(h);
    h.Key("escape");
    h.Advance(0.5);
    EXPECT_FALSE(h.Find("Canvas/KnifeMenu")->activeSelf()) << "closed at the end of its animation";
}

TEST(BuyKnifeBox, BalanceThatDroppedOpensTheCoinBoxAndStoresNothing) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 59); }});
    h.Frames(2);
    Modules::knifeName = "1";
    Modules::knifeCost = 60;  // offered when the balance was 60; a coin continue spent 1 since
    GameObject& box = *h.Find("Canvas/Panels/BuyKnife");
    box.SetActive(true);
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/BuyKnife/BuyButton"));
    h.Frames(1);
    EXPECT_EQ(Coins(), 59);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife1"), 0);
    EXPECT_TRUE(h.gm().boxShopCoin->activeSelf());
    EXPECT_FALSE(box.activeSelf());

    EncryptedPlayerPrefs::SetInt("Coins", 61);
    box.SetActive(true);
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/BuyKnife/BuyButton"));
    h.Frames(1);
    EXPECT_EQ(Coins(), 1);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife1"), 1);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 1);
    Modules::knifeName = "0";
    Modules::knifeCost = 0;
}
