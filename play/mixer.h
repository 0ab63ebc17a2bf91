#pragma once
// The mixer: cut halves fall into it and light its juice layers; a full mixer makes the drink,
// blocks throwing for a moment and brings the next fruit container. It also owns the choice of
// containers. The drink pays out flying coins.
#include <vector>

#include "engine/core/object.h"

namespace zest::game {

class GameManager;

class MixerScript : public ComponentOf<MixerScript> {
public:
    void InsFruitCon();
    void FruitDesIns();
    void DesFruitCon();
    int FruitCount() const { return fruitCount_; }
    int indexOldShape() const { return indexOldShape_; }
    static constexpr float kDrinkDelay = 0.8f;

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
    void OnTriggerEnter2D(GameObject& h) override;

private:
    void HideLayers();
    GameObject* Layers() const;
    static void Splash(GameObject& half, Vec3 at);

    int fruitCount_ = 0;
    Ref<GameManager> gm_;
    int indexOldShape_ = 0;
};

// A cut half: flies free as a trigger for a moment, then falls as a solid body on layer 8.
class FruitCutted : public ComponentOf<FruitCutted> {
public:
    static constexpr int kFallingLayer = 8;
    void MoveToMixer();
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
};

// The finished drink: a cocktail picture of the level and its coin payout.
class RandomDrinkSprite : public ComponentOf<RandomDrinkSprite> {
public:
    int coinCount = 3;
    Ref<GameObject> Coin;
    Ref<GameObject> containCoin;

    void Deactive();
    void Coins();
    void CoinInst();
    bool CallOperation(std::string_view op, GameObject* arg) override;
    void RemapRefs(const RefRemap& r) override { r(Coin), r(containCoin); }

protected:
    void Start() override;

private:
    void ShowRandomCocktail();
    int coincon_ = 0;
};

}  // namespace zest::game
