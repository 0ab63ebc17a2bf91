#pragma once
// The knife: waits at the launch point, starts the level attempt on the first tap, flies up
// spinning on each further tap, cuts fruit, and costs a life on a bomb or a miss.
#include <optional>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/render/sprite.h"

namespace zest::game {

// A design-specific sound: knife number → clip.
struct AudioWeapon {
    int index = 0;
    ClipRef audio;
    AudioWeapon() = default;
    AudioWeapon(int indexInput, ClipRef audioInput) : index(indexInput), audio(std::move(audioInput)) {}
};

// The level attempt all knives of a scene share. Once it has failed no knife throws, cuts,
// misses or costs a life until a continue resumes it; the serial tells a step scheduled for one
// attempt that the attempt has ended another way meanwhile.
class KnifeAttempt : public SceneSystem {
public:
    explicit KnifeAttempt(Scene&) {}
    bool failed = false;
    int serial = 0;
    bool nextKnifeBlocked = false;  // a drink's throw block waiting for the knife being made
};

class KnifeScript : public ComponentOf<KnifeScript> {
public:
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
    // Share of the level bar's target a gold bomb leaves; the scene sets it from the content
    // tables (1 leaves the bar as it is).
    float goldBombKeep = 1;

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
    // The loss of a life with reduced flashing: a camera sway in place of the jolt.
    static constexpr float kCalmShakeMagnitude = 0.4f;
    static constexpr float kCalmShakeRoughness = 4;

    // The knife the rules mean by "the current knife": the one waiting at the launch point when
    // there is one (a flying knife is on its way out), else the first in creation order.
    static KnifeScript* Current(Scene& scene);
    // The knife at the launch point, or none while the next one is still being made.
    static KnifeScript* Waiting(Scene& scene);

    static bool AttemptFailed(Scene& scene);
    // A continue: the failed attempt goes on with the waiting knife shown again.
    static void ResumeAttempt(Scene& scene);
    // The attempt ends another way (next level, give up, leave): the flights in it end without
    // a penalty, a pending game-over step does nothing, and a visible knife waits for the tap
    // that starts the next attempt.
    static void EndAttempt(Scene& scene);
    // The drink's block on the next throw (not on a knife already flying), and its end.
    static void BlockNextThrow(Scene& scene, bool blocked);

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;
    void Update() override;
    void OnTriggerEnter2D(GameObject& other) override;

private:
    void StartAttempt();
    void Throw(std::optional<float> tapAge);  // game seconds since the tap, when it has a moment
    KnifeScript& MakeNext();
    static void SetVisible(KnifeScript& knife, bool visible);
    static void ShowGameOverPanel(Scene& scene);
    static void MarkCut(GameObject& target, const SpriteRef& circle);

    // Run state of one knife: a clone is a knife that has not been thrown yet.
    FreshOnClone<bool> clicked_{false};
    FreshOnClone<bool> canCheck_{true};
};

}  // namespace zest::game
