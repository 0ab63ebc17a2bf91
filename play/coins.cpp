/*
 * Banks a coin when its object touches the counter, redraws the label and, if enabled, looks for a
 * knife to offer. The balance lives only in the encrypted prefs under "Coins": each step reads it
 * from there, so a change made elsewhere shows at the next cointest. TestCoin writes the same key.
 */
#include "play/coins.h"

#include "engine/anim/animator.h"
#include "engine/core/scene.h"
#include "engine/ui/ui.h"
#include "flow/button_manager.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

void CoinScript::cointest() {
    constexpr std::string_view rule = "coin counter";
    if (auto* t = Wiring::Get<Text>(Wiring::Child(&gameObject(), slots::kCoinCounterLabel, rule), rule, "Text"))
        t->text = std::to_string(EncryptedPlayerPrefs::GetInt("Coins", 0));
}

void CoinScript::OnTriggerEnter2D(GameObject& other) {
    if (other.tag != "Coin") return;
    if (CoinSound) {
        // The clone is switched on explicitly, since it may be copied from an inactive template.
        GameObject& sound = scene().Instantiate(*CoinSound, gameObject().Position(), 0.f);
        sound.SetActive(true);
        scene().Destroy(sound, 1);
    }
    if (auto* anim = Wiring::Get<Animator>(&gameObject(), "coin counter", "Animator"))
        anim->SetTrigger("CoinCollected");
    scene().Destroy(other);
    int balance = EncryptedPlayerPrefs::GetInt("Coins", 0) + 1;
    EncryptedPlayerPrefs::SetInt("Coins", balance);
    PlayStats::Get().coinsBanked++;
    cointest();
    if (checkBuyKnife) OfferKnife(balance);
}

void CoinScript::OfferKnife(int balance) {
    if (!containKnife || !boxBuyKnife) return;
    GameObject& grid = *containKnife;
    // Child 0 is never offered. Grid order decides, not price: with a balance of 100 and unowned
    // knives at 150, 80 and 40, the one at 80 is offered.
    for (int i = 1; i < grid.childCount(); ++i) {
        GameObject* cell = grid.GetChild(i);
        auto* shop = cell->GetComponent<ButtonManager>();
        if (!shop || shop->CheckBought() || shop->cost > balance) continue;
        // Name and cost are published before the pictures are looked up, so the box still opens
        // for the right knife when a picture is missing.
        Modules::knifeName = cell->name;
        Modules::knifeCost = shop->cost;
        constexpr std::string_view rule = "knife offer";
        GameObject* holder = Wiring::Child(boxBuyKnife.get(), slots::kBuyBoxHolder, rule);
        GameObject* shown = Wiring::Child(holder, slots::kBuyBoxPicture, rule);
        GameObject* picture = Wiring::Child(cell, slots::kKnifeCellPicture, rule);
        if (shown && picture) {
            if (auto* img = Wiring::Get<Image>(shown, rule, "Image"))
                if (auto* src = Wiring::Get<Image>(picture, rule, "Image")) img->sprite = src->sprite;
            ButtonManager::UpdateRotateKnife(*picture, *shown);
        }
        boxBuyKnife->SetActive(true);
        return;
    }
}

bool CoinScript::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "cointest") return cointest(), true;
    return Component::CallOperation(op, arg);
}

void CoinDestroy::CoinDes() { scene().Destroy(gameObject()); }

bool CoinDestroy::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CoinDes") return CoinDes(), true;
    return Component::CallOperation(op, arg);
}

void TestCoin::Awake() {
    // A positive value overwrites the stored balance; 0 or less leaves it alone.
    if (firstCoin > 0) EncryptedPlayerPrefs::SetInt("Coins", firstCoin);
}

}  // namespace zest::game
