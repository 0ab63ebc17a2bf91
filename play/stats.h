#pragma once
// Counters of what happened in play, for the bot's summary and the demo's log. They observe the
// rules; no rule reads them.
namespace zest::game {

struct PlayStats {
    int throws = 0;
    int cuts = 0;
    int misses = 0;
    int bombs = 0;
    int drinks = 0;
    int drinksServed = 0;  // drinks shown (a drink made as the attempt ends is not served)
    int halvesMixed = 0;   // counted halves that reached the mixer
    int levelsCompleted = 0;
    int coinsBanked = 0;
    int attemptsFailed = 0;
    int timeOuts = 0;  // of those, the timer ran out
    static PlayStats& Get() {
        static PlayStats s;
        return s;
    }
    static void Reset() { Get() = PlayStats{}; }
};

}  // namespace zest::game
