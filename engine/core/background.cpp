#include "engine/core/background.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zest::background {

namespace {

class Pool {
public:
    // Leave a core to the frame thread; three are plenty for a launch's pictures and sounds, and
    // a few more help draw a frame.
    explicit Pool(int most = 3) {
        const int cores = int(std::thread::hardware_concurrency());
        const int n = std::clamp(cores - 1, 1, most);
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

Pool& TheCrew();

Pool& ThePool() {
    static Pool pool;
    // The drawing helpers' threads are started by a worker, not by the first frame that shares.
    [[maybe_unused]] static const bool crewStarting = (pool.Post([] { TheCrew(); }), true);
    return pool;
}

// Threads of their own for shared work, so that the loading a launch hands the workers (which
// can keep them all busy for a second) never leaves a frame to be drawn alone.
Pool& TheCrew() {
    static Pool crew(6);
    return crew;
}

// A pause that tells the processor the thread only waits.
void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Work shared out by Share: pieces are taken one at a time by whoever is free.
struct Shared {
    std::atomic<size_t> next{0}, done{0};
    size_t count = 0;
    const std::function<void(size_t)>* piece = nullptr;  // read only while a piece is left to take
    std::mutex mutex;
    std::condition_variable over;

    // A helper that starts after every piece was taken finds none and touches nothing but this.
    void Take() {
        size_t ran = 0;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count; ++ran) (*piece)(i);
        if (ran == 0) return;
        if (done.fetch_add(ran, std::memory_order_acq_rel) + ran != count) return;
        std::lock_guard lock(mutex);
        over.notify_all();
    }
};

// Wakes n helpers: two woken here, each waking half of the others before it takes pieces.
// Waking a sleeping thread costs the waker several microseconds, so the caller pays for two
// wakes, not for all of them.
void StartHelpers(Pool& crew, const std::shared_ptr<Shared>& work, int n) {
    if (n <= 0) return;
    const int first = n - n / 2, second = n / 2;
    crew.Post([&crew, work, first] {
        StartHelpers(crew, work, first - 1);
        work->Take();
    });
    if (second > 0)
        crew.Post([&crew, work, second] {
            StartHelpers(crew, work, second - 1);
            work->Take();
        });
}

}  // namespace

void Post(std::function<void()> job) { ThePool().Post(std::move(job)); }
void WaitIdle() { ThePool().WaitIdle(); }
int WorkerCount() { return ThePool().size(); }
int HelperCount() { return TheCrew().size(); }

void Share(size_t count, const std::function<void(size_t)>& piece, int helpers) {
    if (count == 0) return;
    auto work = std::make_shared<Shared>();
    work->count = count;
    work->piece = &piece;
    Pool& crew = TheCrew();
    helpers = std::clamp(helpers, 0, std::min(crew.size(), int(std::min<size_t>(count, 64)) - 1));
    StartHelpers(crew, work, helpers);
    work->Take();
    // The last pieces are a few tens of microseconds away: waiting for them awake is far quicker
    // than being woken, which can take longer than drawing a piece.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (work->done.load(std::memory_order_acquire) != count && std::chrono::steady_clock::now() < until) Relax();
    if (work->done.load(std::memory_order_acquire) != count) {
        std::unique_lock lock(work->mutex);
        work->over.wait(lock, [&] { return work->done.load(std::memory_order_acquire) == count; });
    }
}

}  // namespace zest::background
