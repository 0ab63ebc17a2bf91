#pragma once
// Holds every background worker until released, so a frame finds nothing made ahead and what it
// hands the workers waits: jobs posted meanwhile queue behind these.
#include <future>

#include "engine/core/background.h"

class BusyWorkers {
public:
    BusyWorkers() {
        std::shared_future<void> open = gate_.get_future().share();
        for (int i = 0; i < zest::background::WorkerCount(); ++i) zest::background::Post([open] { open.wait(); });
    }
    ~BusyWorkers() { Release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;
    // Lets the workers go and waits until they have done all they were handed.
    void Release() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
        zest::background::WaitIdle();
    }

private:
    std::promise<void> gate_;
    bool released_ = false;
};
