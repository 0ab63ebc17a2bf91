/*
 * Buys and selects knives through the shop grid and the separate buy box, then checks coins,
 * ownership, the selected knife and what the screen shows. Ownership is stored as "Knife" plus a
 * number and the selection as plain "Knife", all in the encrypted prefs. In the shop a single
 * touch on a cell buys, selects or refuses, depending on ownership and balance. The buy box takes
 * its offer from the static knifeName and knifeCost in Modules, so tests set both before using it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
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
// Cells are named after their knife number, so the name is both the path here and the knife a
// touch refers to.
GameObject* Cell(Harness& h, int n) { return h.Find(std::string(kGrid) + "/" + std::to_string(n)); }
int Coins() { return EncryptedPlayerPrefs::GetInt("Coins"); }
std::string Message(Harness& h) { return h.Find("Canvas/KnifeMenu/Panel/Message")->GetComponent<Text>()->text; }
GameObject* Preview(Harness& h) { return h.Find("Canvas/KnifeMenu/Preview"); }
// Child 0 of a cell is the picture and child 1 the price tag; the tests rely on this order.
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

// There is no range check, so n must be a valid index into the knife table.
int Cost(int n) { return content::kKnives[size_t(n)].cost; }

}  // namespace

// With no seeded prefs, only knife 0 is owned. The loop runs over the whole knife table, so a
// knife added there needs a cell in the grid as well.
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

// Knife 2 is marked as owned beforehand, so the touch only moves the selection; the 77 coins would
// show any charge.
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

// A refused touch still updates the message and the preview, but the coins, the ownership and the
// selection stay as they were.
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
    // Read from the table before the game starts, because the setup callback uses it. Seeding
    // price + 50 means exactly 50 must be left, whatever the price is.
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
    // Compares the horizontal centres in canvas coordinates, as the two objects have different
    // parents and their local positions could not be compared.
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
    // Guards the test's own assumption: if the table changes so that knife 3 no longer spins, this
    // stops the test with a clear reason.
    ASSERT_TRUE(content::kKnives[3].spins);
    Touch(h, 3);
    EXPECT_NE(Preview(h)->GetComponent<RotateWeapon>(), nullptr);
    Touch(h, 1);
    // One frame more than Touch gives, before checking that the spinning component has been taken
    // off the preview.
    h.Frames(1);
    EXPECT_EQ(Preview(h)->GetComponent<RotateWeapon>(), nullptr);
    EXPECT_FLOAT_EQ(Preview(h)->localEuler.z, 47);
}

TEST(Shop, BackKeyClosesOnlyAMenuThatWasOpened) {
    Harness h;
    h.Frames(2);
    // The shop has not been opened yet, so the key must neither show it nor start its closing.
    h.Key("escape");
    h.Frames(2);
    EXPECT_FALSE(h.Find("Canvas/KnifeMenu")->activeSelf());
    OpenShop(h);
    h.Key("escape");
    h.Advance(0.5);
    EXPECT_FALSE(h.Find("Canvas/KnifeMenu")->activeSelf()) << "closed at the end of its animation";
}

// The box checks the balance when the button is pressed, not when the offer is made. With 59 coins
// against a cost of 60 nothing is stored; with 61 the purchase goes through and leaves 1.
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
    // The refusal closed the box, so it is opened again for the second try.
    box.SetActive(true);
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/BuyKnife/BuyButton"));
    h.Frames(1);
    EXPECT_EQ(Coins(), 1);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife1"), 1);
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 1);
    // The offer is static, so it is put back for the tests that follow.
    Modules::knifeName = "0";
    Modules::knifeCost = 0;
}

namespace {

// Whether a comes after b in drawing order (a depth-first walk of the hierarchy).
bool DrawnAfter(Scene& s, GameObject* a, GameObject* b) {
    // Starting at -1 marks an object as not found, and the result is then false rather than a
    // comparison of made-up positions.
    int ia = -1, ib = -1, i = 0;
    // A std::function, because the walk calls itself. Numbers are given on the way down, so a
    // parent comes before its children and an earlier sibling, with everything under it, before a
    // later one.
    std::function<void(GameObject&)> walk = [&](GameObject& g) {
        if (&g == a) ia = i;
        if (&g == b) ib = i;
        ++i;
        for (auto& c : g.children())
            if (c) walk(*c);
    };
    walk(*s.FindPath("Canvas"));
    return ia >= 0 && ib >= 0 && ia > ib;
}

bool Overlap(const RectTransform::Rect& a, const RectTransform::Rect& b) {
    // The comparisons are strict, so rectangles that only touch do not overlap: with one from 0 to
    // 10 and the other from 10 to 20, 10 < 10 fails.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// What a touch on a cell shows is in sight: the "-N" over the knife cells, the "YOU NEED N"
// beside the coin box that opens with it.
TEST(Shop, WhatATouchShowsIsNotCoveredByWhatOpensWithIt) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 100); }});
    OpenShop(h);
    Touch(h, 1);  // bought
    GameObject* effect = h.Find("Canvas/KnifeMenu/Panel/ReductCoin");
    ASSERT_TRUE(effect->activeSelf());
    for (auto& cell : h.Find(kGrid)->children())
        EXPECT_TRUE(DrawnAfter(h.scene(), effect, cell.get())) << "the effect is drawn over cell " << cell->name;

    h.Advance(1.2);
    // The first purchase left fewer than 100 coins, and knife 4 costs more than that, so this
    // touch is refused and opens the coin box.
    Touch(h, 4);  // too dear
    ASSERT_TRUE(h.gm().boxShopCoin->activeSelf());
    ASSERT_EQ(Message(h), "YOU NEED " + std::to_string(Cost(4)));
    auto message = h.Find("Canvas/KnifeMenu/Panel/Message")->GetComponent<RectTransform>()->CanvasRect();
    // Measures child 0, the card itself, and not the whole box around it.
    auto card = h.gm().boxShopCoin->GetChild(0)->GetComponent<RectTransform>()->CanvasRect();
    EXPECT_FALSE(Overlap(message, card)) << "the coin box's card leaves the message in sight";
    auto canvas = h.scene().FindPath("Canvas")->GetComponent<RectTransform>()->CanvasRect();
    // Needed beside the check above, since a message placed off the screen would not be covered by
    // the card either.
    EXPECT_TRUE(Overlap(message, canvas)) << "and it is on the screen";
}

// The knife at the launch point takes the design as soon as it is bought, from a cell or from
// the buy box.
TEST(Shop, TheKnifeInPlayChangesWithAPurchase) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 1000); }});
    OpenShop(h);
    // Asks for the current knife on each call, so the answer stays right even if the knife object
    // has been replaced.
    auto sprite = [&] {
        return KnifeScript::Current(h.scene())->gameObject().GetComponent<SpriteRenderer>()->sprite->name();
    };
    ASSERT_EQ(sprite(), "knife_0");
    Touch(h, 2);
    EXPECT_EQ(sprite(), "knife_2") << "bought in the shop";
    Modules::knifeName = "5";
    Modules::knifeCost = Cost(5);
    h.Find("Canvas/Panels/BuyKnife")->SetActive(true);
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/BuyKnife/BuyButton"));
    h.Frames(1);
    EXPECT_EQ(sprite(), "knife_5") << "bought from the box";
}

// A knife name that is no number buys and chooses nothing, and says so in the log.
TEST(Shop, AKnifeNameThatIsNoNumberChangesNothing) {
    // The whole name has to be digits: "2b" starts with a number and "-1" is one with a sign, yet
    // both are refused. Each name gets a fresh game with knife 3 owned and selected, so any change
    // shows.
    for (const char* name : {"x", "", "2b", "-1"}) {
        Harness h({"", 1, [] {
                       EncryptedPlayerPrefs::SetInt("Coins", 500);
                       EncryptedPlayerPrefs::SetInt("Knife", 3);
                       EncryptedPlayerPrefs::SetInt("Knife3", 1);
                   }});
        h.Frames(2);
        Log::StartCapture();
        Modules::knifeName = name;
        Modules::knifeCost = 60;
        h.Find("Canvas/Panels/BuyKnife")->SetActive(true);
        h.Frames(1);
        ASSERT_TRUE(h.Click("Canvas/Panels/BuyKnife/BuyButton"));
        h.Frames(1);
        EXPECT_EQ(Coins(), 500) << name;
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 3) << name;
        // Passes only if something was logged and the last entry is an error. The test for an
        // empty log comes first, as back() on an empty list is undefined.
        EXPECT_FALSE(Log::Captured().empty() || Log::Captured().back().level != LogLevel::Error) << name;

        // A shop cell with such a name, owned or not.
        OpenShop(h);
        GameObject* cell = Cell(h, 4);
        cell->name = name;
        // An empty name is left out because its key would be plain "Knife", and writing 1 there
        // would overwrite the selection checked below.
        if (*name) EncryptedPlayerPrefs::SetInt(std::string("Knife") + name, 1);  // "owned"
        // Called directly on the renamed cell, so the handler meets the bad name without a click
        // having to find the cell by path.
        cell->GetComponent<ButtonManager>()->KnifeSelect();
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife"), 3) << name;
        EXPECT_EQ(Coins(), 500) << name;
        EXPECT_EQ(Log::Captured().back().level, LogLevel::Error) << name;
        Log::StopCapture();
        Modules::knifeName = "0";
        Modules::knifeCost = 0;
    }
}
