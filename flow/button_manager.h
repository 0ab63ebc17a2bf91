#pragma once
// The button component the scene's controls are bound to: level end and continue flows, the
// knife shop, and the menus around play. Button-relative objects: a button's panel is its
// parent; its click sound is the audio source one level further up (the exit panel's buttons
// sit one level deeper).
#include "engine/core/object.h"

namespace zest::game {

class ButtonManager : public ComponentOf<ButtonManager> {
public:
    Ref<GameObject> KnifeSel;  // the knife menu
    int cost = 0;              // price of this cell's knife
    bool isKnife = false;      // this component belongs to a knife cell
    Ref<GameObject> gameSettings;

    // Level end and continues.
    void NextLevel();
    void NoThanks();
    void ContinueBuyCoin(GameObject* audioCoin);
    void WatchVideo();
    void WatchVideoGetCoin();
    void Continue();

    // Knife shop.
    void KnifeCustomize();
    void KnifeCustomizeBack();
    void KnifeSelect();
    bool CheckBought() const;
    void BuyKnife();
    // Makes a shown knife picture spin exactly when its source spins (else tilts it to 47°).
    static void UpdateRotateKnife(GameObject& objectElement, GameObject& objectShow);
    bool knifeMenAct() const { return knifeMenAct_; }

    // Menus.
    void CloseMe();
    void CloseSettings();
    void CloseObject(GameObject* parent);
    void SettingsBtn();
    void RankClick();
    void ShareFacebook();
    void ExitNo();
    void ExitYes();
    void QuitGame();

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void OnEnable() override;
    void Update() override;

private:
    GameObject* Panel() const { return gameObject().parent(); }
    void PlayClick(int levelsUp) const;
    FreshOnClone<bool> knifeMenAct_{false};  // this copy opened the knife menu
};

// A knife cell: refreshes its outline, its colour and the preview each time it is shown.
class KnifeSel : public ComponentOf<KnifeSel> {
public:
    void Check();

protected:
    void OnEnable() override { Check(); }
};

// Hides the knife menu at the end of its closing animation.
class KnifeSelDeactive : public ComponentOf<KnifeSelDeactive> {
public:
    void Deact() { gameObject().SetActive(false); }
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "Deact") return Deact(), true;
        return Component::CallOperation(op, arg);
    }
};

}  // namespace zest::game
