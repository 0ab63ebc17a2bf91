#pragma once
// Level layout: fruit slots that draw what the level allows, tossing containers, the position
// keepers of a container's slots, and the row of stored container templates.
#include <vector>

#include "engine/core/object.h"

namespace zest::game {

class RandomFruits : public ComponentOf<RandomFruits> {
public:
    int indexFruits = -1;  // -1: draw one; afterwards the index used
    bool haveBoom = false;

    void CreateFruits();
    void CreateBooms();
    void DeactiveMeNow();
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
};

class TossController : public ComponentOf<TossController> {
public:
    float timeStart = 1;
    float timeCheck = 1;

    void TossFruits();
    const std::vector<int>& indexCanToss() const { return indexCanToss_; }
    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;

private:
    std::vector<int> indexCanToss_;
};

class FruitGenerator : public ComponentOf<FruitGenerator> {
public:
    std::vector<Vec3> Pos;

protected:
    void Update() override;
};

class StorePos : public ComponentOf<StorePos> {
public:
    Ref<FruitGenerator> fg;

protected:
    void Start() override;
};

// Lays the stored container templates out in a row, 5 units apart at the play height.
class ExecuteInEdit : public ComponentOf<ExecuteInEdit> {
public:
    void Layout();

protected:
    void Update() override { Layout(); }
};

}  // namespace zest::game
