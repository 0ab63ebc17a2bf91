#pragma once
// The engine's one random generator, seedable so headless runs and tests repeat exactly.
#include <cstdint>
#include <random>

namespace zest {

class Random {
public:
    static void Seed(uint64_t seed);
    // Whole numbers from lo (included) to hi (excluded). With the bounds given high first
    // (lo > hi) the draw yields the same count of values from the other end: hi is excluded
    // and lo included, i.e. hi + 1 .. lo. Equal bounds give that bound.
    static int Range(int lo, int hi);
    // Floats from lo to hi, both ends included.
    static float Range(float lo, float hi);
    static std::mt19937_64& Engine();
};

}  // namespace zest
