#pragma once
// Calls into services that are not built yet. Each one is a plain seam that does nothing (and
// reports nothing) until its service lands; callers already call it at the right moment.
namespace zest::game::pending {

inline void RankBarCallReload() {}

}  // namespace zest::game::pending
