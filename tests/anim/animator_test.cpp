/*
 * Drives an animator through whole scene frames and checks what it does to a small object tree:
 * poses, events, parameters, transitions, layers, enabling and cloning. Each scene test builds a
 * controller, assigns it to an animator and steps the scene, then reads back transforms, the image
 * colour, state names, or the calls a listener on the same object recorded. A state that is
 * started or jumped to with Play spends its first frame on the pose at its start time, and time
 * moves from the next frame on, which is why frame counts are often written as 1 + n. The last
 * test needs no scene and checks which mistakes the builder refuses.
 */
#include "engine/anim/animator.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/ui/ui.h"

using namespace zest;

namespace {
// 1/16 s is exact in binary, so state times land exactly on event and exit times.
constexpr float kStep = 1 / 16.f;

// Answers the operations it is told to and remembers each call in order.
struct Listener : ComponentOf<Listener> {
    // Operations missing from this set are refused, so by default the listener answers nothing and
    // an event passes on to the next component.
    std::set<std::string> answers;
    std::vector<std::string>* calls = nullptr;
    std::string name;
    std::function<void(std::string_view, GameObject*)> onCall;
    bool CallOperation(std::string_view op, GameObject* arg) override {
        // Refusing comes before recording, so calls holds answered operations and not mere
        // attempts.
        if (!answers.count(std::string(op))) return false;
        // The prefix tells two listeners apart when they write to the same list, as in
        // "second:Only2".
        if (calls) calls->push_back(name.empty() ? std::string(op) : name + ":" + std::string(op));
        // Runs after the call is recorded, so a handler that jumps to another state still leaves
        // its own entry in the list.
        if (onCall) onCall(op, arg);
        return true;
    }
};

// Sets a trigger from its frame step: the animator must react in the same frame.
struct TriggerInUpdate : ComponentOf<TriggerInUpdate> {
    Animator* target = nullptr;
    bool fire = false;
    void Update() override {
        // The comma puts both expressions under the if: fire drops once the trigger has been set,
        // which gives one trigger per raise, and stays up while there is no target.
        if (fire && target) target->SetTrigger("Go"), fire = false;
    }
};

// Members are initialised in declaration order, and the later ones use the earlier: the scene must
// come first, then the root, then its children and components.
struct AnimatorScene : ::testing::Test {
    Scene scene;
    GameObject& root = scene.CreateObject("Badge");
    // Creation order matters: Icon becomes child 0 and Glow child 1, and the index paths "#1" and
    // "#0" as well as GetChild(0) rely on it.
    GameObject& icon = scene.CreateObject("Icon", &root);
    GameObject& glow = scene.CreateObject("Glow", &root);
    GameObject& spark = scene.CreateObject("Spark", &icon);
    Image& glowImage = glow.AddComponent<Image>();
    Animator& anim = root.AddComponent<Animator>();
    // Sits on the same object as the animator, because events are offered to the components there.
    Listener& listener = root.AddComponent<Listener>();
    std::vector<std::string> calls;

    void SetUp() override {
        listener.calls = &calls;
        // Log::Contains in the tests below looks at captured messages, so the capture has to run
        // before the first warning can be logged.
        Log::StartCapture();
    }
    void TearDown() override { Log::StopCapture(); }
    // The default step makes 16 frames one second. Tests that need a step longer than an event
    // spacing or a whole loop pass their own dt.
    void Frames(int n, float dt = kStep) {
        for (int i = 0; i < n; ++i) scene.Frame(dt);
    }
};
}  // namespace

// ---------------------------------------------------------------- tracks

