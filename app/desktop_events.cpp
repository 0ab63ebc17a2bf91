/*
 * Turns SDL events into calls on the game's input system, renderer and focus handling. HandleEvent
 * switches on the event type and converts window positions to canvas points. Presses that play
 * carry a time from EventClock, so a press is placed when it happened and not when its frame ran.
 * GameControllers owns the open pads and remembers which triggers are held, so controller events
 * have to be given the same instance each time.
 */
#include "app/desktop_events.h"

#include <cctype>
#include <string>

#include "engine/core/log.h"
#include "engine/input/input.h"

namespace zest::app {

// Marked at scene time 10.0 with ticks 5000, an event stamped 4990 gives a delta of -10 and lands
// at 9.99. The signed cast is what lets an event lie before the mark.
double EventClock::At(Uint32 timestamp) const {
    if (!marked_) return InputSystem::kAtFrame;
    // The difference of two 32-bit tick counts stays right across their wrap.
    const auto delta = static_cast<Sint32>(timestamp - ticks_);
    return sceneTime_ + double(delta) / 1000.0;
}

GameControllers::~GameControllers() {
    for (auto& [id, pad] : open_) SDL_GameControllerClose(pad);
}

void GameControllers::Added(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) {
        Log::Warning(std::string("cannot open game controller: ") + SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // SDL counts opens of the same device, so closing here drops only the extra one and the stored
    // handle stays usable.
    if (!open_.emplace(id, pad).second) SDL_GameControllerClose(pad);  // already open
}

// Two thresholds keep a jittering axis from firing repeatedly. Readings of 25000, 10000, 25000,
// 7000, 25000 return true, false, false, false, true: 10000 is not low enough to release, 7000 is.
bool GameControllers::TriggerPressed(SDL_JoystickID id, Uint8 axis, Sint16 value) {
    // The first reading of an axis creates its entry as false, that is, not held.
    bool& held = triggersHeld_[{id, axis}];
    if (!held && value > 24000) return held = true;
    if (held && value < 8000) held = false;
    return false;
}

void GameControllers::Removed(SDL_JoystickID id) {
    // Done before the lookup can return early, so a trigger held at unplugging leaves no state
    // behind.
    std::erase_if(triggersHeld_, [id](const auto& t) { return t.first.first == id; });
    auto it = open_.find(id);
    if (it == open_.end()) return;
    SDL_GameControllerClose(it->second);
    open_.erase(it);
}

namespace {

std::string KeyName(SDL_Keycode k) {
    const char* name = SDL_GetKeyName(k);
    std::string n = name ? name : "";
    // The cast matters because tolower is undefined for negative values, which bytes of a
    // non-ASCII key name can be.
    for (auto& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

bool IsModifier(SDL_Keycode k) {
    switch (k) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

// Controller buttons under the names the screens read: the d-pad scrolls lists as the arrow keys do.
std::string ButtonName(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return "up";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return "down";
        default: {
            // Button A becomes "pad a"; a button SDL has no name for becomes "pad button".
            const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
            return std::string("pad ") + (name ? name : "button");
        }
    }
}

}  // namespace

void HandleEvent(Game& game, const SDL_Event& e, const EventClock& clock, GameControllers& pads, bool& quit) {
    auto& input = game.scene().System<InputSystem>();
    switch (e.type) {
        case SDL_QUIT:
            quit = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL can also report a touch as a mouse event. Those are skipped here and below
            // because the finger cases handle them, and one touch would otherwise press twice.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                Vec2 p = game.renderer().WindowToCanvas(e.button.x, e.button.y);
                if (e.type == SDL_MOUSEBUTTONDOWN)
                    input.PressAt(p, clock.At(e.button.timestamp));
                else
                    input.PointerUp(p);
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
                input.PointerMove(game.renderer().WindowToCanvas(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            float notches = float(e.wheel.y);
            // A flipped wheel reports its sign reversed, so it is negated to give one direction on
            // every system.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            input.Wheel(game.renderer().WindowToCanvas(x, y), notches);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int w = 0, h = 0;
            if (SDL_Window* window = game.renderer().window()) SDL_GetWindowSize(window, &w, &h);
            // Finger positions are fractions of the window: 0.5 across a window 800 wide is 400.
            // With no window the size stays 0 and so does the point.
            Vec2 p = game.renderer().WindowToCanvas(int(e.tfinger.x * float(w)), int(e.tfinger.y * float(h)));
            if (e.type == SDL_FINGERDOWN)
                input.PressAt(p, clock.At(e.tfinger.timestamp));
            else if (e.type == SDL_FINGERMOTION)
                input.PointerMove(p);
            else
                input.PointerUp(p);
            break;
        }
        case SDL_TEXTINPUT:
            input.TextInput(e.text.text);
            break;
        case SDL_DROPFILE:
            if (e.drop.file) game.DropFile(e.drop.file);
            break;
        case SDL_KEYDOWN: {
            // A key held down counts as one press.
            if (e.key.repeat) break;
            const SDL_Keycode k = e.key.keysym.sym;
            const Uint16 mod = e.key.keysym.mod;
            // Tested ahead of the modifier branch, which would otherwise take Alt+Enter as an
            // ordinary shortcut.
            if (k == SDLK_F11 || (k == SDLK_RETURN && (mod & KMOD_ALT))) {
                game.renderer().ToggleFullscreen();
            } else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
                input.KeyDown("escape");
            } else if (const std::string name = KeyName(k); name.empty()) {
                break;
            } else if (IsModifier(k) || (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
                input.KeyDown(name);
            } else {
                input.PlayKey(name, clock.At(e.key.timestamp));
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // Here SDL's "which" is a device index; on removal it is the instance id, the key of
            // the open pads.
            pads.Added(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            pads.Removed(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK)
                input.KeyDown("escape");
            else if (e.cbutton.button != SDL_CONTROLLER_BUTTON_GUIDE)  // the system's own button
                input.PlayKey(ButtonName(e.cbutton.button), clock.At(e.cbutton.timestamp));
            break;
        case SDL_CONTROLLERAXISMOTION:
            // The axis test comes first, so stick movement never reaches TriggerPressed.
            if ((e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) &&
                pads.TriggerPressed(e.caxis.which, e.caxis.axis, e.caxis.value))
                input.PlayKey("pad trigger", clock.At(e.caxis.timestamp));
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_MINIMIZED:
                    // Minimizing can send both events; SetFocused ignores a repeat of the state it
                    // already has.
                    game.SetFocused(false);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_RESTORED:
                    game.SetFocused(true);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    game.renderer().WindowResized();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace zest::app
