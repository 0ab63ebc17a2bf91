#pragma once
// Calls into services that are not built yet. Each one is a plain seam that does nothing (and
// reports nothing) until its service lands; callers already call it at the right moment.
namespace zest::game::pending {

inline bool SocialSdkInitialized() { return false; }
inline void StartSocialSdkInitialization() {}
inline void GameServicesUpdateScore() {}
inline void GameServicesUnlockLevelAch() {}
inline void StartReviewRequest() {}

}  // namespace zest::game::pending

namespace zest::game::pending {
inline void AnalyticsLevelStart(int /*level*/, int /*score*/) {}
inline void ReportAchievement(const char* /*name*/) {}
}  // namespace zest::game::pending

namespace zest::game::pending {
inline void AnalyticsLevelEnd(int /*level*/, int /*success*/) {}
inline void RankBarCallReload() {}
inline void ShowLeaderboard() {}
inline void ClickShareFB() {}
}  // namespace zest::game::pending
