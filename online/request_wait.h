#pragma once
// The wait every score request goes through, inside a routine:
//   co_await RequestWait(request-is-complete, Modules::requestTime, Modules::maxTime);
// While the request is not complete and runTime < maxTime, runTime grows by requestTime and the
// routine waits requestTime seconds of scene time; after that it waits for the request itself,
// with no further limit. Reaching maxTime never cancels anything: the engine finishes or fails
// the request on its own.
#include <functional>
#include <memory>

#include "engine/core/routine.h"

namespace zest::game {

class RequestWait {
public:
    // What the routine can see of its wait (tests look at the counts).
    struct Record {
        float runTime = 0;
        int shortWaits = 0;  // polls of requestTime seconds taken
    };
    RequestWait(std::function<bool()> complete, float requestTime, float maxTime,
                std::shared_ptr<Record> record = nullptr)
        : s_(std::make_shared<State>()) {
        s_->complete = std::move(complete);
        s_->requestTime = requestTime;
        s_->maxTime = maxTime;
        s_->record = record ? std::move(record) : std::make_shared<Record>();
    }

    bool await_ready() const {
        s_->scene = nullptr;
        return Step(*s_);
    }
    void await_suspend(Routine::Handle h) const {
        s_->scene = h.promise().scene;
        s_->due = RoutineSceneTime(s_->scene) + s_->requestTime;
        h.promise().ready = [s = s_] { return Step(*s); };
    }
    void await_resume() const noexcept {}

private:
    struct State {
        std::function<bool()> complete;
        float requestTime = 0.1f, maxTime = 10;
        std::shared_ptr<Record> record;
        Scene* scene = nullptr;
        double due = 0;
        bool polling = true;
    };
    // Called at once and then every frame: true when the routine may go on.
    static bool Step(State& s) {
        if (!s.polling) return s.complete();
        if (s.scene && RoutineSceneTime(s.scene) < s.due - 1e-9) return false;  // mid short wait
        if (s.complete()) return true;
        if (s.record->runTime < s.maxTime) {
            s.record->runTime += s.requestTime;
            s.record->shortWaits++;
            if (s.scene) s.due = RoutineSceneTime(s.scene) + s.requestTime;
            return false;
        }
        s.polling = false;  // from now on, wait for the engine to finish or fail the request
        return false;
    }
    std::shared_ptr<State> s_;
};

}  // namespace zest::game