TEST_F(AnimatorScene, TracksMoveChildrenAndFadeAnImage) {
    AnimatorController::Builder b;
    // The four paths show the ways to name a target: by child name, by child index (#1 is Glow),
    // by a nested mix of both (Icon/#0 is Spark), and empty for the animator's own object.
    b.State("Show", 1.0f)
        .Track("Icon", Prop::PositionX, AnimationCurve::Linear(0, 0, 1, 2))
        .Track("#1", Prop::Alpha, AnimationCurve::Linear(0, 1, 1, 0))
        .Track("Icon/#0", Prop::RotationZ, AnimationCurve::Linear(0, 0, 1, 90))
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 1, 1, 2));
    anim.controller = b.Build();
    icon.localPosition.y = 3;  // not animated: must stay

    Frames(1);  // entry: the pose at time 0
    EXPECT_FLOAT_EQ(icon.localPosition.x, 0);
    EXPECT_FLOAT_EQ(glowImage.color.a, 1);

    // Halfway through the one second state: x is half of 2, the rotation half of 90, and the ease
    // curve, being symmetric, passes 1.5 at its middle just like a straight line.
    Frames(8);  // 0.5 s
    EXPECT_FLOAT_EQ(icon.localPosition.x, 1);
    EXPECT_FLOAT_EQ(icon.localPosition.y, 3);
    EXPECT_FLOAT_EQ(glowImage.color.a, 0.5f);
    EXPECT_FLOAT_EQ(spark.localEuler.z, 45);
    EXPECT_FLOAT_EQ(root.localScale.x, 1.5f);
    EXPECT_FLOAT_EQ(root.localScale.y, 1.5f);

    // 24 steps make 1.5 s. The curves are held at their end values, but normalizedTime is not
    // clamped and goes on to 1.5.
    Frames(16);  // past the end: the last frame holds, the state stays
    EXPECT_FLOAT_EQ(icon.localPosition.x, 2);
    EXPECT_FLOAT_EQ(glowImage.color.a, 0);
    EXPECT_FLOAT_EQ(spark.localEuler.z, 90);
    EXPECT_TRUE(anim.IsInState("Show"));
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 1.5f);
}

TEST_F(AnimatorScene, ActiveTrackSwitchesAtItsKey) {
    AnimatorController::Builder b;
    // A stepped curve holds each value until the next key, so nothing in between is ever applied
    // to the active flag. The animator sits on the parent and keeps running while Glow is off.
    b.State("Pop", 1.0f).Track("Glow", Prop::Active, AnimationCurve::Steps({{0, 0}, {0.5f, 1}}));
    anim.controller = b.Build();
    Frames(1);
    EXPECT_FALSE(glow.activeSelf());
    Frames(7);  // 0.4375 s
    EXPECT_FALSE(glow.activeSelf());
    Frames(1);  // 0.5 s
    EXPECT_TRUE(glow.activeSelf());
}

TEST_F(AnimatorScene, LoopingTrackWrapsToTheStart) {
    AnimatorController::Builder b;
    b.State("Spin", 1.0f, true).Track("Icon", Prop::RotationZ, AnimationCurve::Linear(0, 0, 1, 360));
    anim.controller = b.Build();
    // The pose uses the time within the loop, 0.25 s of a 360 degree turn, which is 90, while
    // normalizedTime keeps the count of finished loops and reads 1.25.
    Frames(1 + 20);  // 1.25 s
    EXPECT_FLOAT_EQ(icon.localEuler.z, 90);
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 1.25f);
}

// ---------------------------------------------------------------- events

TEST_F(AnimatorScene, EventsFireOncePerCrossingIncludingStartAndEachLoop) {
    AnimatorController::Builder b;
    b.State("Loop", 1.0f, true).Event(0, "A").Event(0.5f, "B");
    anim.controller = b.Build();
    listener.answers = {"A", "B"};

    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"A"}));
    Frames(7);  // 0.4375 s: nothing yet
    EXPECT_EQ(calls.size(), 1u);
    // Landing exactly on the event time counts as crossing it. The next step starts from that same
    // time and must not raise B again.
    Frames(1);  // exactly 0.5 s
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
    // From 0.5 s to 2.5 s the play head passes 1.0 (A), 1.5 (B), 2.0 (A) and 2.5 (B), which adds
    // four calls to the first two.
    Frames(32);  // to 2.5 s
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "A", "B", "A", "B"}));
}

