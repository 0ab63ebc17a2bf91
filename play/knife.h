#pragma once
// The knife: waits at the launch point, starts the level attempt on the first tap, flies up
// spinning on each further tap, cuts fruit, and costs a life on a bomb or a miss.
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/render/sprite.h"

namespace zest::game {

// A design-specific sound: knife number → clip.
struct AudioWeapon {
    int index = 0;
    ClipRef audio;
    AudioWeapon() = default;
    AudioWeapon(int indexInput, ClipRef audioInput) : index(indexInput), audio(std::move(audioInput)) {}
};

class KnifeScript : public ComponentOf<KnifeScript> {
public:
    KnifeScript() = default;
    KnifeScript(const KnifeScript& o);  // a clone starts its run state fresh

    int FruitsDes = 0;
    SpriteRef Circle;
    Ref<GameObject> Vignette;
    std::vector<SpriteRef> Knifes;
    int Playable = 0;
    bool cantPlay = false;
    std::vector<int> codeKnifeRotate;
    Ref<GameObject> audioThrow;
    ClipRef audioThrowDefault;
    std::vector<AudioWeapon> listAudioThrow;
    std::vector<AudioWeapon> listAudioIdle;
    bool canSlash = true;

    void KnifeSpriteChange();
    void CheckRotate(GameObject& knife);
    void Inst();
    void HandleOver(bool boom, int numLife);
    void SetGameOver();
    void gameOv();

    bool clicked() const { return clicked_; }
    bool canCheck() const { return canCheck_; }

    // Physics tuning of the throw.
    static constexpr float kThrowForce = 1300;
    static constexpr float kFlightSpinPerFrame = -20;
    static constexpr float kLifetime = 1.5f;
    static constexpr float kNextKnifeDelay = 0.2f;

    // The knife the rules mean by "the current knife": the one waiting at the launch point when
    // there is one (a flying knife is on its way out), else the first in creation order.
    static KnifeScript* Current(Scene& scene);

    bool CallOperation(std::string_view op, GameObject* arg) override;
    void RemapRefs(const RefRemap& r) override { r(Vignette), r(audioThrow); }

protected:
    void Start() override;
    void Update() override;
    void OnTriggerEnter2D(GameObject& other) override;

private:
    void StartAttempt();
    void Throw();
    static void ShowGameOverPanel(Scene& scene);
    static void MarkCut(GameObject& target, const SpriteRef& circle);

    bool clicked_ = false;
    bool canCheck_ = true;
};

}  // namespace zest::game
