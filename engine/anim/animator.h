#pragma once
// Animator: a state machine per layer that plays property tracks over state time, fires
// named events and switches states on parameter conditions. The controller (states, tracks,
// transitions, parameters) is built once and shared by every clone; each Animator keeps only
// its playback and parameter values.
//
//   AnimatorController::Builder b;
//   b.State("Idle", 1.0f, true).Track("", Prop::ScaleUniform, curve).Event(0.5f, "TriPlay");
//   b.State("Play", 0.4f);
//   b.Transition("Idle", "Play").Trigger("Go");
//   b.Transition("Play", "Idle").ExitTime(1);
//   b.AnyTransition("Idle").IntEquals("Playable", 0);
//   animator.controller = b.Build();
//
// Stepped by AnimationSystem in the late phase of the frame (after frame steps, timed calls
// and routines), only while the component is active and enabled: a disabled animator holds its
// pose and continues where it stopped when enabled again.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/curve.h"
#include "engine/core/scene.h"

namespace zest {

// What a track writes on its target object.
enum class Prop {
    PositionX,     // localPosition.x
    PositionY,     // localPosition.y
    ScaleUniform,  // localScale x, y and z
    ScaleX,
    ScaleY,
    RotationZ,  // localEuler.z, degrees
    Alpha,      // color.a of the first Graphic on the target
    Active,     // SetActive(value >= 0.5)
};

struct AnimationTrack {
    std::string path;  // "" = the animator's object; "Child/Grandchild", "#2/#0" or mixed
    Prop prop = Prop::PositionX;
    AnimationCurve curve;  // over state time in seconds
};

struct AnimationEvent {
    float time = 0;       // seconds of state time
    std::string op;       // Call(op) on the animator object's components; the first that answers wins
    std::string argPath;  // optional: object (path as for tracks) passed as the call's argument
};

class AnimatorController {
public:
    enum class ParamType { Int, Float, Bool, Trigger };
    struct Param {
        std::string name;
        ParamType type = ParamType::Int;
        float defaultValue = 0;  // ints and bools stored as numbers here
    };
    struct Condition {
        enum class Op { If, IfNot, Equals, NotEquals, Greater, Less };
        int param = -1;
        Op op = Op::If;
        float threshold = 0;
    };
    struct Transition {
        int from = -1;  // -1: from any state
        int to = 0;
        std::vector<Condition> conditions;
        bool hasExitTime = false;
        float exitTime = 1;                // normalized time of the source state
        bool canTransitionToSelf = false;  // any-state only: may restart the state it is in
    };
    struct State {
        std::string name;
        float length = 1;  // seconds
        bool loop = false;
        float speed = 1;  // state time per second; 0 freezes
        std::vector<AnimationTrack> tracks;
        std::vector<AnimationEvent> events;
    };
    struct Layer {
        std::vector<State> states;
        std::vector<Transition> transitions;  // checked any-state first, then the current state's, in order
        int defaultState = 0;
    };

    std::vector<Layer> layers;
    std::vector<Param> params;

    int FindState(int layer, std::string_view name) const;
    int FindParam(std::string_view name) const;

    class Builder;
};

// Builds a controller compactly. State and transition names are resolved by Build(), so
// transitions may name states declared later; a wrong name or a parameter used with two types
// throws std::invalid_argument (a scene-building mistake, caught on the first run).
class AnimatorController::Builder {
public:
    class StateRef {
    public:
        StateRef& Track(std::string path, Prop prop, AnimationCurve curve);
        StateRef& Event(float time, std::string op, std::string argPath = {});
        StateRef& Speed(float s);

    private:
        friend class Builder;
        StateRef(Builder& b, size_t layer, size_t state) : b_(b), layer_(layer), state_(state) {}
        AnimatorController::State& state();
        Builder& b_;
        size_t layer_, state_;
    };
    class TransitionRef {
    public:
        TransitionRef& Trigger(std::string name);
        TransitionRef& BoolIs(std::string name, bool value);
        TransitionRef& IntEquals(std::string name, int v);
        TransitionRef& IntNotEquals(std::string name, int v);
        TransitionRef& IntGreater(std::string name, int v);
        TransitionRef& IntLess(std::string name, int v);
        TransitionRef& FloatGreater(std::string name, float v);
        TransitionRef& FloatLess(std::string name, float v);
        TransitionRef& ExitTime(float normalized);
        TransitionRef& ToSelf();

