/*
 * Fills fruit slots, reveals tossed units in turn and keeps children at fixed places. A slot
 * chooses once, in Start: it draws indexes into the template lists in Modules until one is
 * unlocked at the saved level, and each fruit made raises Modules::TotalFruit, against which the
 * mixer counts its halves. Tossing is a chain of delayed calls that ends when no unit has anything
 * left. StorePos records child positions and FruitGenerator writes them back each frame.
 */
#include "play/layout.h"

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"

namespace zest::game {

namespace {

// The level from which an index may appear: its first ladder entry, or level 0 without one.
int UnlockLevel(const std::vector<IndexLevelFruits>& ladder, int index) {
    for (auto& e : ladder)
        if (e.index == index) return e.level;
    return 0;
}

// Whether any template of the list is available at level n. Locked draws repeat until an
// available index comes up, so a list with none would never end: the slot stays empty instead.
bool AnyAvailable(const std::vector<Ref<GameObject>>& templates, const std::vector<IndexLevelFruits>& ladder, int n) {
    for (int i = 0; i < int(templates.size()); ++i)
        if (n >= UnlockLevel(ladder, i)) return true;
    return false;
}

}  // namespace

void RandomFruits::Start() {
    if (haveBoom && Random::Range(0, 5) == 0)
        CreateBooms();
    else
        CreateFruits();
}

void RandomFruits::CreateFruits() {
    int n = EncryptedPlayerPrefs::GetInt("LevCount", 1);
    const auto& templates = Modules::listFriuts;
    const auto& ladder = Modules::listIndexFruits;
    if (templates.empty() || !AnyAvailable(templates, ladder, n)) {
        Log::Error("No fruit is available at level " + std::to_string(n) + "; the slot stays empty");
        return;
    }
    // A preset index is kept if it is in range and unlocked. With n = 4 and a ladder entry putting
    // index 3 at level 10, index 3 is redrawn; the AnyAvailable check above is what lets the loop
    // end.
    bool preset = indexFruits >= 0 && indexFruits < int(templates.size());
    if (!preset) indexFruits = Random::Range(0, int(templates.size()));
    while (n < UnlockLevel(ladder, indexFruits)) indexFruits = Random::Range(0, int(templates.size()));
    if (GameObject* t = templates[size_t(indexFruits)].get()) {
        scene().Instantiate(*t, &gameObject());
        // Counted only when a template was there to copy: an empty one would otherwise leave the
        // mixer waiting for a half that can't come.
        Modules::TotalFruit += 1;
    }
}

void RandomFruits::CreateBooms() {
    int n = EncryptedPlayerPrefs::GetInt("LevCount", 1);
    const auto& templates = Modules::listBooms;
    const auto& ladder = Modules::listIndexBooms;
    auto draw = [&] { return Random::Range(0, 4) == 0 ? 1 : 0; };
    bool drawable = false;  // the draw only ever gives index 0 or 1
    for (int i : {0, 1}) drawable |= i < int(templates.size()) && n >= UnlockLevel(ladder, i);
    if (!drawable) {
        Log::Error("No bomb is available at level " + std::to_string(n) + "; the slot stays empty");
        return;
    }
    if (indexFruits == -1) indexFruits = draw();
    while (indexFruits >= int(templates.size()) || n < UnlockLevel(ladder, indexFruits)) indexFruits = draw();
    if (GameObject* t = templates[size_t(indexFruits)].get()) scene().Instantiate(*t, &gameObject());
}

void RandomFruits::DeactiveMeNow() { gameObject().SetActive(false); }

bool RandomFruits::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "DeactiveMeNow") return DeactiveMeNow(), true;
    return Component::CallOperation(op, arg);
}

void TossController::Start() {
    indexCanToss_.clear();
    for (int i = 0; i < gameObject().childCount(); ++i) indexCanToss_.push_back(i);
    Invoke("TossFruits", timeStart);
}

void TossController::TossFruits() {
    // A unit is spent once its first child is gone or has no children left.
    auto spent = [&](int i) {
        GameObject* unit = gameObject().GetChild(i);
        GameObject* item = unit ? unit->GetChild(0) : nullptr;
        return !item || item->childCount() == 0;
    };
    // Spent units leave the list for good, so the pick below is a unit that exists. The others
    // stay in and may be picked again on a later turn.
    std::erase_if(indexCanToss_, spent);
    // Returning without a new Invoke is what ends the chain.
    if (indexCanToss_.empty()) return;
    int pick = indexCanToss_[size_t(Random::Range(0, int(indexCanToss_.size())))];
    GameObject* unit = gameObject().GetChild(pick);
    unit->SetActive(true);
    if (auto* anim = unit->GetComponent<Animator>()) anim->SetEnabled(true);
    Invoke("TossFruits", timeCheck);
}

bool TossController::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "TossFruits") return TossFruits(), true;
    return Component::CallOperation(op, arg);
}

void StorePos::Start() {
    if (!fg) fg = Ref<FruitGenerator>(gameObject().GetComponent<FruitGenerator>());
    if (!fg) return;
    fg->Pos.clear();
    // A missing child still takes a place, so index i in Pos stays the i-th child in
    // FruitGenerator::Update.
    for (auto& c : gameObject().children()) fg->Pos.push_back(c ? c->localPosition : Vec3{});
}

void FruitGenerator::Update() {
    const auto& kids = gameObject().children();
    for (size_t i = 0; i < Pos.size() && i < kids.size(); ++i)
        if (kids[i]) kids[i]->localPosition = Pos[i];
}

// Child 0 is the anchor and isn't moved. Each later child reads the position just given to its
// neighbour, so the loop must run upwards: an anchor at x = 0 puts child 1 at -5 and child 2 at
// -10.
void ExecuteInEdit::Layout() {
    GameObject& g = gameObject();
    for (int i = 1; i < g.childCount(); ++i) {
        GameObject* prev = g.GetChild(i - 1);
        GameObject* cur = g.GetChild(i);
        cur->SetPosition({prev->Position().x - 5, 1.8f, 0});
        cur->name = "FruitContainer" + std::to_string(i);
    }
}

}  // namespace zest::game
