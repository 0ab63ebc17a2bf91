#pragma once
// Token buckets per client key: a burst of `capacity` requests, refilled at `perMinute`. The
// table is bounded: full buckets are forgotten (a fresh one is the same), and when the table is
// full of busy clients a new client is refused rather than letting memory grow.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zest::scores {

struct RateRule {
    double capacity = 0;
    double perMinute = 0;
};

class RateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RateLimiter(std::size_t maxClients = 65536, Clock clock = {});

    // Takes one token from the key's bucket; false when there is none.
    bool Allow(const std::string& key, const RateRule& rule);

    std::size_t TrackedClients();

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point last;
        RateRule rule;
    };
    static double Refilled(const Bucket& b, std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t maxClients_;
    Clock clock_;
};

}  // namespace zest::scores
