#pragma once
// The game's two analytics events, with the analytics SDK's standard names. No other event is
// logged: a completed level in particular logs none.
#include <cstdint>

namespace zest::game {

// The tap that starts a level attempt.
void LogLevelStartEvent(int64_t level, int64_t score);
// The player gives up after a failed attempt.
void LogLevelEndEvent(int64_t level, int64_t success);

}  // namespace zest::game
