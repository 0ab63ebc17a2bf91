/*
 * Builds state-machine controllers and plays them on scene objects. The builder collects layers,
 * states and transitions by name, and Build() turns the names into indices inside a controller
 * handed out as const. An animator sizes its own playback and parameter values from that
 * controller before its first step or parameter write. In the late update the system steps the
 * enabled animators: a layer advances its state time, fires the events it passed, tries a
 * transition and then writes its pose. Event handlers can run scene code in the middle of a step,
 * so the step looks again at its Ref, Ready() and the layer's serial afterwards.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/render/graphic.h"

namespace zest {

using Ctrl = AnimatorController;

// ---------------------------------------------------------------- controller

int AnimatorController::FindState(int layer, std::string_view name) const {
    // A layer out of range gives the same -1 as an unknown name, so callers need just one test.
    if (layer < 0 || layer >= int(layers.size())) return -1;
    auto& st = layers[size_t(layer)].states;
    for (size_t i = 0; i < st.size(); ++i)
        if (st[i].name == name) return int(i);
    return -1;
}

int AnimatorController::FindParam(std::string_view name) const {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name) return int(i);
    return -1;
}

// ---------------------------------------------------------------- builder

Ctrl::Builder::Builder() {
    // Layer 0 exists from the start, so Layer() is for the second layer onwards; calling it before
    // any state leaves layer 0 empty and Build() throws. defaults_ grows together with c_.layers,
    // because Build() indexes both with the same number.
    c_.layers.emplace_back();
    defaults_.emplace_back();
}

// Finds or adds a parameter and returns its index, which stays good because parameters are only
// appended. An explicit declaration sets the default even if a condition named the parameter
// first; a condition never overwrites it. So Int("Lives", 3) and IntGreater("Lives", 0) leave the
// default at 3 in either order.
int Ctrl::Builder::DeclareParam(const std::string& name, ParamType type, float value, bool explicitValue) {
    int i = c_.FindParam(name);
    if (i < 0) {
        c_.params.push_back({name, type, value});
        return int(c_.params.size()) - 1;
    }
    auto& p = c_.params[size_t(i)];
    if (p.type != type) throw std::invalid_argument("animator parameter " + name + " used with two types");
    if (explicitValue) p.defaultValue = value;
    return i;
}

Ctrl::Builder& Ctrl::Builder::Int(std::string name, int value) {
    DeclareParam(name, ParamType::Int, float(value), true);
    return *this;
}
Ctrl::Builder& Ctrl::Builder::Float(std::string name, float value) {
    DeclareParam(name, ParamType::Float, value, true);
    return *this;
}
Ctrl::Builder& Ctrl::Builder::Bool(std::string name, bool value) {
    DeclareParam(name, ParamType::Bool, value ? 1.f : 0.f, true);
    return *this;
}
Ctrl::Builder& Ctrl::Builder::TriggerParam(std::string name) {
    DeclareParam(name, ParamType::Trigger, 0, true);
    return *this;
}

Ctrl::Builder& Ctrl::Builder::Layer() {
    c_.layers.emplace_back();
    defaults_.emplace_back();
    return *this;
}

Ctrl::Builder& Ctrl::Builder::Default(std::string state) {
    defaults_.back() = std::move(state);
    return *this;
}

Ctrl::Builder::StateRef Ctrl::Builder::State(std::string name, float length, bool loop) {
    auto& layer = c_.layers.back();
    // Names must be unique within a layer because FindState returns the first match, which would
    // leave a second state of that name unreachable. Different layers may reuse a name.
    if (c_.FindState(int(c_.layers.size()) - 1, name) >= 0)
        throw std::invalid_argument("animator state " + name + " declared twice");
    AnimatorController::State s;
    s.name = std::move(name);
    s.length = std::max(0.f, length);
    s.loop = loop;
    layer.states.push_back(std::move(s));
    return StateRef(*this, c_.layers.size() - 1, layer.states.size() - 1);
}

// Looked up by index on each call: a later State() or Layer() can reallocate the vectors, which
// would leave a stored pointer dangling. The builder itself is held by reference and must outlive
// this handle.
AnimatorController::State& Ctrl::Builder::StateRef::state() { return b_.c_.layers[layer_].states[state_]; }

Ctrl::Builder::StateRef& Ctrl::Builder::StateRef::Track(std::string path, Prop prop, AnimationCurve curve) {
    state().tracks.push_back({std::move(path), prop, std::move(curve)});
    return *this;
}

Ctrl::Builder::StateRef& Ctrl::Builder::StateRef::Event(float time, std::string op, std::string argPath) {
    auto& ev = state().events;
    ev.push_back({time, std::move(op), std::move(argPath)});
    // Kept in time order so events at one moment fire in the order they were declared.
    std::stable_sort(ev.begin(), ev.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    return *this;
}

Ctrl::Builder::StateRef& Ctrl::Builder::StateRef::Speed(float s) {
    // A negative speed becomes 0, so state time never runs backwards; the spans passed to
    // FireEvents rely on that.
    state().speed = std::max(0.f, s);
    return *this;
}

Ctrl::Builder::TransitionRef Ctrl::Builder::Transition(std::string from, std::string to) {
    // An empty source is how a pending transition marks "from any state", so it is refused here
    // and left to AnyTransition.
    if (from.empty()) throw std::invalid_argument("animator transition needs a source state");
    transitions_.push_back({c_.layers.size() - 1, std::move(from), std::move(to), {}, {}});
    return TransitionRef(*this, transitions_.size() - 1);
}

Ctrl::Builder::TransitionRef Ctrl::Builder::AnyTransition(std::string to) {
    transitions_.push_back({c_.layers.size() - 1, {}, std::move(to), {}, {}});
    return TransitionRef(*this, transitions_.size() - 1);
}

Ctrl::Builder::TransitionRef& Ctrl::Builder::TransitionRef::Add(std::string name, ParamType type, Condition::Op op,
                                                                float threshold) {
    // The parameter is declared before its name is moved into paramNames below. The condition
    // keeps the index, so playing needs no lookup by name.
    int p = b_.DeclareParam(name, type, 0, false);
    auto& pt = b_.transitions_[index_];
    pt.t.conditions.push_back({p, op, threshold});
    pt.paramNames.push_back(std::move(name));
    return *this;
}

using TRef = Ctrl::Builder::TransitionRef;
using Op = Ctrl::Condition::Op;
// A trigger is tested like a bool that must be true, and the threshold is not used. What sets it
// apart is that TryTransition clears it when the transition fires.
TRef& TRef::Trigger(std::string name) { return Add(std::move(name), ParamType::Trigger, Op::If, 0); }
TRef& TRef::BoolIs(std::string name, bool v) {
    return Add(std::move(name), ParamType::Bool, v ? Op::If : Op::IfNot, 0);
}
TRef& TRef::IntEquals(std::string name, int v) { return Add(std::move(name), ParamType::Int, Op::Equals, float(v)); }
TRef& TRef::IntNotEquals(std::string name, int v) {
    return Add(std::move(name), ParamType::Int, Op::NotEquals, float(v));
}
TRef& TRef::IntGreater(std::string name, int v) { return Add(std::move(name), ParamType::Int, Op::Greater, float(v)); }
TRef& TRef::IntLess(std::string name, int v) { return Add(std::move(name), ParamType::Int, Op::Less, float(v)); }
TRef& TRef::FloatGreater(std::string name, float v) { return Add(std::move(name), ParamType::Float, Op::Greater, v); }
TRef& TRef::FloatLess(std::string name, float v) { return Add(std::move(name), ParamType::Float, Op::Less, v); }
// Adds a time requirement on top of the conditions; both must hold. The unit is lengths of the
// source state, so 1.5 on a 2 second state means 3 seconds of state time.
TRef& TRef::ExitTime(float normalized) {
    auto& t = b_.transitions_[index_].t;
    t.hasExitTime = true;
    t.exitTime = std::max(0.f, normalized);
    return *this;
}
TRef& TRef::ToSelf() {
    b_.transitions_[index_].t.canTransitionToSelf = true;
    return *this;
}

std::shared_ptr<const AnimatorController> Ctrl::Builder::Build() const {
    // Works on a copy of c_, so Build() can be called again without doubling the transitions, and
    // later builder calls do not reach a controller already handed out.
    auto out = std::make_shared<AnimatorController>(c_);
    for (size_t l = 0; l < out->layers.size(); ++l) {
        auto& layer = out->layers[l];
        if (layer.states.empty()) throw std::invalid_argument("animator layer " + std::to_string(l) + " has no state");
        if (!defaults_[l].empty()) {
            layer.defaultState = out->FindState(int(l), defaults_[l]);
            if (layer.defaultState < 0)
                throw std::invalid_argument("animator default state " + defaults_[l] + " unknown");
        }
    }
    // Names are looked up in the layer where the transition was declared, so a transition cannot
    // cross layers. For an any-state transition, from keeps its initial -1. Declaration order is
    // kept because it decides which of several matching transitions wins.
    for (auto& pt : transitions_) {
        auto t = pt.t;
        t.to = out->FindState(int(pt.layer), pt.to);
        if (t.to < 0) throw std::invalid_argument("animator transition to unknown state " + pt.to);
        if (!pt.from.empty()) {
            t.from = out->FindState(int(pt.layer), pt.from);
            if (t.from < 0) throw std::invalid_argument("animator transition from unknown state " + pt.from);
        }
        out->layers[pt.layer].transitions.push_back(std::move(t));
    }
    return out;
}

// ---------------------------------------------------------------- animator

namespace {
// CurrentStateName returns a reference, so its "no state" answer needs an object that outlives the
// call.
const std::string kNoState;
}

// layers_ and values_ have the sizes of the controller they were built for. After the controller
// is swapped they no longer match it, so code must pass this test before using the new
// controller's indices on them.
bool Animator::Ready() const { return controller && builtFor_ == controller.get(); }

void Animator::EnsureRuntime() {
    if (!controller || builtFor_ == controller.get()) return;
    // A new controller: playback and parameters start over from its defaults.
    builtFor_ = controller.get();
    layers_.assign(controller->layers.size(), Playback{});
    values_.clear();
    for (auto& p : controller->params) {
        // The default goes into all three fields and the parameter's type later decides which one
        // is read: 3 becomes f 3, i 3 and b true. Triggers start unset.
        Value v;
        v.f = p.defaultValue;
        v.i = int(p.defaultValue);
        v.b = p.type != AnimatorController::ParamType::Trigger && p.defaultValue != 0;
        values_.push_back(v);
    }
}

void Animator::OnEnable() {
    // Enabling again must not add a second entry, or the animator would be stepped twice a frame.
    // The copy constructor does not copy this flag, so a clone registers itself.
    if (registered_) return;
    registered_ = true;
    scene().System<AnimationSystem>().Register(*this);
}

// The one place that changes a layer's state. The new serial lets code that called an event
// handler notice a jump even when it led back to the same state, and entryPending makes the next
// step fire the events at the starting moment before time moves.
void Animator::Enter(size_t layer, int state, double time) {
    auto& p = layers_[layer];
    p.state = state;
    p.time = time;
    p.entryPending = true;
    ++p.serial;
}

void Animator::Play(const std::string& state, int layer, float normalizedTime) {
    EnsureRuntime();
    if (!Ready() || layer < 0 || layer >= int(layers_.size())) return;
    int s = controller->FindState(layer, state);
    if (s < 0) {
        Log::Warning("Animator on " + gameObject().name + ": no state " + state);
        return;
    }
    auto& p = layers_[size_t(layer)];
    // A negative time leaves a state that is already playing alone: no restart and no entry
    // events. With 0 or more the state is entered again, even if it is the current one.
    if (normalizedTime < 0 && p.state == s) return;
    float length = controller->layers[size_t(layer)].states[size_t(s)].length;
    // The start is given in lengths of the state: 0.25 on a 0.4 second state starts at 0.1
    // seconds.
    Enter(size_t(layer), s, normalizedTime < 0 ? 0.0 : double(normalizedTime) * length);
}

int Animator::ParamIndex(std::string_view name, AnimatorController::ParamType type, bool reading) const {
    if (!controller) return -1;
    int i = controller->FindParam(name);
    if (i < 0) {
        Log::Warning("Animator on " + gameObject().name + ": no parameter " + std::string(name));
        return -1;
    }
    using T = AnimatorController::ParamType;
    T have = controller->params[size_t(i)].type;
    // Reading a trigger as a bool tells whether it is set.
    bool ok = have == type || (reading && type == T::Bool && have == T::Trigger);
    if (!ok) {
        Log::Warning("Animator on " + gameObject().name + ": parameter " + std::string(name) + " is of another type");
        return -1;
    }
    return i;
}

// The pointer leads into values_ and is good only until the runtime is rebuilt for another
// controller, so use it at once.
Animator::Value* Animator::Writable(std::string_view name, AnimatorController::ParamType type) {
    EnsureRuntime();
    int i = ParamIndex(name, type, false);
    return i < 0 ? nullptr : &values_[size_t(i)];
}

Animator::Value Animator::Read(std::string_view name, AnimatorController::ParamType type) const {
    int i = ParamIndex(name, type, true);
    if (i < 0) return {};
    // A const read cannot build the runtime. Before the first step or write, or just after a
    // controller swap, it answers with the controller's defaults, which are the values the runtime
    // will start from.
    if (Ready()) return values_[size_t(i)];
    float d = controller->params[size_t(i)].defaultValue;
    return {d, int(d), type == AnimatorController::ParamType::Bool && d != 0};
}

using PT = AnimatorController::ParamType;
void Animator::SetTrigger(std::string_view name) {
    if (auto* v = Writable(name, PT::Trigger)) v->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (auto* v = Writable(name, PT::Trigger)) v->b = false;
}
void Animator::SetInteger(std::string_view name, int value) {
    if (auto* v = Writable(name, PT::Int)) v->i = value;
}
int Animator::GetInteger(std::string_view name) const { return Read(name, PT::Int).i; }
void Animator::SetBool(std::string_view name, bool value) {
    if (auto* v = Writable(name, PT::Bool)) v->b = value;
}
bool Animator::GetBool(std::string_view name) const { return Read(name, PT::Bool).b; }
void Animator::SetFloat(std::string_view name, float value) {
    if (auto* v = Writable(name, PT::Float)) v->f = value;
}
float Animator::GetFloat(std::string_view name) const { return Read(name, PT::Float).f; }

const std::string& Animator::CurrentStateName(int layer) const {
    if (!controller || layer < 0 || layer >= int(controller->layers.size())) return kNoState;
    auto& l = controller->layers[size_t(layer)];
    int s = Ready() && layers_[size_t(layer)].state >= 0 ? layers_[size_t(layer)].state : l.defaultState;
    return l.states[size_t(s)].name;
}

bool Animator::IsInState(std::string_view name, int layer) const {
    return controller && CurrentStateName(layer) == name;
}

double Animator::Normalized(size_t layer, double time) const {
    auto& st = controller->layers[layer].states[size_t(layers_[layer].state)];
    // A state without length counts as finished at once, so an exit time of 1 can let it go on the
    // step it is entered. The layer must already have a state, since -1 would index out of range.
    return st.length > 0 ? time / st.length : 1.0;
}

float Animator::normalizedTime(int layer) const {
    if (!Ready() || layer < 0 || layer >= int(layers_.size()) || layers_[size_t(layer)].state < 0) return 0;
    return float(Normalized(size_t(layer), layers_[size_t(layer)].time));
}

bool Animator::HasState(std::string_view name, int layer) const {
    if (!controller) return false;
    if (layer >= 0) return controller->FindState(layer, name) >= 0;
    for (size_t l = 0; l < controller->layers.size(); ++l)
        if (controller->FindState(int(l), name) >= 0) return true;
    return false;
}

void Animator::EngineStep(float dt) {
    EnsureRuntime();
    if (!Ready()) return;
    Ref<Animator> self(this);
    // The size is read again on each pass because a handler may have rebuilt layers_ for another
    // controller.
    for (size_t l = 0; l < layers_.size(); ++l) {
        StepLayer(l, dt * std::max(0.f, speed));
        // An event may have removed us or switched off our object.
        if (!self || !IsActiveAndEnabled() || !Ready()) return;
    }
}

void Animator::StepLayer(size_t li, float dt) {
    const auto& layer = controller->layers[li];
    auto& p = layers_[li];
    if (p.state < 0) Enter(li, layer.defaultState, 0);
    Ref<Animator> self(this);
    unsigned serial = p.serial;
    bool entered = p.entryPending;
    // On an entry step both values stay equal, so no exit time inside a loop counts as crossed.
    double prevNorm = Normalized(li, p.time), curNorm = prevNorm;
    bool intact;
    if (entered) {
        // The moment a state starts is shown as it is; time runs from the next step.
        p.entryPending = false;
        intact = FireEvents(li, p.time, p.time, true);
    } else {
        double prev = p.time;
        p.time += double(dt) * layer.states[size_t(p.state)].speed;
        curNorm = Normalized(li, p.time);
        intact = FireEvents(li, prev, p.time, false);
    }
    // Any reference into layers_ taken before the events may be stale here, which is why
    // layers_[li] is read again below.
    if (!self || !Ready()) return;
    // An event handler that jumped to another state wins over the transitions of this step.
    if (intact && serial == layers_[li].serial && TryTransition(li, prevNorm, curNorm)) {
        auto& q = layers_[li];
        // The new state's opening events fire in this same step, so the flag is cleared to keep
        // the next step from firing them again. No further transition is tried until then.
        q.entryPending = false;
        unsigned s2 = q.serial;
        FireEvents(li, q.time, q.time, true);
        if (!self || s2 != layers_[li].serial) return;
    }
    // A handler may have disabled the animator, and a disabled one must keep the pose it has.
    if (IsActiveAndEnabled()) ApplyPose(li);
}

// Fires the events after from, up to and including to; includeFrom adds those exactly at from, for
// the entry moment. With steps 0.4 to 0.5 to 0.6, an event at 0.5 fires in the first step only.
// Returns false once a handler has destroyed the animator, swapped the controller or changed this
// layer's state, and the remaining events are dropped.
bool Animator::FireEvents(size_t li, double from, double to, bool includeFrom) {
    const auto& st = controller->layers[li].states[size_t(layers_[li].state)];
    if (st.events.empty() || to < from) return true;
    struct Hit {
        double at;
        size_t index;
    };
    std::vector<Hit> hits;
    auto consider = [&](double at, size_t i) {
        if ((includeFrom ? at >= from : at > from) && at <= to) hits.push_back({at, i});
    };
    if (st.loop && st.length > 0) {
        // Each loop is a new pass over the events; a long step may cross several.
        double L = st.length;
        // Starts one pass early because an event's time may exceed the length. With length 1, an
        // event at 1.2 and a step from 2.1 to 2.3, the hit at 2.2 belongs to pass 1, though the
        // step lies in pass 2.
        long long k0 = (long long)std::floor(from / L) - 1, k1 = (long long)std::floor(to / L);
        k0 = std::max(k0, k1 - 1000);  // a pathological step cannot flood the frame
        for (long long k = std::max(0LL, k0); k <= k1; ++k)
            for (size_t i = 0; i < st.events.size(); ++i) consider(double(k) * L + st.events[i].time, i);
    } else {
        for (size_t i = 0; i < st.events.size(); ++i) consider(st.events[i].time, i);
    }
    // Passes can overlap when an event lies beyond the length: with length 1 and events at 0.1 and
    // 1.2, pass 1 puts a hit at 1.1, before the 1.2 of pass 0.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
    Ref<Animator> self(this);
    unsigned serial = layers_[li].serial;
    const AnimatorController* ctrl = controller.get();
    auto keep = controller;  // a handler may swap our controller; the events stay valid
    for (auto& h : hits) {
        Dispatch(ctrl->layers[li].states[size_t(layers_[li].state)].events[h.index]);
        if (!self || !Ready() || layers_[li].serial != serial) return false;
    }
    return true;
}

void Animator::Dispatch(const AnimationEvent& e) {
    GameObject* arg = e.argPath.empty() ? nullptr : Resolve(e.argPath);
    // Handlers may add or remove components, so the walk goes over a list of Refs taken
    // beforehand; a component destroyed on the way reads as null and is skipped.
    std::vector<Ref<Component>> comps;
    for (Component* c : gameObject().GetComponents<Component>()) comps.emplace_back(c);
    std::string op = e.op;  // the handler may replace the controller that holds e
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->Call(op, arg)) return;
    Log::Warning("Animator on " + gameObject().name + ": no component answers event " + op);
}

bool Animator::Holds(const AnimatorController::Transition& t, size_t li, double prevNorm, double curNorm) const {
    const Playback& p = layers_[li];
    // Without this, an any-state transition whose condition stays true would restart its own
    // target on every step.
    if (t.from < 0 && t.to == p.state && !t.canTransitionToSelf) return false;
    if (t.hasExitTime) {
        const auto& st = controller->layers[li].states[size_t(p.state)];
        if (st.loop && t.exitTime < 1) {
            // Once per loop, at the moment a pass crosses the exit time.
            double a = std::floor(prevNorm - t.exitTime), b = std::floor(curNorm - t.exitTime);
            // Subtracting the exit time makes each crossing a step between whole numbers. With
            // exit time 0.5, going from 0.4 to 0.6 gives -1 and 0, so it holds; 0.6 to 0.7 gives 0
            // and 0, so it does not. If the other conditions fail at that moment, the next chance
            // is one loop later.
            if (!(b > a && b >= 0)) return false;
        } else if (curNorm < t.exitTime) {
            return false;
        }
    }
    for (auto& c : t.conditions) {
        const Value& v = values_[size_t(c.param)];
        auto type = controller->params[size_t(c.param)].type;
        bool ok = true;
        switch (c.op) {
            case Op::If:
                ok = v.b;
                break;
            case Op::IfNot:
                ok = !v.b;
                break;
            case Op::Equals:
                ok = v.i == int(c.threshold);
                break;
            case Op::NotEquals:
                ok = v.i != int(c.threshold);
                break;
            case Op::Greater:
                // Setters write just the field of their own type, so the comparison must pick f or
                // i by the parameter's type; the other field still holds the default.
                ok = type == AnimatorController::ParamType::Float ? v.f > c.threshold : v.i > int(c.threshold);
                break;
            case Op::Less:
                ok = type == AnimatorController::ParamType::Float ? v.f < c.threshold : v.i < int(c.threshold);
                break;
        }
        if (!ok) return false;
    }
    return true;
}

bool Animator::TryTransition(size_t li, double prevNorm, double curNorm) {
    const auto& layer = controller->layers[li];
    const auto& p = layers_[li];
    const AnimatorController::Transition* fire = nullptr;
    for (auto& t : layer.transitions)
        if (t.from < 0 && Holds(t, li, prevNorm, curNorm)) {
            fire = &t;
            break;
        }
    if (!fire)
        for (auto& t : layer.transitions)
            if (t.from == p.state && Holds(t, li, prevNorm, curNorm)) {
                fire = &t;
                break;
            }
    if (!fire) return false;
    // Only the triggers of the transition that fires are cleared. Others stay set until a
    // transition uses them or ResetTrigger is called.
    for (auto& c : fire->conditions)
        if (controller->params[size_t(c.param)].type == AnimatorController::ParamType::Trigger)
            values_[size_t(c.param)].b = false;  // consumed
    // Must come last: p refers to the live playback, so entering changes the p.state the search
    // compares with. Time starts at 0, and any overshoot past the exit time is not carried over.
    Enter(li, fire->to, 0);
    return true;
}

// Walks down one path part at a time: "#2/Icon" is the child named Icon of the child at index 2.
// An empty path gives the animator's own object and empty parts are skipped. A name without a
// match, or a non-digit after '#', gives null. A lone "#" is taken as a name.
GameObject* Animator::Resolve(std::string_view path) const {
    GameObject* cur = &gameObject();
    while (cur && !path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) continue;
        if (part.size() > 1 && part[0] == '#') {
            int index = 0;
            for (char ch : part.substr(1)) {
                if (ch < '0' || ch > '9') return nullptr;
                index = index * 10 + (ch - '0');
            }
            cur = cur->GetChild(index);
        } else {
            GameObject* next = nullptr;
            for (auto& c : cur->children())
                if (c && c->name == part) {
                    next = c.get();
                    break;
                }
            cur = next;
        }
    }
    return cur;
}

void Animator::ApplyPose(size_t li) {
    const auto& st = controller->layers[li].states[size_t(layers_[li].state)];
    if (st.tracks.empty()) return;
    double t = layers_[li].time;
    if (st.loop && st.length > 0) {
        // A loop wraps: 2.5 seconds in a 1 second state shows 0.5, and exactly 2.0 shows the start
        // of the curve, not its end.
        t = std::fmod(t, double(st.length));
    } else {
        // Time keeps growing after a non-looping state ends, so it is clamped here to hold the
        // last pose.
        t = std::min(t, double(st.length));
    }
    Ref<Animator> self(this);
    // Keeps the tracks alive during the walk, since a hook run by SetActive may replace the
    // controller.
    auto keep = controller;
    for (auto& tr : keep->layers[li].states[size_t(layers_[li].state)].tracks) {
        GameObject* g = Resolve(tr.path);
        // A track whose target is not found is skipped without a warning; the path is resolved
        // anew each step, so it takes effect once such a child exists.
        if (!g) continue;
        float v = tr.curve.Evaluate(float(t));
        switch (tr.prop) {
            case Prop::PositionX:
                g->localPosition.x = v;
                break;
            case Prop::PositionY:
                g->localPosition.y = v;
                break;
            case Prop::ScaleUniform:
                g->localScale = {v, v, v};
                break;
            case Prop::ScaleX:
                g->localScale.x = v;
                break;
            case Prop::ScaleY:
                g->localScale.y = v;
                break;
            case Prop::RotationZ:
                g->localEuler.z = v;
                break;
            case Prop::Alpha:
                if (auto* gr = g->GetComponent<Graphic>()) gr->color.a = v;
                break;
            case Prop::Active:
                g->SetActive(v >= 0.5f);  // enable hooks run here and may change the scene
                // The hooks may have destroyed this animator, and the next track would call
                // Resolve on it.
                if (!self) return;
                break;
        }
    }
}

// ---------------------------------------------------------------- system

void AnimationSystem::LateUpdate(Scene& scene) {
    float dt = scene.time.deltaTime;
    // Animators enabled by a step of this phase join next frame's walk.
    auto walk = animators_;
    for (auto& r : walk) {
        Animator* a = r.get();
        if (a && a->IsActiveAndEnabled() && !a->gameObject().destroyed()) a->EngineStep(dt);
    }
    // Only destroyed animators leave the list. Disabled ones keep their place, so they are stepped
    // again once enabled without registering anew.
    animators_.erase(std::remove_if(animators_.begin(), animators_.end(), [](const Ref<Animator>& r) { return !r; }),
                     animators_.end());
}

}  // namespace zest
