#pragma once
// The coin counter: banks every flying coin that reaches it, shows the balance, and offers the
// first unowned knife (in grid order) that the balance affords.
#include "engine/core/object.h"

namespace zest::game {

class CoinScript : public ComponentOf<CoinScript> {
public:
    Ref<GameObject> CoinSound;     // cloned per banked coin
    Ref<GameObject> containKnife;  // the knife shop's grid
    Ref<GameObject> boxBuyKnife;   // its child 2's child 0 shows the offered knife
    bool checkBuyKnife = true;

    void cointest();
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override { cointest(); }
    void OnTriggerEnter2D(GameObject& other) override;

private:
    void OfferKnife(int balance);
};

// Removes its own object (bound in the scene, at the end of a coin's pick-up sound).
class CoinDestroy : public ComponentOf<CoinDestroy> {
public:
    void CoinDes();
    bool CallOperation(std::string_view op, GameObject* arg) override;
};

// A starting balance for testing: stored at creation when above 0.
class TestCoin : public ComponentOf<TestCoin> {
public:
    int firstCoin = 0;

protected:
    void Awake() override;
};

}  // namespace zest::game
