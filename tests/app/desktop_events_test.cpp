/*
 * Feeds hand-built SDL events to HandleEvent, runs a frame of a harness game, and checks what the
 * game's input system then reports. Keys and controller buttons have to arrive as a press, as the
 * back key or as nothing, and presses are followed through to a thrown knife. The later tests
 * cover state kept between events: the EventClock that turns SDL tick stamps into scene time, and
 * the GameControllers that remember a pulled trigger. Input is read after the frame that follows
 * the event, so each check runs one first.
 */
#include "app/desktop_events.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "play/knife.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::app;
using zest::test::Harness;

namespace {

// Zeroing the event leaves key.repeat at 0, so it counts as a fresh press unless a test sets it.
SDL_Event KeyEvent(SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint32 timestamp = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.timestamp = timestamp;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event PadEvent(SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = Uint8(button);
    return e;
}

struct Fed {
    bool press;  // a press for the game
    bool back;   // the back key
};

// The clock and controllers are new on each call, so nothing carries over from one event to the
// next. A test that needs a marked clock or a held trigger calls HandleEvent with its own.
Fed Feed(Harness& h, const SDL_Event& e) {
    EventClock clock;
    GameControllers pads;
    bool quit = false;
    HandleEvent(h.game(), e, clock, pads, quit);
    h.Frames(1);
    auto& input = h.scene().System<InputSystem>();
    return {input.PointerDown(), input.BackKeyDown()};
}

}  // namespace

TEST(DesktopEvents, EveryKeyAndButtonPlaysButTheBackKeyAndShortcuts) {
    Harness h;
    h.Frames(2);
    struct Case {
        const char* what;
        SDL_Event event;
        bool press, back;
    };
    const Case cases[] = {
        {"space", KeyEvent(SDLK_SPACE), true, false},
        {"a letter", KeyEvent(SDLK_k), true, false},
        {"an arrow", KeyEvent(SDLK_DOWN), true, false},
        {"Enter", KeyEvent(SDLK_RETURN), true, false},
        {"Escape", KeyEvent(SDLK_ESCAPE), false, true},
        {"the phone's back key", KeyEvent(SDLK_AC_BACK), false, true},
        {"F11", KeyEvent(SDLK_F11), false, false},
        {"Alt+Enter", KeyEvent(SDLK_RETURN, KMOD_LALT), false, false},
        {"a shortcut with Ctrl", KeyEvent(SDLK_q, KMOD_LCTRL), false, false},
        {"Shift on its own", KeyEvent(SDLK_LSHIFT, KMOD_LSHIFT), false, false},
        {"a controller's A", PadEvent(SDL_CONTROLLER_BUTTON_A), true, false},
        {"a controller's Start", PadEvent(SDL_CONTROLLER_BUTTON_START), true, false},
        {"a controller's d-pad", PadEvent(SDL_CONTROLLER_BUTTON_DPAD_UP), true, false},
        {"a controller's Back", PadEvent(SDL_CONTROLLER_BUTTON_BACK), false, true},
        {"a controller's system button", PadEvent(SDL_CONTROLLER_BUTTON_GUIDE), false, false},
    };
    // The cases share one harness, so a case expecting no press right after one that pressed also
    // shows that a press lasts a single frame.
    for (const Case& c : cases) {
        Fed fed = Feed(h, c.event);
        EXPECT_EQ(fed.press, c.press) << c.what;
        EXPECT_EQ(fed.back, c.back) << c.what;
    }
    // A key held down repeats without playing again.
    SDL_Event repeat = KeyEvent(SDLK_k);
    repeat.key.repeat = 1;
    EXPECT_FALSE(Feed(h, repeat).press);
}

TEST(DesktopEvents, AKeyAndAControllerButtonThrowTheKnifeAndTheDPadScrollsAsTheArrowsDo) {
    Harness h;
    h.Frames(2);
    auto* knife = game::KnifeScript::Current(h.scene());
    knife->Playable = 1;  // the attempt is under way, with no container in the way
    Feed(h, KeyEvent(SDLK_z));
    EXPECT_TRUE(knife->clicked()) << "a letter key throws";

    h.Advance(0.3);  // the next knife waits
    auto* next = game::KnifeScript::Waiting(h.scene());
    ASSERT_NE(next, nullptr);
    Feed(h, PadEvent(SDL_CONTROLLER_BUTTON_X));
    EXPECT_TRUE(next->clicked()) << "a controller button throws";

    // Feed returns only the press and the back key, so the arrow is checked by sending the event
    // directly.
    EventClock clock;
    GameControllers pads;
    bool quit = false;
    HandleEvent(h.game(), PadEvent(SDL_CONTROLLER_BUTTON_DPAD_DOWN), clock, pads, quit);
    h.Frames(1);
    EXPECT_TRUE(h.scene().System<InputSystem>().KeyPressed("down"));
}

TEST(DesktopEvents, AnEventKeepsTheMomentItsStampGives) {
    EventClock clock;
    // NaN is unequal even to itself, so the same stamp asked for twice tells "no moment known"
    // from a real time.
    EXPECT_NE(clock.At(1000), clock.At(1000)) << "no mark yet: the event counts at its frame";
    // Ties scene time 12.5 s to tick 40000. Tick 40007 is 7 ms later, 12.507, and 39990 is 10 ms
    // earlier, 12.49, so stamps from before the mark work too.
    clock.Mark(12.5, 40000);
    EXPECT_DOUBLE_EQ(clock.At(40007), 12.507);
    EXPECT_DOUBLE_EQ(clock.At(39990), 12.49);
    // From 0xFFFFFFF0 to 0x10 is 0x20, or 32 ticks across the wrap, hence 3.032.
    clock.Mark(3.0, 0xFFFFFFF0u);  // SDL's 32-bit tick count wraps after 49 days
    EXPECT_NEAR(clock.At(0x10u), 3.032, 1e-9);

    // A key's stamp reaches the game: a key 10 ms into a frame is read as that long before it.
    Harness h;
    h.Frames(2);
    const double sceneNow = h.scene().time.unscaledTimeSinceLevelLoad;
    // Scene time is read before the next frame moves it on, so tick 5000 stands for the start of
    // that frame.
    clock.Mark(sceneNow, 5000);
    GameControllers pads;
    bool quit = false;
    HandleEvent(h.game(), KeyEvent(SDLK_SPACE, KMOD_NONE, 5006), clock, pads, quit);
    h.Frames(1);
    const std::optional<float> age = h.scene().System<InputSystem>().PointerDownAge();
    ASSERT_TRUE(age);
    // The key's stamp is 6 ms after the mark and the frame ends one kStep after it, so the press
    // is kStep less 6 ms old.
    EXPECT_NEAR(*age, Harness::kStep - 0.006, 1e-4);
}

TEST(DesktopEvents, ATriggerPulledThrowsOnceUntilLetGo) {
    Harness h;
    h.Frames(2);
    EventClock clock;
    GameControllers pads;
    bool quit = false;
    // Every pull shares the same controllers object and controller id, which lets one call see
    // that the trigger was already down.
    auto pull = [&](Uint8 axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = 3;
        e.caxis.axis = axis;
        e.caxis.value = value;
        HandleEvent(h.game(), e, clock, pads, quit);
        h.Frames(1);
        return h.scene().System<InputSystem>().PointerDown();
    };
    const Uint8 right = SDL_CONTROLLER_AXIS_TRIGGERRIGHT, left = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    EXPECT_FALSE(pull(right, 12000)) << "a light touch";
    EXPECT_TRUE(pull(right, 30000)) << "pulled";
    EXPECT_FALSE(pull(right, 32767)) << "held: no second throw";
    // Easing to 14000 does not arm the trigger again, so the following 30000 is no new press; only
    // the drop to 0 allows the next.
    EXPECT_FALSE(pull(right, 14000)) << "eased, not let go";
    EXPECT_FALSE(pull(right, 30000));
    EXPECT_FALSE(pull(right, 0));
    EXPECT_TRUE(pull(right, 30000)) << "let go and pulled again";
    EXPECT_TRUE(pull(left, 30000)) << "each trigger on its own";
    // The stick is at full travel, beyond the value that fired the triggers, so it is the axis
    // that rules it out.
    EXPECT_FALSE(pull(SDL_CONTROLLER_AXIS_LEFTX, 32767)) << "a stick is no trigger";
}

TEST(DesktopEvents, QuitAsksToClose) {
    Harness h;
    SDL_Event e{};
    e.type = SDL_QUIT;
    EventClock clock;
    GameControllers pads;
    bool quit = false;
    // The request comes back through the caller's flag at once, with no frame run.
    HandleEvent(h.game(), e, clock, pads, quit);
    EXPECT_TRUE(quit);
}
