#pragma once
// A bot that plays as a person would: it waits for a fruit to line up above the knife, throws
// after a human-like reaction time, avoids bombs, and now and then throws badly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"

namespace zest {
class GameObject;
class Scene;
}

namespace zest::app {

class Game;

class Autoplay {
public:
    // Recording keeps every press for a script (below): a soak run of hours that does not ask
    // for one holds none of them.
    enum class Record { No, Yes };
    explicit Autoplay(unsigned long long seed = 1, Record record = Record::No);
    // Looks at the scene and gives this frame's input (call before the frame runs).
    void Frame(Game& game);
    // "autoplay: 180.0 s, throws 210, cuts 250, ..." for the end of a run.
    std::string Summary(const Game& game) const;
    // Every press the bot made when recording, as script lines ("at <t> tap", "at <t> click
    // <path>"), so a run can be replayed exactly with --script.
    const std::vector<std::string>& recorded() const { return recorded_; }

private:
    double Now(const Game& game) const;
    bool HandlePanels(Game& game, double now);
    // A button of a screen the bot answers (the consent form, a sponsor break, the review
    // prompt), by its name: such a button is unique while its screen is up. The whole scene is
    // searched again only when objects came, went or changed parent since the last search.
    struct Lookup {
        uint64_t epoch = 0;
        size_t objects = size_t(-1);
        GameObject* found = nullptr;
    };
    static GameObject* Find(Scene& scene, Lookup& lookup, std::string_view name);
    Lookup consent_, sponsor_, review_;
    struct PathForecast {
        bool fruit = false;
        bool bomb = false;
    };
    PathForecast Forecast(Scene& scene, Vec3 knifePos, double lead);
    std::unordered_map<uint64_t, Vec2> lastSeen_;
    std::vector<std::string> recorded_;
    bool recording_ = false;
    void Note(std::string line);
    void Tap(Game& game);
    bool Click(Game& game, const std::string& path);
    double lastDt_ = 0;
    double panelSince_ = -1;
    bool breakTaken_ = false;
    int levelsBefore_ = -1;  // the counts when the bot began: the game-wide ones may be older
    int timeOutsBefore_ = 0;
    double lastThrow_ = -10;
    double aimingSince_ = -1;
    double reactionAt_ = -1;
    double readySince_ = -1;
    unsigned long long state_;
    double NextUnit();  // 0..1, the bot's own dice (keeps the game's draws untouched)
};

}  // namespace zest::app
