#include "engine/core/background.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zest::background {

namespace {

class Pool {
public:
    Pool() {
        // Leave a core to the frame thread; three are plenty for a launch's pictures and sounds.
        const int cores = int(std::thread::hardware_concurrency());
        const int n = std::clamp(cores - 1, 1, 3);
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            ++unfinished_;
        }
        wake_.notify_one();
    }
    void WaitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return unfinished_ == 0; });
    }
    int size() const { return int(threads_.size()); }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job held goes before it counts as done
            lock.lock();
            if (--unfinished_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> queue_;
    size_t unfinished_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

void Post(std::function<void()> job) { ThePool().Post(std::move(job)); }
void WaitIdle() { ThePool().WaitIdle(); }
int WorkerCount() { return ThePool().size(); }

}  // namespace zest::background
