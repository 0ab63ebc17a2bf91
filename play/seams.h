#pragma once
// Calls into the play pieces that are not in the scene yet (the knife, the timer). Each is a
// plain seam that does nothing until its component lands.
namespace zest {
class GameObject;
class Scene;
}  // namespace zest

namespace zest::game::seams {

inline void TimerStopProcess(GameObject*) {}
// No knife is in play yet, so no level attempt is running.
inline int CurrentKnifePlayable(Scene&) { return 0; }

}  // namespace zest::game::seams
