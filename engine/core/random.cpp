/*
 * Draws whole numbers and floats from one shared generator that starts from a fixed seed, so each
 * result depends on how many draws came before it.
 */
#include "engine/core/random.h"

namespace zest {

std::mt19937_64& Random::Engine() {
    static std::mt19937_64 engine{0x5eed2026ULL};
    return engine;
}

void Random::Seed(uint64_t seed) { Engine().seed(seed); }

int Random::Range(int lo, int hi) {
    if (lo == hi) return lo;
    if (lo < hi) return std::uniform_int_distribution<int>(lo, hi - 1)(Engine());
    // Range(5, 2) gives 3, 4 or 5.
    return std::uniform_int_distribution<int>(hi + 1, lo)(Engine());
}

float Random::Range(float lo, float hi) {
    if (lo == hi) return lo;
    if (lo > hi) std::swap(lo, hi);
    // Closed interval: draw on [0, 1] with the top value reachable.
    uint64_t r = Engine()() >> 40;  // 24 random bits
    float t = float(r) / float((1u << 24) - 1);
    return lo + (hi - lo) * t;
}

}  // namespace zest
