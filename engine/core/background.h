#pragma once
// A few worker threads for work that must not hold up a frame: rasterizing pictures and making
// sounds while the game starts. Jobs touch only what they are handed (never the scene; the log
// takes a lock); whoever posts them says how results come back to the main thread. At exit, jobs not yet
// begun are dropped and the ones running are waited for.
#include <chrono>
#include <cstddef>
#include <functional>

namespace zest::background {

void Post(std::function<void()> job);
// Blocks until every job posted so far has finished (a loading step that needs all of them).
void WaitIdle();
// Worker threads the pool uses (at least one).
int WorkerCount();

// Runs piece(0) .. piece(count - 1), each once, on this thread and on up to `helpers` helper
// threads (a few kept for this, apart from the workers), and returns when all have run. Pieces
// are taken one at a time by whoever is free, so helpers busy with other shared work hold
// nothing up: what they do not take, this thread does. Pieces must touch nothing another piece
// touches.
void Share(size_t count, const std::function<void(size_t)>& piece, int helpers);
// Shared work is coming soon (the caller's last frame shared its drawing, and this one is
// likely to): up to `helpers` helpers are woken now, while the caller gets its work ready, and
// wait for the next Share awake, for at most `within`. That Share starts them at once instead of
// paying for their waking, which takes as long as drawing part of a frame. StandDown sends
// those still waiting back to sleep (the work did not come).
void Expect(int helpers, std::chrono::microseconds within);
void StandDown();
// Helper threads Share can use (at least one).
int HelperCount();

}  // namespace zest::background
