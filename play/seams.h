#pragma once
// Calls into the play pieces that are not in the scene yet (lives, the timer). Each is a plain
// seam that does nothing until its component lands; the callers already call at the right moment.
namespace zest {
class GameObject;
class Scene;
}  // namespace zest

namespace zest::game::seams {

inline void TimerStopProcess(GameObject*) {}
inline void TimerCallStart(GameObject*, float) {}
inline void LivesReduct(GameObject*, int) {}
// Without a life row no attempt can run out of lives.
inline bool LivesGameOver(GameObject*) { return false; }

}  // namespace zest::game::seams
