#pragma once
// Sees every write the data files' writers make (which file, on which thread), and can hold the
// workers' writes back until released, so a test can look while one is on its way. Writes made on
// the thread that made the watch are never held. Writing behind is on while it lives.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/prefs/write_behind.h"

namespace zest::test {

class WriteWatch {
public:
    struct Write {
        std::string path;
        std::thread::id thread;
    };

    explicit WriteWatch(bool behind = true) {
        Current().store(this);
        datafile::ObserveWrites(&Observe);
        datafile::WriteBehind(behind);
    }
    ~WriteWatch() {
        Release();
        datafile::WriteBehind(false);  // finishes what is on its way
        datafile::ObserveWrites(nullptr);
        Current().store(nullptr);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    void Hold() {
        std::lock_guard hold(lock_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard hold(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until n writes have begun.
    void WaitForWrites(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return writes_.size() >= n; });
    }
    std::vector<Write> writes() const {
        std::lock_guard hold(lock_);
        return writes_;
    }
    // Writes of this file made on the watch's own thread.
    int OnThisThread(const std::string& path) const {
        int n = 0;
        for (const Write& w : writes())
            if (w.path == path && w.thread == mine_) ++n;
        return n;
    }
    int Of(const std::string& path) const {
        int n = 0;
        for (const Write& w : writes()) n += w.path == path;
        return n;
    }
    std::thread::id thread() const { return mine_; }

private:
    static std::atomic<WriteWatch*>& Current() {
        static std::atomic<WriteWatch*> current{nullptr};
        return current;
    }
    static void Observe(std::string_view path) {
        WriteWatch* w = Current().load();
        if (!w) return;
        std::unique_lock hold(w->lock_);
        w->writes_.push_back({std::string(path), std::this_thread::get_id()});
        w->changed_.notify_all();
        if (std::this_thread::get_id() != w->mine_) w->changed_.wait(hold, [w] { return !w->held_; });
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<Write> writes_;
    std::thread::id mine_ = std::this_thread::get_id();
};

}  // namespace zest::test
