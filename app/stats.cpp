#include "app/stats.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>
#include <vector>

#include "engine/core/scene.h"
#include "engine/ui/ui.h"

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

bool FrameLog::Open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) return false;
    // Flushed every thousand frames or so rather than every frame.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
    failed_ = std::fputs("frame\ttotal_ms\tupdate_ms\tphysics_ms\trender_ms\tup\n", file_.get()) < 0;
    return true;
}

void FrameLog::Add(long number, const FrameStats::Frame& f, const Scene& scene) {
    if (!file_ || failed_) return;
    const std::string up = ScreensUp(scene);
    if (std::fprintf(file_.get(), "%ld\t%.3f\t%.3f\t%.3f\t%.3f\t%s\n", number, f.total(), f.update, f.physics, f.render,
                     up.c_str()) < 0)
        failed_ = true;
}

bool FrameLog::Close() {
    if (!file_) return true;
    const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    file_.reset();
    return flushed && !failed_;
}

std::string FrameLog::ScreensUp(const Scene& scene) {
    // Names in the order met; the same name again (score popups) counts up instead: "Label x3".
    std::vector<std::pair<std::string, int>> up;
    auto name = [&](std::string n) {
        for (auto& [seen, count] : up)
            if (seen == n) return void(++count);
        up.emplace_back(std::move(n), 1);
    };
    auto shown = [](const Ref<GameObject>& g) {  // a UI element that is up (not a sound holder)
        return g && g->activeSelf() && g->GetComponent<RectTransform>();
    };
    for (const GameObject* root : scene.Roots()) {
        if (!root->activeInHierarchy() || !root->GetComponent<Canvas>()) continue;
        if (root->name != "Canvas") {
            name(root->name);  // a canvas of its own: the backdrop, a form, a sponsor break
            continue;
        }
        // The game's canvas holds the HUD and the screens, and a host of panels that are shown
        // one at a time over them: name what is showing.
        for (const Ref<GameObject>& child : root->children()) {
            if (!shown(child)) continue;
            if (child->name != "Panels") {
                name(child->name);
                continue;
            }
            for (const Ref<GameObject>& panel : child->children())
                if (shown(panel)) name(child->name + "/" + panel->name);
        }
    }
    if (up.empty()) return "-";
    std::string line;
    for (auto& [n, count] : up) {
        if (!line.empty()) line += ',';
        line += n;
        if (count > 1) line += " x" + std::to_string(count);
    }
    return line;
}

}  // namespace zest::app
