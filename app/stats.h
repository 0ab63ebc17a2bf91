#pragma once
// Frame timing for --stats: every frame's time split into update (the scene without its
// physics), physics (the fixed steps) and render, summed up as one JSON line at exit; and, for
// soak runs, the same figures for each interval with the resident memory.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zest::app {

class FrameStats {
public:
    struct Frame {
        double update = 0, physics = 0, render = 0;  // milliseconds
        double total() const { return update + physics + render; }
    };

    void Add(const Frame& f);
    long frames() const { return long(all_.size()); }

    // {"frames":…, "frame_ms":{"median","p95","p99","worst"}, "update_ms":{…}, "physics_ms":{…},
    //  "render_ms":{…}, "worst_frame":{"number","ms"}} with the members of `extra` added, on one
    // line.
    std::string SummaryLine(const nlohmann::json& extra) const;
    // The same figures over the frames since the last call, for a soak run's interval line.
    std::string IntervalLine(const nlohmann::json& extra);

    // Resident memory of this process in KiB (0 when it cannot be read).
    static long ResidentKiB();

private:
    static nlohmann::json Figures(const std::vector<Frame>& frames, long firstNumber);
    std::vector<Frame> all_;
    size_t intervalStart_ = 0;
};

// Milliseconds since `from` on the steady clock.
inline double MillisecondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace zest::app
