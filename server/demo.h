#pragma once
// Fills a fresh service with made-up players across all four leaderboard bands, so the screens
// have something to show on a new machine.
#include <cstdint>
#include <string>

#include "server/store.h"

namespace zest::scores {

// Adds `count` entries with built-in avatars when the store has no entries yet; returns how many
// were added (0 when the store already had players).
int AddDemoEntries(ScoreStore& store, int count, std::uint32_t seed = 2026);

}  // namespace zest::scores
