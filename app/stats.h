#pragma once
// Frame timing for --stats: every frame's time split into update (the scene without its
// physics), physics (the fixed steps) and render, summed up as one JSON line at exit; and, for
// soak runs, the same figures for each interval with the resident memory. Memory stays flat
// however long the run: times go into fine logarithmic buckets (percentiles within 1 %), and the
// worst frame is kept exactly.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zest {
class Scene;
}

namespace zest::app {

class FrameStats {
public:
    struct Frame {
        double update = 0, physics = 0, render = 0;  // milliseconds
        double total() const { return update + physics + render; }
    };

    void Add(const Frame& f);
    long frames() const { return all_.frames; }

    // {"frames":…, "frame_ms":{"median","p95","p99","worst"}, "update_ms":{…}, "physics_ms":{…},
    //  "render_ms":{…}, "worst_frame":{"number","ms"}} with the members of `extra` added, on one
    // line. Frame numbers count from 1, the first frame of the launch.
    std::string SummaryLine(const nlohmann::json& extra) const;
    // The same figures over the frames since the last call, for a soak run's interval line.
    std::string IntervalLine(const nlohmann::json& extra);

    // Resident memory of this process in KiB (0 when it cannot be read).
    static long ResidentKiB();

    // Counts of values in buckets 1 % wide from 0.1 µs up (values below go in the first).
    class Histogram {
    public:
        void Add(double ms);
        double Percentile(double p) const;  // the bucket's upper edge, never above the worst
        double worst() const { return worst_; }
        long count() const { return count_; }

    private:
        static constexpr size_t kBuckets = 1700;  // 0.1 µs × 1.01^1700 is well past a minute
        std::array<uint32_t, kBuckets> counts_{};
        long count_ = 0;
        double worst_ = 0;
    };

private:
    struct Totals {
        Histogram total, update, physics, render;
        long frames = 0;
        long worstNumber = 0;
        double worstMs = -1;
        void Add(const Frame& f, long number);
        nlohmann::json Figures() const;
    };
    Totals all_, interval_;
};

// --stats-frames: one line per frame, to find which frames are slow and what was on screen:
//   frame  total_ms  update_ms  physics_ms  render_ms  up
// tab-separated under a header line; `up` lists the screens and panels being shown (the root
// canvases that are active, and the active screens and panels inside the game's canvas), comma
// separated, "-" for none. Lines go through a large buffer, so the file costs a frame nothing.
class FrameLog {
public:
    // False (the file left unopened) when the file cannot be created.
    bool Open(const std::string& path);
    bool open() const { return file_ != nullptr; }
    void Add(long number, const FrameStats::Frame& f, const Scene& scene);
    // Writes what is buffered; false when a write failed (a full disk), as at any point before.
    bool Close();

    // What `up` says for the scene as it stands.
    static std::string ScreensUp(const Scene& scene);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    bool failed_ = false;
};

// Milliseconds since `from` on the steady clock.
inline double MillisecondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace zest::app