TEST_F(AnimatorScene, SkippedEventsAllFireInTimeOrder) {
    AnimatorController::Builder b;
    // Declared out of order on purpose.
    b.State("Burst", 1.0f).Event(0.06f, "E3").Event(0.02f, "E1").Event(0.04f, "E2").Event(0.03f, "E1b");
    // One step of 0.1 s covers this 0.05 s loop twice, with events due at 0.01, 0.04, 0.06 and
    // 0.09 s. Each loop must finish its events before the next one begins.
    b.State("Fast", 0.05f, true).Event(0.01f, "X").Event(0.04f, "Y");
    anim.controller = b.Build();
    listener.answers = {"E1", "E1b", "E2", "E3", "X", "Y"};

    Frames(1);  // entry
    // A single step over all four event times; they come out sorted by time, not in the order of
    // declaration.
    Frames(1, 0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"E1", "E1b", "E2", "E3"}));

    calls.clear();
    anim.Play("Fast");
    Frames(1);        // entry
    Frames(1, 0.1f);  // two loops in one frame
    EXPECT_EQ(calls, (std::vector<std::string>{"X", "Y", "X", "Y"}));
}

TEST_F(AnimatorScene, EventGoesToTheFirstComponentThatAnswers) {
    // Added after the fixture's listener, so it is asked second. It also answers Op, and its
    // missing "second:Op" entry shows that the first answer ends the search.
    auto& second = root.AddComponent<Listener>();
    second.calls = &calls;
    second.name = "second";
    second.answers = {"Op", "Only2"};
    listener.name = "first";
    listener.answers = {"Op"};
    GameObject* argSeen = nullptr;
    second.onCall = [&](std::string_view, GameObject* a) { argSeen = a; };

    AnimatorController::Builder b;
    // The last argument of Only2 is a path from the animator's object, handed to the handler as
    // the object found there. Nobody is answered by neither listener and ends in a warning.
    b.State("S", 1.0f).Event(0, "Op").Event(0, "Only2", "Icon/Spark").Event(0, "Nobody");
    anim.controller = b.Build();
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:Op", "second:Only2"}));
    EXPECT_EQ(argSeen, &spark);
    EXPECT_TRUE(Log::Contains("Animator on Badge: no component answers event Nobody", LogLevel::Warning));
}

// The jump happens in the middle of raising A's events. Late is due in the same step, but belongs
// to a state that is no longer playing, so it must be dropped.
TEST_F(AnimatorScene, EventHandlerThatJumpsStateEndsTheOldStatesEvents) {
    AnimatorController::Builder b;
    b.State("A", 1.0f).Event(0.25f, "Jump").Event(0.3f, "Late");
    b.State("B", 1.0f).Event(0, "EnterB");
    anim.controller = b.Build();
    listener.answers = {"Jump", "Late", "EnterB"};
    listener.onCall = [&](std::string_view op, GameObject*) {
        if (op == "Jump") anim.Play("B");
    };
    Frames(1);
    Frames(2, 0.1f);
    Frames(1, 0.1f);  // crosses 0.25 and 0.3 in one frame
    EXPECT_EQ(calls, (std::vector<std::string>{"Jump"}));
    EXPECT_TRUE(anim.IsInState("B"));
    // The rest of the step is not carried over into B. Its entry, with the event at time 0, comes
    // in the next frame.
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 0);
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"Jump", "EnterB"}));
}

// ---------------------------------------------------------------- parameters and transitions

