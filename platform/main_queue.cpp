/*
 * Runs posted callbacks in due order against a clock that only Advance moves. Negative delays and
 * time steps count as zero, so that clock can't run backwards.
 */
#include "platform/main_queue.h"

#include <algorithm>

namespace zest::platform {

void MainThreadQueue::Post(std::function<void()> fn, double delay) {
    if (!fn) return;
    items_.push_back({now_ + std::max(0.0, delay), seq_++, std::move(fn)});
}

void MainThreadQueue::Advance(double dt) {
    now_ += std::max(0.0, dt);
    const uint64_t queuedBefore = seq_;
    for (;;) {
        auto next = items_.end();
        // Searched afresh each round, since the erase and any Post from a callback can invalidate
        // iterators.
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->seq >= queuedBefore || it->due > now_) continue;
            if (next == items_.end() || it->due < next->due || (it->due == next->due && it->seq < next->seq)) next = it;
        }
        if (next == items_.end()) return;
        // Out of the list before it runs: the callback may post more.
        std::function<void()> fn = std::move(next->fn);
        items_.erase(next);
        fn();
    }
}

}  // namespace zest::platform
