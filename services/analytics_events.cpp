/*
 * Sends the start and the end of a level attempt to the current analytics service as named events,
 * passing the caller's integers on unchanged and looking the service up at each call.
 */
#include "services/analytics_events.h"

#include "platform/analytics.h"

namespace zest::game {

namespace names = platform::analytics;

void LogLevelStartEvent(int64_t level, int64_t score) {
    platform::CurrentAnalytics().LogEvent(names::kEventLevelStart,
                                          {{names::kParameterLevel, level}, {names::kParameterScore, score}});
}

void LogLevelEndEvent(int64_t level, int64_t success) {
    platform::CurrentAnalytics().LogEvent(names::kEventLevelEnd,
                                          {{names::kParameterLevel, level}, {names::kParameterSuccess, success}});
}

}  // namespace zest::game