TEST_F(AnimatorScene, TriggerIsConsumedByOneTransition) {
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    b.State("TriPlay", 0.5f).Event(0, "Played");
    b.Transition("Idle", "TriPlay").Trigger("Go");
    // The exit time is in state lengths, so 1 means the end of the 0.5 s state, eight steps after
    // entry.
    b.Transition("TriPlay", "Idle").ExitTime(1);
    anim.controller = b.Build();
    listener.answers = {"Played"};

    Frames(1);
    EXPECT_TRUE(anim.IsInState("Idle"));
    anim.SetTrigger("Go");
    EXPECT_TRUE(anim.GetBool("Go"));
    // Transition and entry share this frame: the trigger is used up, the state changes and its
    // event at time 0 is raised.
    Frames(1);
    EXPECT_TRUE(anim.IsInState("TriPlay"));
    EXPECT_FALSE(anim.GetBool("Go"));
    EXPECT_EQ(calls.size(), 1u);

    Frames(8);  // 0.5 s: back to idle, and the consumed trigger does not send it again
    EXPECT_TRUE(anim.IsInState("Idle"));
    Frames(10);
    EXPECT_TRUE(anim.IsInState("Idle"));
    EXPECT_EQ(calls.size(), 1u);

    // Set while no transition of the current state uses it: it waits.
    anim.Play("TriPlay");
    anim.SetTrigger("Go");
    // The first of these frames is the entry after Play, so the state has reached 3/16 s and still
    // has five steps to go.
    Frames(4);
    EXPECT_TRUE(anim.GetBool("Go"));
    Frames(5);  // 0.5 s: back in idle (one transition per step)...
    EXPECT_TRUE(anim.IsInState("Idle"));
    Frames(1);  // ...where the waiting trigger is consumed on the next step
    EXPECT_TRUE(anim.IsInState("TriPlay"));
    EXPECT_FALSE(anim.GetBool("Go"));

    // Reset before it is used: nothing happens.
    Frames(9);
    // TriPlay was entered in the frame before these nine; it ends after eight of them, and no
    // trigger is left to send it away again.
    ASSERT_TRUE(anim.IsInState("Idle"));
    anim.SetTrigger("Go");
    anim.ResetTrigger("Go");
    Frames(3);
    EXPECT_TRUE(anim.IsInState("Idle"));
}

TEST_F(AnimatorScene, TriggerSetInAFrameStepActsInTheSameFrame) {
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    b.State("Hit", 1.0f);
    b.Transition("Idle", "Hit").Trigger("Go");
    anim.controller = b.Build();
    auto& setter = root.AddComponent<TriggerInUpdate>();
    // The setter joined the object after the animator, so an animator that acted in component
    // order would see the trigger one frame late.
    setter.target = &anim;
    Frames(2);
    setter.fire = true;
    Frames(1);
    EXPECT_TRUE(anim.IsInState("Hit"));
}

TEST_F(AnimatorScene, PlayableIntegerSwitchesTheCameraBackAndForth) {
    AnimatorController::Builder b;
    b.Int("Playable", 0);
    // The curve arguments are start, end and value: the menu camera holds y at 2 and the game
    // camera at 0, so the position tells which state is posing the object.
    b.State("MenuCam", 1.0f, true).Track("", Prop::PositionY, AnimationCurve::Constant(0, 1, 2));
    b.State("GameCam", 1.0f, true).Track("", Prop::PositionY, AnimationCurve::Constant(0, 1, 0));
    b.Transition("MenuCam", "GameCam").IntEquals("Playable", 1);
    b.Transition("GameCam", "MenuCam").IntEquals("Playable", 0);
    anim.controller = b.Build();

    Frames(3);
    EXPECT_TRUE(anim.IsInState("MenuCam"));
    EXPECT_FLOAT_EQ(root.localPosition.y, 2);
    anim.SetInteger("Playable", 1);
    EXPECT_EQ(anim.GetInteger("Playable"), 1);
    // One frame is enough for the switch and for the new state's pose at time 0, so no frame is
    // left showing the old height.
    Frames(1);
    EXPECT_TRUE(anim.IsInState("GameCam"));
    EXPECT_FLOAT_EQ(root.localPosition.y, 0);
    Frames(20);  // the condition keeps holding but the camera stays (no restart)
    EXPECT_TRUE(anim.IsInState("GameCam"));
    // 20 steps without a restart give 1.25. A state entered again because its condition still
    // holds would read less.
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 20 * kStep);
    anim.SetInteger("Playable", 0);
    Frames(1);
    EXPECT_TRUE(anim.IsInState("MenuCam"));
}

