#include "app/stats.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace zest::app {

namespace {

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t rank = size_t(p / 100.0 * double(sorted.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

double Round(double ms) { return double(std::llround(ms * 1000.0)) / 1000.0; }  // to the microsecond

nlohmann::json Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {{"median", Round(Percentile(v, 50))},
            {"p95", Round(Percentile(v, 95))},
            {"p99", Round(Percentile(v, 99))},
            {"worst", Round(v.empty() ? 0 : v.back())}};
}

}  // namespace

void FrameStats::Add(const Frame& f) { all_.push_back(f); }

nlohmann::json FrameStats::Figures(const std::vector<Frame>& frames, long firstNumber) {
    std::vector<double> total, update, physics, render;
    long worst = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        total.push_back(f.total());
        update.push_back(f.update);
        physics.push_back(f.physics);
        render.push_back(f.render);
        if (worst < 0 || f.total() > frames[size_t(worst)].total()) worst = long(i);
    }
    nlohmann::json j;
    j["frames"] = frames.size();
    j["frame_ms"] = Spread(total);
    j["update_ms"] = Spread(update);
    j["physics_ms"] = Spread(physics);
    j["render_ms"] = Spread(render);
    // Frame numbers count from 1, the first frame of the launch.
    j["worst_frame"] = {{"number", worst < 0 ? 0 : firstNumber + worst},
                        {"ms", worst < 0 ? 0.0 : Round(frames[size_t(worst)].total())}};
    return j;
}

std::string FrameStats::SummaryLine(const nlohmann::json& extra) const {
    nlohmann::json j = Figures(all_, 1);
    j.update(extra);
    return j.dump();
}

std::string FrameStats::IntervalLine(const nlohmann::json& extra) {
    std::vector<Frame> slice(all_.begin() + long(intervalStart_), all_.end());
    nlohmann::json j = Figures(slice, long(intervalStart_) + 1);
    j.update(extra);
    intervalStart_ = all_.size();
    return j.dump();
}

long FrameStats::ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace zest::app
