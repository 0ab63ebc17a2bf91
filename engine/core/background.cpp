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

// Helpers standing by for the next Share (see Expect): awake, each looking for work handed out
// after the count of offers it saw when it was asked.
struct Standby {
    std::mutex mutex;
    std::shared_ptr<Shared> work;     // what the running Share hands out (none after it, or after StandDown)
    std::atomic<uint64_t> offers{0};  // work handed out so far, and stand-downs
    std::atomic<int> waiting{0};      // helpers asked to stand by that have not left yet
};

Standby& TheStandby() {
    static Standby standby;
    return standby;
}

// One helper standing by: it takes pieces of the first work offered after `seen`, or leaves at
// an offer of none or at `until`.
void StandBy(uint64_t seen, std::chrono::steady_clock::time_point until) {
    Standby& s = TheStandby();
    for (unsigned spins = 1;; ++spins) {
        if (s.offers.load(std::memory_order_acquire) != seen) {
            std::shared_ptr<Shared> work;
            {
                std::lock_guard lock(s.mutex);
                work = s.work;
            }
            s.waiting.fetch_sub(1, std::memory_order_relaxed);
            if (work) work->Take();
            return;
        }
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            s.waiting.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        Relax();
    }
}

// Offers work to the helpers standing by (none: they leave).
void Offer(std::shared_ptr<Shared> work) {
    Standby& s = TheStandby();
    {
        std::lock_guard lock(s.mutex);
        s.work = std::move(work);
    }
    s.offers.fetch_add(1, std::memory_order_acq_rel);
}

// Wakes n helpers, each running `job` once it has woken those it is to wake: two woken here, each
// waking half of the others. Waking a sleeping thread costs the waker several microseconds, so
// the caller pays for two wakes, not for all of them.
template <class Job>
void Wake(Pool& crew, int n, const Job& job) {
    if (n <= 0) return;
    const int first = n - n / 2, second = n / 2;
    crew.Post([&crew, first, job] {
        Wake(crew, first - 1, job);
        job();
    });
    if (second > 0)
        crew.Post([&crew, second, job] {
            Wake(crew, second - 1, job);
            job();
        });
}

void StartHelpers(Pool& crew, const std::shared_ptr<Shared>& work, int n) {
    Wake(crew, n, [work] { work->Take(); });
}

}  // namespace

void Post(std::function<void()> job) { ThePool().Post(std::move(job)); }
void WaitIdle() { ThePool().WaitIdle(); }
int WorkerCount() { return ThePool().size(); }
int HelperCount() { return TheCrew().size(); }

void Expect(int helpers, std::chrono::microseconds within) {
    Pool& crew = TheCrew();
    Standby& s = TheStandby();
    const int want = std::min(helpers, crew.size()) - s.waiting.load(std::memory_order_relaxed);
    if (want <= 0) return;
    s.waiting.fetch_add(want, std::memory_order_relaxed);
    const uint64_t seen = s.offers.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + within;
    // One wake here, the first helper waking the others: there is time before the work comes.
    auto standBy = [seen, until] { StandBy(seen, until); };
    crew.Post([&crew, want, standBy] {
        Wake(crew, want - 1, standBy);
        standBy();
    });
}

void StandDown() {
    if (TheStandby().waiting.load(std::memory_order_relaxed) > 0) Offer(nullptr);
}

void Share(size_t count, const std::function<void(size_t)>& piece, int helpers) {
    if (count == 0) return;
    auto work = std::make_shared<Shared>();
    work->count = count;
    work->piece = &piece;
    Pool& crew = TheCrew();
    helpers = std::clamp(helpers, 0, std::min(crew.size(), int(std::min<size_t>(count, 64)) - 1));
    // Those standing by start at once; only the others asked for are woken.
    const int standing = helpers > 0 ? TheStandby().waiting.load(std::memory_order_relaxed) : 0;
    if (standing > 0) Offer(work);
    StartHelpers(crew, work, helpers - standing);
    work->Take();
    // The last pieces are a few tens of microseconds away: waiting for them awake is far quicker
    // than being woken, which can take longer than drawing a piece.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (work->done.load(std::memory_order_acquire) != count && std::chrono::steady_clock::now() < until) Relax();
    if (work->done.load(std::memory_order_acquire) != count) {
        std::unique_lock lock(work->mutex);
        work->over.wait(lock, [&] { return work->done.load(std::memory_order_acquire) == count; });
    }
    if (standing > 0) {
        // What it held goes with the Share (a helper still on its way finds nothing to take).
        Standby& s = TheStandby();
        std::lock_guard lock(s.mutex);
        if (s.work == work) s.work.reset();
    }
}

}  // namespace zest::background
