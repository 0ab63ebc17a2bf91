#include "app/autoplay.h"

#include <cstdio>

#include "app/game.h"
#include "engine/physics/physics.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/stats.h"

namespace zest::app {

using game::KnifeScript;
using game::PlayStats;

Autoplay::Autoplay(unsigned long long seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

double Autoplay::NextUnit() {
    // xorshift64*: the bot's own dice, so its choices never shift the game's random draws.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return double((state_ * 0x2545F4914F6CDD1DULL) >> 11) / double(1ULL << 53);
}

double Autoplay::Now(const Game& game) const {
    return const_cast<Game&>(game).scene().time.timeSinceLevelLoad;
}

void Autoplay::Frame(Game& game) {
    Scene& scene = game.scene();
    double now = Now(game);
    auto* gm = scene.FindObjectOfType<game::GameManager>();
    if (!gm) return;
    // Panels wait for their buttons; the bot presses what a player would.
    if (gm->LevComp && gm->LevComp->activeInHierarchy()) return;
    if (gm->GameOver && gm->GameOver->activeInHierarchy()) return;

    KnifeScript* knife = KnifeScript::Current(scene);
    if (!knife || knife->cantPlay || knife->clicked()) {
        aimingSince_ = -1;
        return;
    }
    if (knife->Playable == 0) {
        if (readySince_ < 0) readySince_ = now;
        if (now - readySince_ > 0.8) {
            game.Tap();
            readySince_ = -1;
        }
        return;
    }
    if (now - lastThrow_ < 0.3) return;  // a hand needs a moment between throws
    if (aimingSince_ < 0) aimingSince_ = now;

    // What is straight above the knife's tip right now?
    auto& physics = scene.System<PhysicsSystem>();
    Vec3 tip = knife->gameObject().Position() + Vec3{0, 0.8f, 0};
    RaycastHit2D hit = physics.Raycast(tip.xy(), {0, 1}, 8.0f, 1u << 0);
    std::string tag = hit ? hit.object->tag : "";
    bool fruit = tag == "Fruits";
    bool bomb = tag == "Boom" || tag == "BoomGold";

    bool throwNow = false;
    if (fruit && !bomb) {
        if (reactionAt_ < 0) reactionAt_ = now + 0.08 + 0.14 * NextUnit();  // reaction time
        throwNow = now >= reactionAt_;
    } else {
        reactionAt_ = -1;
        // Impatience: after a while a person throws anyway; a few throws are just careless.
        throwNow = now - aimingSince_ > 2.5 || NextUnit() < 0.004;
    }
    if (throwNow) {
        game.Tap();
        lastThrow_ = now;
        aimingSince_ = -1;
        reactionAt_ = -1;
    }
}

std::string Autoplay::Summary(const Game& game) const {
    const PlayStats& s = PlayStats::Get();
    int score = 0;
    if (auto* gm = const_cast<Game&>(game).scene().FindObjectOfType<game::GameManager>(true)) score = gm->ScoreCount;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "autoplay: %.1f s, throws %d, cuts %d, misses %d, bombs %d, drinks %d, levels completed %d, score %d",
                  Now(game), s.throws, s.cuts, s.misses, s.bombs, s.drinks, s.levelsCompleted, score);
    return buf;
}

}  // namespace zest::app