    private:
        friend class Builder;
        TransitionRef(Builder& b, size_t index) : b_(b), index_(index) {}
        TransitionRef& Add(std::string name, ParamType type, Condition::Op op, float threshold);
        Builder& b_;
        size_t index_;
    };

    Builder();
    // Declares a parameter with its starting value (conditions declare the ones they use, at 0).
    Builder& Int(std::string name, int value = 0);
    Builder& Float(std::string name, float value = 0);
    Builder& Bool(std::string name, bool value = false);
    Builder& TriggerParam(std::string name);

    // Starts the next layer; states and transitions that follow belong to it.
    Builder& Layer();
    // The first state of a layer is its default unless another is named here.
    Builder& Default(std::string state);
    StateRef State(std::string name, float length, bool loop = false);
    TransitionRef Transition(std::string from, std::string to);
    TransitionRef AnyTransition(std::string to);

    std::shared_ptr<const AnimatorController> Build() const;

private:
    struct PendingTransition {
        size_t layer;
        std::string from;  // empty: any state
        std::string to;
        AnimatorController::Transition t;
        std::vector<std::string> paramNames;  // one per condition
    };
    int DeclareParam(const std::string& name, ParamType type, float value, bool explicitValue);

    AnimatorController c_;
    std::vector<std::string> defaults_;  // per layer; empty = first state
    std::vector<PendingTransition> transitions_;
};

class Animator : public ComponentOf<Animator> {
public:
    std::shared_ptr<const AnimatorController> controller;
    float speed = 1;  // multiplies every state's playback

    Animator() = default;
    // A clone shares the controller and starts its own playback from the defaults.
    Animator(const Animator& o) : ComponentOf(o), controller(o.controller), speed(o.speed) {}

    // Jumps to a state now (its pose shows in this frame's animation phase). normalizedTime < 0
    // keeps the current time when the state is already playing, else starts it from 0.
    void Play(const std::string& state, int layer = 0, float normalizedTime = 0);

    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;  // also tells whether a trigger is set
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;

    // The default state before the first update; "" without a controller.
    const std::string& CurrentStateName(int layer = 0) const;
    bool IsInState(std::string_view name, int layer = 0) const;
    // State time over its length; keeps growing past 1 (a looping state counts its loops).
    float normalizedTime(int layer = 0) const;
    bool HasState(std::string_view name, int layer = -1) const;  // -1: any layer

    // Engine use: one step of dt seconds (AnimationSystem calls it).
    void EngineStep(float dt);

protected:
    void OnEnable() override;

private:
    struct Playback {
        int state = -1;             // -1: not entered yet
        double time = 0;            // seconds of state time
        bool entryPending = false;  // the entry moment's events have not fired yet
        unsigned serial = 0;        // changes on every state change (so event handlers can switch state)
    };
    struct Value {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    bool Ready() const;  // a controller and matching runtime state
    void EnsureRuntime();
    void Enter(size_t layer, int state, double time);
    void StepLayer(size_t layer, float dt);
    bool FireEvents(size_t layer, double from, double to, bool includeFrom);
    void Dispatch(const AnimationEvent& e);
    bool TryTransition(size_t layer, double prevNorm, double curNorm);
    bool Holds(const AnimatorController::Transition& t, size_t layer, double prevNorm, double curNorm) const;
    void ApplyPose(size_t layer);
    double Normalized(size_t layer, double time) const;
    GameObject* Resolve(std::string_view path) const;
    // Index of a parameter of that type, or -1 with a warning (a misspelt name shows in the log).
    int ParamIndex(std::string_view name, AnimatorController::ParamType type, bool reading) const;
    Value* Writable(std::string_view name, AnimatorController::ParamType type);
    Value Read(std::string_view name, AnimatorController::ParamType type) const;

    const AnimatorController* builtFor_ = nullptr;
    std::vector<Playback> layers_;
    std::vector<Value> values_;
    bool registered_ = false;
};

class AnimationSystem : public SceneSystem {
public:
    explicit AnimationSystem(Scene&) {}
    void Register(Animator& a) { animators_.emplace_back(&a); }
    void LateUpdate(Scene& scene) override;

private:
    std::vector<Ref<Animator>> animators_;  // order of first enable
};

}  // namespace zest