TEST_F(AnimatorScene, ConditionsCompareAsTheirOperatorSays) {
    using Builder = AnimatorController::Builder;
    struct Case {
        const char* what;
        std::function<void(Builder::TransitionRef&)> condition;
        std::function<void(Animator&)> set;
        bool fires;
    };
    // N, F and B are never declared separately; naming them in a condition creates them with the
    // matching type, which is what lets the setters work. The equal cases pin the comparisons as
    // strict, and the last one shows that all conditions must hold.
    const Case cases[] = {
        {"int equals", [](auto& t) { t.IntEquals("N", 2); }, [](Animator& a) { a.SetInteger("N", 2); }, true},
        {"int equals, other", [](auto& t) { t.IntEquals("N", 2); }, [](Animator& a) { a.SetInteger("N", 3); }, false},
        {"int not equals", [](auto& t) { t.IntNotEquals("N", 2); }, [](Animator& a) { a.SetInteger("N", 3); }, true},
        {"int not equals, same", [](auto& t) { t.IntNotEquals("N", 2); }, [](Animator& a) { a.SetInteger("N", 2); },
         false},
        {"int greater", [](auto& t) { t.IntGreater("N", 2); }, [](Animator& a) { a.SetInteger("N", 3); }, true},
        {"int greater, equal", [](auto& t) { t.IntGreater("N", 2); }, [](Animator& a) { a.SetInteger("N", 2); }, false},
        {"int less", [](auto& t) { t.IntLess("N", 2); }, [](Animator& a) { a.SetInteger("N", 1); }, true},
        {"int less, equal", [](auto& t) { t.IntLess("N", 2); }, [](Animator& a) { a.SetInteger("N", 2); }, false},
        {"float greater", [](auto& t) { t.FloatGreater("F", 0.5f); }, [](Animator& a) { a.SetFloat("F", 0.75f); },
         true},
        {"float less, above", [](auto& t) { t.FloatLess("F", 0.5f); }, [](Animator& a) { a.SetFloat("F", 0.75f); },
         false},
        {"bool true", [](auto& t) { t.BoolIs("B", true); }, [](Animator& a) { a.SetBool("B", true); }, true},
        {"bool false wanted", [](auto& t) { t.BoolIs("B", false); }, [](Animator& a) { a.SetBool("B", true); }, false},
        {"bool false wanted, is false", [](auto& t) { t.BoolIs("B", false); },
         [](Animator& a) { a.SetBool("B", false); }, true},
        {"two conditions, one fails", [](auto& t) { t.IntEquals("N", 1).BoolIs("B", true); },
         [](Animator& a) { a.SetInteger("N", 1); }, false},
    };
    for (auto& c : cases) {
        Builder b;
        b.State("From", 1.0f, true);
        b.State("To", 1.0f);
        auto t = b.Transition("From", "To");
        c.condition(t);
        // Each case gets its own object and animator, so parameters left by one case cannot
        // influence the next. Naming the object after the case also puts the name into the
        // animator's warnings.
        auto& o = scene.CreateObject(c.what);
        auto& a = o.AddComponent<Animator>();
        a.controller = b.Build();
        c.set(a);  // before the first step, so the defaults never get a say
        // This single frame both enters From and weighs its transitions, so a condition that
        // already holds is acted on at once.
        Frames(1);
        EXPECT_EQ(a.IsInState("To"), c.fires) << c.what;
    }
}

