#pragma once
// An analytics SDK for tests: keeps every event in order.
#include "platform/analytics.h"

namespace zest::platform {

class FakeAnalytics final : public AnalyticsSdk {
public:
    struct Event {
        std::string name;
        std::vector<AnalyticsParameter> parameters;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;

    void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) override {
        events.push_back({name, parameters});
    }
    void Pump(float) override {}
};

}  // namespace zest::platform
