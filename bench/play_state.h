#pragma once
// Brings the real play scene to the moment a frame benchmark names, and checks that it is
// there: the first-launch consent form answered, an attempt running, the wheel turning, knives
// in the air and halves falling. A benchmark that cannot reach the state skips with the reason,
// so a change that breaks the scene cannot make its figure look better.
#include <memory>
#include <string>

#include "app/game.h"
#include "engine/core/log.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite.h"
#include "platform/ads.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/target.h"

namespace zest::bench {

struct PlayCensus {
    bool consentOpen = false;
    bool attemptRunning = false;  // the waiting knife is playable and the attempt has not failed
    bool panelOpen = false;       // level complete or game over is up
    int knivesFlying = 0;
    int halvesFalling = 0;
    float wheelSpeed = 0;  // degrees per second of the fastest turning wheel
};

inline PlayCensus Census(app::Game& g) {
    Scene& s = g.scene();
    PlayCensus c;
    c.consentOpen = s.Find(platform::kConsentFormName) != nullptr;
    game::KnifeScript* knife = game::KnifeScript::Current(s);
    c.attemptRunning = knife && knife->Playable == 1 && !game::KnifeScript::AttemptFailed(s);
    if (auto* gm = s.FindObjectOfType<game::GameManager>())
        for (GameObject* p : {gm->LevComp.get(), gm->GameOver.get()})
            if (p && p->activeInHierarchy()) c.panelOpen = true;
    for (game::KnifeScript* k : s.FindObjectsOfType<game::KnifeScript>())
        if (k->clicked()) ++c.knivesFlying;
    for (game::RandomRotation* r : s.FindObjectsOfType<game::RandomRotation>())
        if (auto* rb = r->gameObject().GetComponent<Rigidbody2D>())
            c.wheelSpeed = std::max(c.wheelSpeed, std::abs(rb->angularVelocity()));
    for (GameObject* o : s.AllObjects()) {
        if (!o->activeInHierarchy() || (o->tag != "Cutted" && o->tag != "CuttedExtra")) continue;
        if (auto* rb = o->GetComponent<Rigidbody2D>(); rb && rb->velocity().y < 0) ++c.halvesFalling;
    }
    return c;
}

// "" when the census shows the busy moment, else what is missing.
inline std::string WhyNotBusy(const PlayCensus& c) {
    if (c.consentOpen) return "the consent form is still up";
    if (c.panelOpen) return "a level-end panel is up";
    if (!c.attemptRunning) return "no attempt is running";
    if (c.wheelSpeed < 1) return "no wheel is turning";
    if (c.knivesFlying == 0) return "no knife is in the air";
    if (c.halvesFalling == 0) return "no halves are falling";
    return {};
}

// A headless game that keeps itself in busy play: a fresh launch (consent answered, attempt
// started) whenever the one in use has ended its attempt.
class BusyPlay {
public:
    explicit BusyPlay(bool seeded = true, std::string dataDir = "") : seeded_(seeded), dataDir_(std::move(dataDir)) {
        Log::SetStderr(false);
    }

    app::Game& game() { return *game_; }

    // Brings the game to the busy moment; "" when reached, else why not.
    std::string Reach() {
        std::string why;
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!game_ || NeedsFreshLaunch())
                if (std::string failed = Launch(); !failed.empty()) return failed;
            Throw();
            why = WhyNotBusy(Census(*game_));
            if (why.empty()) return {};
            game_.reset();  // a throw that missed or ended the attempt: start over
        }
        return why;
    }

private:
    bool NeedsFreshLaunch() {
        PlayCensus c = Census(*game_);
        return c.panelOpen || !c.attemptRunning || ++rounds_ > 12;  // before the level bar fills
    }

public:
    // A fresh launch on its title screen, the consent form answered; "" or why not.
    std::string LaunchTitle() {
        game_ = std::make_unique<app::Game>();
        app::Game::Config c;
        c.headless = true;
        c.seeded = seeded_;
        c.seed = seed_++;
        c.renderEveryFrame = true;  // pictures made ahead, as in a window
        c.dataDir = dataDir_;       // none: preferences in memory, no pictures kept
        rounds_ = 0;
        if (!game_->Init(c)) {
            game_.reset();
            return "the play scene did not start";
        }
        // On a first launch the form comes up a moment after the start; answer it as a player
        // would. A later launch in the same process remembers the answer and asks nothing.
        for (int i = 0; i < 180; ++i) {
            game_->Frame(kStep);
            if (game_->scene().Find(platform::kConsentFormName)) {
                game_->Click("AdsConsentForm/ConsentPanel/ConsentAcceptButton");
                for (int k = 0; k < 30; ++k) game_->Frame(kStep);
                break;
            }
        }
        if (game_->scene().Find(platform::kConsentFormName)) return "the consent form is still up";
        return {};
    }

private:
    std::string Launch() {
        if (std::string why = LaunchTitle(); !why.empty()) {
            game_.reset();
            return why;
        }
        game_->Tap();  // the first tap starts the attempt
        for (int i = 0; i < 40; ++i) game_->Frame(kStep);
        // A launch's first drawn frames make its textures; that cost belongs to the first frame
        // of a launch (measured by --stats), not to steady play.
        for (int i = 0; i < 3; ++i) game_->renderer().Render(game_->scene());
        return {};
    }

    // Two knives in the air, the first one's halves on their way down.
    void Throw() {
        game_->Tap();
        for (int i = 0; i < 14; ++i) game_->Frame(kStep);
        game_->Tap();
        for (int i = 0; i < 4; ++i) game_->Frame(kStep);
    }

    static constexpr float kStep = 1.0f / 60.0f;
    std::unique_ptr<app::Game> game_;
    bool seeded_;
    std::string dataDir_;
    unsigned long long seed_ = 1;
    int rounds_ = 0;
};

}  // namespace zest::bench
