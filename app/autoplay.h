#pragma once
// A bot that plays as a person would: it waits for a fruit to line up above the knife, throws
// after a human-like reaction time, avoids bombs, and now and then throws badly.
#include <string>

namespace zest::app {

class Game;

class Autoplay {
public:
    explicit Autoplay(unsigned long long seed = 1);
    // Looks at the scene and gives this frame's input (call before the frame runs).
    void Frame(Game& game);
    // "autoplay: 180.0 s, throws 210, cuts 250, ..." for the end of a run.
    std::string Summary(const Game& game) const;

private:
    double Now(const Game& game) const;
    double lastThrow_ = -10;
    double aimingSince_ = -1;
    double reactionAt_ = -1;
    double readySince_ = -1;
    unsigned long long state_;
    double NextUnit();  // 0..1, the bot's own dice (keeps the game's draws untouched)
};

}  // namespace zest::app
