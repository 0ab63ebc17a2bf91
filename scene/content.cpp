#include "scene/content.h"

namespace zest::game::content {

namespace {
// n slots evenly around the rim, starting at `start` degrees; `bombs` lists slot numbers that
// may hold a bomb.
std::vector<Slot> Ring(int n, float radius, float start, std::vector<int> bombs = {}) {
    std::vector<Slot> out;
    for (int i = 0; i < n; ++i) {
        bool boom = false;
        for (int b : bombs) boom |= b == i;
        out.push_back({start + 360.f * float(i) / float(n), radius, boom, -1});
    }
    return out;
}
}  // namespace

std::vector<WheelLayout> WheelLayouts() {
    return {
        {"wheel_wood", 0.78f, Ring(4, 1.2f, 45)},
        {"wheel_wood_small", 0.95f, Ring(3, 1.05f, 90)},
        {"wheel_melon", 0.8f, Ring(5, 1.2f, 90, {2})},
        {"wheel_stone", 0.8f, Ring(6, 1.22f, 0, {1, 4})},
        {"wheel_donut", 0.8f, Ring(6, 1.2f, 30, {3})},
        {"wheel_wood", 0.82f, Ring(7, 1.25f, 90, {0, 4})},
        {"wheel_stone", 0.84f, Ring(8, 1.28f, 22.5f, {2, 6})},
        {"wheel_melon", 0.8f,
         [] {
             auto s = Ring(4, 1.22f, 0, {2});
             s.push_back({45, 0.55f, false, -1});  // an inner fruit near the pin
             s.push_back({225, 0.55f, false, -1});
             return s;
         }()},
        {"wheel_donut", 0.78f, Ring(5, 1.18f, 18, {})},
    };
}

}  // namespace zest::game::content
