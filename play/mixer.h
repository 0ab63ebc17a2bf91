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
    // Where a half heading for the mixer aims, in the world.
    Vec2 Mouth() const;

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

// A cut half: flies free for a moment, then heads for the mixer's mouth on layer 8 and gets
// there at most kToMixer seconds after the cut, so the next wheel never keeps the player
// waiting. It belongs to the fruit container it was cut from: only the halves of the container
// in play count towards its drink.
class FruitCutted : public ComponentOf<FruitCutted> {
public:
    static constexpr int kFallingLayer = 8;
    static constexpr float kFreeFlight = 0.2f;
    static constexpr float kToMixer = 0.9f;
    Ref<GameObject> container;
    void MoveToMixer();
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
    void Update() override;

private:
    bool homing_ = false;
    float left_ = 0;
    Vec2 target_{};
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

protected:
    void Start() override;

private:
    void ShowRandomCocktail();
    int coincon_ = 0;
};

}  // namespace zest::game
