#pragma once
// The window's events as the game takes them: pointer, keys, game controllers, text, dropped
// files, focus and size. Kept apart from the frame loop so tests can feed it SDL events.
#include <SDL.h>

#include <map>

#include "app/game.h"

namespace zest::app {

// Places an SDL event's timestamp (milliseconds of SDL's clock) on the scene's unscaled clock,
// from one moment known on both: the time the last frame was taken at.
class EventClock {
public:
    void Mark(double sceneTime, Uint32 ticks) {
        sceneTime_ = sceneTime;
        ticks_ = ticks;
        marked_ = true;
    }
    double At(Uint32 timestamp) const;  // InputSystem::kAtFrame until marked

private:
    double sceneTime_ = 0;
    Uint32 ticks_ = 0;
    bool marked_ = false;
};

// The game controllers plugged in, open while they are (their buttons reach the game only so).
class GameControllers {
public:
    GameControllers() = default;
    GameControllers(const GameControllers&) = delete;
    GameControllers& operator=(const GameControllers&) = delete;
    ~GameControllers();
    void Added(int deviceIndex);
    void Removed(SDL_JoystickID id);
    size_t count() const { return open_.size(); }
    // A trigger is an axis, not a button: it counts as pressed when pulled past most of its
    // way, and again only once it has been let go.
    bool TriggerPressed(SDL_JoystickID id, Uint8 axis, Sint16 value);

private:
    std::map<SDL_JoystickID, SDL_GameController*> open_;
    std::map<std::pair<SDL_JoystickID, Uint8>, bool> triggersHeld_;
};

// Hands one event to the game. Every key, controller button and trigger plays (one-button play)
// but the back key (Escape, the phone's back, a controller's Back), the full-screen shortcuts
// (F11, Alt+Enter), keys held with Ctrl, Alt or the system key (shortcuts), and modifier keys
// on their own. Sets quit on a request to close.
void HandleEvent(Game& game, const SDL_Event& e, const EventClock& clock, GameControllers& pads, bool& quit);

}  // namespace zest::app
