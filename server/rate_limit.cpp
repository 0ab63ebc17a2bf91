/*
 * Buckets refill lazily, with no timer: Allow works out what a key has regained since its last
 * call, then takes one token, all under one mutex.
 */
#include "server/rate_limit.h"

#include <algorithm>

namespace zest::scores {

RateLimiter::RateLimiter(std::size_t maxClients, Clock clock) : maxClients_(maxClients), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

double RateLimiter::Refilled(const Bucket& b, std::chrono::steady_clock::time_point now) {
    double minutes = std::chrono::duration<double, std::ratio<60>>(now - b.last).count();
    // Fractions count: at 30 per minute, an empty bucket holds 0.5 after one second, which Allow
    // still refuses.
    return std::min(b.rule.capacity, b.tokens + minutes * b.rule.perMinute);
}

bool RateLimiter::Allow(const std::string& key, const RateRule& rule) {
    auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxClients_) {
            // Buckets that have filled up again hold nothing worth keeping.
            std::erase_if(buckets_,
                          [&](const auto& kv) { return Refilled(kv.second, now) >= kv.second.rule.capacity; });
            if (buckets_.size() >= maxClients_) return false;
        }
        it = buckets_.emplace(key, Bucket{rule.capacity, now, rule}).first;
    }
    Bucket& b = it->second;
    // Stored before refilling, so this call's rule sets the rate and cap; the sweep above later
    // reads it too.
    b.rule = rule;
    b.tokens = Refilled(b, now);
    // Moves on even when refused: the time is already credited in tokens and must not count twice.
    b.last = now;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

std::size_t RateLimiter::TrackedClients() {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace zest::scores
