#pragma once
// A few worker threads for work that must not hold up a frame: rasterizing pictures and making
// sounds while the game starts. Jobs touch only what they are handed (never the scene; the log
// takes a lock); whoever posts them says how results come back to the main thread. At exit, jobs not yet
// begun are dropped and the ones running are waited for.
#include <functional>

namespace zest::background {

void Post(std::function<void()> job);
// Blocks until every job posted so far has finished (a loading step that needs all of them).
void WaitIdle();
// Worker threads the pool uses (at least one).
int WorkerCount();

}  // namespace zest::background
