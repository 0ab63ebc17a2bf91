#include "app/stats.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace zest::app {

namespace {

constexpr double kFirstEdgeMs = 0.0001;  // 0.1 µs
const double kLogStep = std::log(1.01);

double Round(double ms) { return double(std::llround(ms * 1000.0)) / 1000.0; }  // to the microsecond

}  // namespace

void FrameStats::Histogram::Add(double ms) {
    ms = std::max(0.0, ms);
    size_t b = 0;
    if (ms > kFirstEdgeMs) b = size_t(std::ceil(std::log(ms / kFirstEdgeMs) / kLogStep));
    counts_[std::min(b, kBuckets - 1)] += 1;
    ++count_;
    worst_ = std::max(worst_, ms);
}

double FrameStats::Histogram::Percentile(double p) const {
    if (count_ == 0) return 0;
    // Nearest rank: the smallest value with at least p % of the values at or below it.
    const long rank = std::clamp(long(std::ceil(p / 100.0 * double(count_))), 1L, count_);
    long seen = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
        seen += counts_[b];
        if (seen >= rank) return std::min(worst_, kFirstEdgeMs * std::exp(double(b) * kLogStep));
    }
    return worst_;
}

void FrameStats::Totals::Add(const Frame& f, long number) {
    total.Add(f.total());
    update.Add(f.update);
    physics.Add(f.physics);
    render.Add(f.render);
    ++frames;
    if (f.total() > worstMs) worstMs = f.total(), worstNumber = number;
}

nlohmann::json FrameStats::Totals::Figures() const {
    auto spread = [](const Histogram& h) {
        return nlohmann::json{{"median", Round(h.Percentile(50))},
                              {"p95", Round(h.Percentile(95))},
                              {"p99", Round(h.Percentile(99))},
                              {"worst", Round(h.worst())}};
    };
    nlohmann::json j;
    j["frames"] = frames;
    j["frame_ms"] = spread(total);
    j["update_ms"] = spread(update);
    j["physics_ms"] = spread(physics);
    j["render_ms"] = spread(render);
    j["worst_frame"] = {{"number", worstNumber}, {"ms", frames ? Round(total.worst()) : 0.0}};
    return j;
}

void FrameStats::Add(const Frame& f) {
    all_.Add(f, all_.frames + 1);
    interval_.Add(f, all_.frames);
}

std::string FrameStats::SummaryLine(const nlohmann::json& extra) const {
    nlohmann::json j = all_.Figures();
    if (extra.is_object()) j.update(extra);
    return j.dump();
}

std::string FrameStats::IntervalLine(const nlohmann::json& extra) {
    nlohmann::json j = interval_.Figures();
    if (extra.is_object()) j.update(extra);
    interval_ = Totals{};
    return j.dump();
}

long FrameStats::ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace zest::app