TEST_F(AnimatorScene, AnyStateTransitionLeavesEveryStateButDoesNotRestartItsTarget) {
    AnimatorController::Builder b;
    b.Int("Lives", 3);
    b.State("Walk", 1.0f, true);
    b.State("Run", 1.0f, true);
    b.State("Dead", 1.0f);
    b.State("Blink", 1.0f, true);
    b.AnyTransition("Dead").IntEquals("Lives", 0);
    // ToSelf lifts the rule that a transition from any state skips the state it leads to; the Dead
    // transition above keeps that rule.
    b.AnyTransition("Blink").BoolIs("Hurt", true).ToSelf();
    anim.controller = b.Build();

    for (const char* start : {"Walk", "Run"}) {
        // Lives must be raised before Play on the second round, or the any-state transition would
        // pull the animator straight back to Dead.
        anim.SetInteger("Lives", 3);
        anim.Play(start);
        Frames(2);
        EXPECT_TRUE(anim.IsInState(start));
        anim.SetInteger("Lives", 0);
        Frames(1);
        EXPECT_TRUE(anim.IsInState("Dead")) << "from " << start;
        Frames(4);
        // Lives is still 0 during these four frames, so a transition allowed to re-enter Dead
        // would hold the time at 0 instead of 4/16.
        EXPECT_FLOAT_EQ(anim.normalizedTime(), 4 * kStep) << "restarted from " << start;
    }
    // Allowed to restart itself: it stays at the beginning while the condition holds.
    anim.SetInteger("Lives", 3);
    anim.SetBool("Hurt", true);
    Frames(5);
    EXPECT_TRUE(anim.IsInState("Blink"));
    // The condition holds in each frame and re-enters Blink each time, so its time never gets past
    // the start.
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 0);
}

// An exit time is a point to be crossed by the current step, not a threshold that stays open
// afterwards.
TEST_F(AnimatorScene, ExitTimeWaitsForThePoint) {
    AnimatorController::Builder b;
    b.State("Hit", 0.5f);
    b.State("Idle", 1.0f, true);
    b.State("Out", 1.0f);
    b.Transition("Hit", "Idle").ExitTime(1);
    // On a looping state the exit point comes once per loop.
    b.Transition("Idle", "Out").ExitTime(0.5f).BoolIs("Leave", true);
    anim.controller = b.Build();

    Frames(1 + 7);  // 0.4375 s
    EXPECT_TRUE(anim.IsInState("Hit"));
    Frames(1);  // 0.5 s
    EXPECT_TRUE(anim.IsInState("Idle"));

    // The exit point at 0.5 s has gone by before Leave is set. The transition therefore waits for
    // the same point in the next loop, 1.5 s after entry, or 24 steps.
    Frames(12);  // 0.75 s into the idle loop: past its exit point
    anim.SetBool("Leave", true);
    Frames(1);
    EXPECT_TRUE(anim.IsInState("Idle"));
    Frames(10);  // 1.4375
    EXPECT_TRUE(anim.IsInState("Idle"));
    Frames(1);  // 1.5: the next pass over the exit point
    EXPECT_TRUE(anim.IsInState("Out"));
}

TEST_F(AnimatorScene, UnknownParametersAndStatesAreReported) {
    AnimatorController::Builder b;
    b.Int("Playable");
    b.State("Idle", 1.0f);
    anim.controller = b.Build();
    anim.SetInteger("Playabel", 1);
    EXPECT_TRUE(Log::Contains("Animator on Badge: no parameter Playabel", LogLevel::Warning));
    // Playable exists but is an integer, so the trigger is refused with its own message and the
    // value stays 0.
    anim.SetTrigger("Playable");
    EXPECT_TRUE(Log::Contains("Animator on Badge: parameter Playable is of another type", LogLevel::Warning));
    EXPECT_EQ(anim.GetInteger("Playable"), 0);
    anim.Play("Missing");
    EXPECT_TRUE(Log::Contains("Animator on Badge: no state Missing", LogLevel::Warning));
    // A failed Play changes nothing. No frame has run yet, so the state reported here is the
    // default one.
    EXPECT_TRUE(anim.IsInState("Idle"));
}

// ---------------------------------------------------------------- Play, queries, layers

