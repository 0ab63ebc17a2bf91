#pragma once
// The analytics SDK as the game reaches it: named events with 64-bit integer parameters. It
// reports nothing back.
//
// Two implementations: DesktopAnalytics (below: JSON lines in analytics.jsonl in the data
// folder) and FakeAnalytics (platform/analytics_fake.h, records what was logged).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/prefs/data_file.h"
#include "engine/prefs/write_behind.h"
#include "platform/main_queue.h"

namespace zest::platform {

// The SDK's standard event and parameter names.
namespace analytics {
inline constexpr const char* kEventLevelStart = "level_start";
inline constexpr const char* kEventLevelEnd = "level_end";
inline constexpr const char* kParameterLevel = "level";
inline constexpr const char* kParameterScore = "score";
inline constexpr const char* kParameterSuccess = "success";
}  // namespace analytics

struct AnalyticsParameter {
    std::string name;
    int64_t value = 0;
    bool operator==(const AnalyticsParameter&) const = default;
};

class AnalyticsSdk {
public:
    virtual ~AnalyticsSdk() = default;
    virtual void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) = 0;
    // One frame of dt seconds (the desktop writes what was logged).
    virtual void Pump(float dt) = 0;
};

// The implementation in use: a DesktopAnalytics with default options unless another was installed.
AnalyticsSdk& CurrentAnalytics();
void SetAnalytics(std::unique_ptr<AnalyticsSdk> analytics);  // nullptr: back to a fresh desktop one

// The desktop stand-in: one JSON object per line, {"time":…, "event":…, "params":{…}}, appended
// to analytics.jsonl in the data folder. Events are buffered and appended once per frame pump
// (one small write); past maxBytes the oldest lines are dropped so that about half the limit
// remains. A damaged file is set aside with one warning.
class DesktopAnalytics final : public AnalyticsSdk {
public:
    struct Options {
        std::string dataDir;           // empty: the application's data folder; none: memory only
        size_t maxBytes = 256 * 1024;  // the file never grows past this
    };
    DesktopAnalytics();
    explicit DesktopAnalytics(Options options);
    ~DesktopAnalytics() override;  // writes what is still buffered

    void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) override;
    void Pump(float dt) override;
    // Appends what is buffered now (held while a trim of the file is on its way, so no line
    // lands in the copy it replaces).
    void Flush();

    const std::string& file() const { return file_; }  // empty when kept in memory

private:
    Options options_;
    std::string file_;
    std::string buffer_;
    bool checked_ = false;                              // the file was looked at once for damage
    datafile::SaveReporter saves_{"Analytics events"};  // says a failing write once
    // The rare rewrite that drops the oldest lines, written behind the frames. Last: gone (its
    // write finished and reported) before what its report uses.
    datafile::FileWriter trims_;
    void CheckFile();
    void Trim(bool now);
    void Append(bool now);
};

}  // namespace zest::platform
