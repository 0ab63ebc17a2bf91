#include "app/autoplay.h"

#include <cmath>
#include <cstdio>

#include "app/game.h"
#include "engine/core/log.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/stats.h"
#include "play/target.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"

namespace zest::app {

using game::KnifeScript;
using game::PlayStats;

Autoplay::Autoplay(unsigned long long seed, Record record)
    : recording_(record == Record::Yes), state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

void Autoplay::Note(std::string line) {
    if (recording_) recorded_.push_back(std::move(line));
}

double Autoplay::NextUnit() {
    // xorshift64*: the bot's own dice, so its choices never shift the game's random draws.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return double((state_ * 0x2545F4914F6CDD1DULL) >> 11) / double(1ULL << 53);
}

// The unscaled clock, as a script reads it: a sponsor break holds the game clock, not the player.
double Autoplay::Now(const Game& game) const { return const_cast<Game&>(game).scene().time.unscaledTimeSinceLevelLoad; }

GameObject* Autoplay::Find(Scene& scene, Lookup& lookup, std::string_view name) {
    // Freeing an object moves the epoch on, so a pointer found while it reads the same is good.
    if (lookup.epoch != scene.structureEpoch() || lookup.objects != scene.objectCount()) {
        lookup.found = scene.Find(name, true);
        lookup.epoch = scene.structureEpoch();
        lookup.objects = scene.objectCount();
    }
    GameObject* g = lookup.found;
    return g && g->activeInHierarchy() && !g->destroyed() ? g : nullptr;
}

// Panels and boxes wait for their buttons; the bot presses what a player would, after a moment
// to read them. Returns whether something is in the way of play.
bool Autoplay::HandlePanels(Game& game, double now) {
    Scene& scene = game.scene();
    // A screen that waits for one button: pressed once the player has had a moment to read it.
    auto pressAfter = [&](GameObject& button, double seconds) {
        if (panelSince_ < 0) panelSince_ = now;
        if (now - panelSince_ > seconds) {
            Click(game, button.Path());
            panelSince_ = -1;
        }
        return true;
    };
    // The consent form and the sponsor screen of the ad services come first, as a player sees them.
    if (GameObject* accept = Find(scene, consent_, "ConsentAcceptButton")) return pressAfter(*accept, 0.8);
    if (GameObject* close = Find(scene, sponsor_, "SponsorCloseButton")) {
        auto* label = close->GetComponentInChildren<Text>();
        if (label && label->text == "CLOSE") Click(game, close->Path());  // watched to the end
        return true;
    }
    // The review prompt takes every press while it is up: five stars.
    if (GameObject* star = Find(scene, review_, "ReviewStar5")) return pressAfter(*star, 1.0);
    GameObject* host = scene.FindPath("Canvas/Panels");
    GameObject* open = nullptr;
    if (host)
        for (auto& p : host->children())
            if (p && p->activeSelf() && p->GetComponent<RectTransform>() && p->childCount() > 0) open = p.get();
    if (GameObject* shop = scene.FindPath("Canvas/KnifeMenu"); shop && shop->activeSelf()) open = shop;
    if (!open) {
        panelSince_ = -1;
        return false;
    }
    if (panelSince_ < 0) panelSince_ = now;
    // A player reads a panel before pressing; the level report takes a moment to count up.
    const double readFor = open->name == "LevelComplete" ? 1.6 : 0.7;
    if (now - panelSince_ < readFor) return true;
    panelSince_ = -1;
    std::string base = open->Path() + "/";
    const std::string& name = open->name;
    if (name == "LevelComplete") {
        Click(game, base + "NextButton");
    } else if (name == "GameOver") {
        int price = game::Modules::ContinuePrice();
        bool rich = game::EncryptedPlayerPrefs::GetInt("Coins", 0) >= price;
        GameObject* video = open->GetChild(1);
        double dice = NextUnit();
        if (video && video->activeSelf() && dice < 0.35)
            Click(game, base + "VideoContinue");
        else if (rich && dice < 0.7)
            Click(game, base + "CoinContinue");
        else
            Click(game, base + "NoThanks");
    } else if (name == "BuyKnife") {
        Click(game, base + "BuyButton");
    } else if (name == "CoinBox") {
        Click(game, base + "Later");
    } else if (name == "VideoCoins") {
        Click(game, base + "Card/Close");
    } else if (name == "ExitMenu" || name == "QuitMenu") {
        Click(game, base + "Card/No");
    } else if (name == "KnifeMenu") {
        Click(game, base + "BackBTN");
    } else {
        Click(game, base + "OkButton");  // announcements
    }
    return true;
}

// Straight up the knife's path: fruit and bombs whose predicted place is on it when the knife
// arrives. Wheel fruit turn with their wheel; tossed fruit keep their current velocity.
Autoplay::PathForecast Autoplay::Forecast(Scene& scene, Vec3 knifePos, double lead) {
    PathForecast out;
    constexpr float kKnifeSpeed = 24;  // units per second, early in the flight
    constexpr float kHalfWidth = 0.32f;
    std::unordered_map<uint64_t, Vec2> seen;
    // Whatever can be hit has an active collider: those are listed by type, not found in a
    // walk of every object.
    for (Collider2D* col : scene.FindObjectsOfType<Collider2D>()) {
        GameObject* g = &col->gameObject();
        bool fruit = g->tag == "Fruits";
        bool bomb = g->tag == "Boom" || g->tag == "BoomGold";
        if (!fruit && !bomb) continue;
        // An object's first collider is the one that says whether it can be hit.
        if (g->GetComponent<Collider2D>() != col || g->childCount() == 0) continue;  // already cut or exploded
        Vec2 p = g->Position().xy();
        uint64_t key = (uint64_t(g->Id().index) << 32) | g->Id().generation;
        seen[key] = p;
        float t = float(lead) + std::max(0.f, p.y - (knifePos.y + 0.7f)) / kKnifeSpeed;
        Vec2 future = p;
        GameObject* wheel = g->parent() ? g->parent()->parent() : nullptr;
        auto* body = wheel ? wheel->GetComponent<Rigidbody2D>() : nullptr;
        if (body && wheel->GetComponent<game::RandomRotation>()) {
            Vec2 c = wheel->Position().xy();
            future = c + Rotate(p - c, body->angularVelocity() * t);
        } else if (auto it = lastSeen_.find(key); it != lastSeen_.end() && lastDt_ > 0) {
            Vec2 v = (p - it->second) * float(1.0 / lastDt_);
            future = p + v * t;
        }
        if (std::fabs(future.x - knifePos.x) < kHalfWidth && future.y > knifePos.y && future.y < 5.0f)
            (fruit ? out.fruit : out.bomb) = true;
    }
    lastSeen_ = std::move(seen);
    return out;
}

void Autoplay::Frame(Game& game) {
    Scene& scene = game.scene();
    double now = Now(game);
    lastDt_ = scene.time.deltaTime;
    auto* gm = scene.FindObjectOfType<game::GameManager>();
    if (!gm) return;
    if (levelsBefore_ < 0) {
        levelsBefore_ = PlayStats::Get().levelsCompleted;
        timeOutsBefore_ = PlayStats::Get().timeOuts;
    }
    if (HandlePanels(game, now)) {
        readySince_ = -1;  // the ready screen is looked at once the panel has gone
        return;
    }

    KnifeScript* knife = KnifeScript::Current(scene);
    if (!knife || knife->cantPlay || knife->clicked()) {
        aimingSince_ = -1;
        return;
    }
    if (knife->Playable == 0) {
        // After its first level the bot takes one long break on the ready screen, as players do;
        // the timer already runs there, so that attempt ends on time.
        if (PlayStats::Get().levelsCompleted > levelsBefore_ && !breakTaken_) {
            if (PlayStats::Get().timeOuts > timeOutsBefore_) breakTaken_ = true;
            return;
        }
        if (readySince_ < 0) readySince_ = now;
        if (now - readySince_ > 0.8) {
            Tap(game);
            readySince_ = -1;
        }
        return;
    }
    if (now - lastThrow_ < 0.3) return;  // a hand needs a moment between throws
    if (aimingSince_ < 0) aimingSince_ = now;

    // Where will things be when a knife thrown after a human reaction gets there?
    if (reactionAt_ < 0) reactionAt_ = now + 0.06 + 0.12 * NextUnit();
    if (now < reactionAt_) return;
    double lead = 0.02 + 0.05 * NextUnit();  // the hand is a little late or early
    PathForecast f = Forecast(scene, knife->gameObject().Position(), lead);
    bool careless = NextUnit() < 0.01;
    bool throwNow = (f.fruit && (!f.bomb || careless)) || now - aimingSince_ > 3.0;
    if (throwNow) {
        Tap(game);
        lastThrow_ = now;
        aimingSince_ = -1;
        reactionAt_ = -1;
    }
}

void Autoplay::Tap(Game& game) {
    char line[64];
    std::snprintf(line, sizeof line, "at %.6f tap", Now(game));
    Note(line);
    game.Tap();
}

bool Autoplay::Click(Game& game, const std::string& path) {
    char line[64];
    std::snprintf(line, sizeof line, "at %.6f click ", Now(game));
    Note(line + path);
    // Said aloud so a watcher of the log (the durability test) can tell a spend from a lost coin.
    for (const char* spender : {"CoinContinue", "BuyButton"}) {
        const std::string tail = std::string("/") + spender;
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
            Log::Info("autoplay: presses " + path + ", which may spend coins");
        }
    }
    return game.Click(path);
}

std::string Autoplay::Summary(const Game& game) const {
    const PlayStats& s = PlayStats::Get();
    int score = 0;
    if (auto* gm = const_cast<Game&>(game).scene().FindObjectOfType<game::GameManager>(true)) score = gm->ScoreCount;
    char buf[384];
    std::snprintf(buf, sizeof buf,
                  "autoplay: %.1f s, throws %d, cuts %d, misses %d, bombs %d, drinks %d, levels completed %d, score %d "
                  "(drinks served %d, coins banked %d, coins stored %d, attempts failed %d, %d of them on time)",
                  Now(game), s.throws, s.cuts, s.misses, s.bombs, s.drinks, s.levelsCompleted, score, s.drinksServed,
                  s.coinsBanked, game::EncryptedPlayerPrefs::GetInt("Coins", 0), s.attemptsFailed, s.timeOuts);
    return buf;
}

}  // namespace zest::app