TEST_F(AnimatorScene, PlayFromZeroRestartsTheState) {
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    b.State("EffectPlay", 1.0f).Event(0, "Begin").Track("Icon", Prop::PositionX, AnimationCurve::Linear(0, 0, 1, 1));
    anim.controller = b.Build();
    listener.answers = {"Begin"};
    EXPECT_EQ(anim.CurrentStateName(), "Idle");  // the default, before any update
    EXPECT_TRUE(anim.HasState("EffectPlay"));
    // State names are compared with case.
    EXPECT_FALSE(anim.HasState("effectplay"));

    anim.Play("EffectPlay", 0, 0);
    Frames(1 + 8);
    EXPECT_FLOAT_EQ(icon.localPosition.x, 0.5f);
    // The same state is already playing at 0.5. An explicit start time of 0 rewinds it, which
    // normalizedTime shows immediately, while the pose follows in the next frame.
    anim.Play("EffectPlay", 0, 0);
    EXPECT_EQ(anim.CurrentStateName(0), "EffectPlay");
    EXPECT_FLOAT_EQ(anim.normalizedTime(0), 0);
    Frames(1);
    EXPECT_FLOAT_EQ(icon.localPosition.x, 0);
    // The rewind counts as a new entry, so the event at time 0 is raised a second time.
    EXPECT_EQ(calls, (std::vector<std::string>{"Begin", "Begin"}));

    anim.Play("EffectPlay", 0, 0.75f);
    Frames(1);
    EXPECT_FLOAT_EQ(icon.localPosition.x, 0.75f);
    // A negative start time asks for no particular position. With the state already playing there
    // is no new entry, so the next frame is an ordinary step from 0.75 to 0.8125.
    anim.Play("EffectPlay", 0, -1);  // already playing: keeps its time
    Frames(1);
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 0.75f + kStep);
}

TEST_F(AnimatorScene, LayersPlayIndependently) {
    AnimatorController::Builder b;
    b.State("Bob", 1.0f, true).Track("", Prop::PositionY, AnimationCurve::Linear(0, 0, 1, 1));
    // States declared from here on belong to layer 1, whose default is set to Fade; otherwise it
    // would be Still, the first one declared.
    b.Layer();
    b.State("Still", 1.0f);
    b.State("Fade", 0.5f).Track("Glow", Prop::Alpha, AnimationCurve::Linear(0, 1, 0.5f, 0));
    b.Default("Fade");
    anim.controller = b.Build();
    EXPECT_EQ(anim.CurrentStateName(1), "Fade");
    // Four steps are 0.25 s: a quarter of the one second Bob, but half of the 0.5 s Fade, hence
    // the different values.
    Frames(1 + 4);
    EXPECT_FLOAT_EQ(root.localPosition.y, 0.25f);
    EXPECT_FLOAT_EQ(glowImage.color.a, 0.5f);
    anim.Play("Still", 1);
    Frames(1);
    EXPECT_TRUE(anim.IsInState("Bob", 0));
    EXPECT_TRUE(anim.IsInState("Still", 1));
    EXPECT_FALSE(anim.HasState("Still", 0));
    // Without a layer argument every layer is searched, so Still is found although layer 0 does
    // not have it.
    EXPECT_TRUE(anim.HasState("Still"));
}

// ---------------------------------------------------------------- enable, clone

TEST_F(AnimatorScene, DisabledAnimatorHoldsAndContinuesWhenEnabled) {
    AnimatorController::Builder b;
    b.State("Fly", 1.0f).Track("", Prop::PositionX, AnimationCurve::Linear(0, 0, 1, 4));
    anim.controller = b.Build();
    Frames(1 + 4);
    EXPECT_FLOAT_EQ(root.localPosition.x, 1);
    anim.SetEnabled(false);
    // These eight frames must not be made up later: the four steps after enabling lead from 0.25
    // to 0.5 and x from 1 to 2.
    Frames(8);
    EXPECT_FLOAT_EQ(root.localPosition.x, 1);
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 0.25f);
    anim.SetEnabled(true);
    Frames(4);
    EXPECT_FLOAT_EQ(root.localPosition.x, 2);

    // Also when the object is switched off rather than the component.
    root.SetActive(false);
    Frames(4);
    root.SetActive(true);
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 0.5f);
}

TEST_F(AnimatorScene, AnimatorDisabledFromTheStartBeginsWhenEnabled) {
    // A toss unit: its flight starts when the game enables the animator.
    auto& unit = scene.CreateObject("Unit");
    auto& a = unit.AddComponent<Animator>();
    a.SetEnabled(false);
    AnimatorController::Builder b;
    b.State("Toss", 1.0f).Track("", Prop::PositionY, AnimationCurve::Linear(0, -5, 1, 5));
    a.controller = b.Build();
    unit.localPosition.y = 7;
    Frames(10);
    EXPECT_FLOAT_EQ(unit.localPosition.y, 7);
    a.SetEnabled(true);
    Frames(1);
    // The first enabled frame is the entry frame and applies the start of the curve. Ten disabled
    // frames neither moved the unit nor used up any flight time.
    EXPECT_FLOAT_EQ(unit.localPosition.y, -5);
    Frames(8);
    EXPECT_FLOAT_EQ(unit.localPosition.y, 0);
}

TEST_F(AnimatorScene, CloneSharesTheControllerButHasItsOwnPlayback) {
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true).Track("Icon", Prop::PositionX, AnimationCurve::Linear(0, 0, 1, 1));
    b.State("Go", 1.0f);
    b.Transition("Idle", "Go").Trigger("Go");
    anim.controller = b.Build();
    Frames(1 + 8);

    // The original is at 0.5 when copied, but the copy starts its state from the beginning; just
    // the controller is shared.
    GameObject& copy = scene.Instantiate(root);
    auto* ca = copy.GetComponent<Animator>();
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->controller, anim.controller);
    EXPECT_FLOAT_EQ(ca->normalizedTime(), 0);
    Frames(1 + 4);  // the copy's entry frame, then four steps
    EXPECT_FLOAT_EQ(ca->normalizedTime(), 4 * kStep);
    // The original has made 8 steps before the copy and 5 after it, while the copy spent one of
    // those 5 on its entry and made 4.
    EXPECT_FLOAT_EQ(anim.normalizedTime(), 13 * kStep);
    // The track path is resolved from the copy's own root, so each animator moves its own Icon.
    EXPECT_FLOAT_EQ(copy.GetChild(0)->localPosition.x, 4 * kStep);
    EXPECT_FLOAT_EQ(icon.localPosition.x, 13 * kStep);

    ca->SetTrigger("Go");
    Frames(1);
    EXPECT_TRUE(ca->IsInState("Go"));
    EXPECT_TRUE(anim.IsInState("Idle"));
}

// Names of states are checked in Build, so a transition or default may mention a state before it
// is declared. A parameter type clash and a duplicate state name throw at the call that causes
// them.
TEST(AnimatorController, BuilderRejectsMistakes) {
    using Builder = AnimatorController::Builder;
    {
        Builder b;
        b.State("A", 1);
        b.Transition("A", "B");
        EXPECT_THROW(b.Build(), std::invalid_argument);
    }
    {
        Builder b;
        b.State("A", 1);
        b.Transition("Z", "A");
        EXPECT_THROW(b.Build(), std::invalid_argument);
    }
    {
        Builder b;
        b.State("A", 1);
        b.Int("Playable");
        // Playable is already an integer, and using it as a trigger would need a second type for
        // the same name.
        EXPECT_THROW(b.AnyTransition("A").Trigger("Playable"), std::invalid_argument);
    }
    {
        Builder b;
        b.State("A", 1);
        EXPECT_THROW(b.State("A", 2), std::invalid_argument);
    }
    {
        Builder b;
        b.State("A", 1);
        b.Default("Nope");
        EXPECT_THROW(b.Build(), std::invalid_argument);
    }
    {
        Builder b;
        b.State("A", 1);
        b.Layer();  // empty layer
        EXPECT_THROW(b.Build(), std::invalid_argument);
    }
}
