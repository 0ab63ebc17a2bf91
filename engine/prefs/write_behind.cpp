#include "engine/prefs/write_behind.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/background.h"

namespace zest::datafile {

namespace {

bool behind = false;
FileWriter* writers = nullptr;  // the list FinishAll walks; no destructor, so never gone before a writer

std::atomic<WriteObserver> observer{nullptr};

WriteResult Replace(const std::string& path, const std::string& text) {
    if (WriteObserver observe = observer.load()) observe(path);
    return WriteAtomically(path, text);
}

}  // namespace

// What the main thread and a worker share: the one text waiting, whether a write is running, and
// the writes that have ended but are not reported yet. Held by the worker's job too, so a writer
// may go while a job it posted is still queued.
struct FileWriter::Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool waiting = false;  // a text no one has begun
    uint64_t number = 0;
    std::string path, text;
    bool running = false;  // someone is writing
    bool posted = false;   // a worker job is queued that will take the waiting text
    std::vector<std::pair<uint64_t, WriteResult>> results;

    // Writes the waiting text; called with the lock held, returns with it held.
    void WriteOne(std::unique_lock<std::mutex>& hold) {
        const uint64_t n = number;
        const std::string p = std::move(path);
        const std::string t = std::move(text);
        waiting = false;
        running = true;
        hold.unlock();
        WriteResult r = Replace(p, t);
        hold.lock();
        running = false;
        results.emplace_back(n, r);
        ended.notify_all();
    }
};

void WriteBehind(bool on) {
    if (!on) FileWriter::FinishAll();
    behind = on;
}

bool WritingBehind() { return behind; }

void ObserveWrites(WriteObserver observe) { observer.store(observe); }

FileWriter::FileWriter() : shared_(std::make_shared<Shared>()) {
    next_ = writers;
    if (writers) writers->prev_ = this;
    writers = this;
}

FileWriter::~FileWriter() {
    Finish();
    if (prev_) prev_->next_ = next_;
    if (next_) next_->prev_ = prev_;
    if (writers == this) writers = next_;
}

void FileWriter::Write(const std::string& path, std::string text, Done done) {
    if (behind)
        WriteSoon(path, std::move(text), std::move(done));
    else
        WriteNow(path, text, done);
}

void FileWriter::WriteNow(const std::string& path, const std::string& text, const Done& done) {
    Finish();  // anything given before lands first
    const WriteResult r = Replace(path, text);
    if (done) done(r);
}

void FileWriter::WriteSoon(const std::string& path, std::string text, Done done) {
    Shared& s = *shared_;
    std::unique_lock hold(s.lock);
    s.waiting = true;
    s.number = ++given_;
    s.path = path;
    s.text = std::move(text);
    waiting_.emplace_back(s.number, std::move(done));
    // A running job takes the new text when it is done with the one it has.
    if (s.running || s.posted) return;
    s.posted = true;
    hold.unlock();
    background::Post([shared = shared_] {
        std::unique_lock hold(shared->lock);
        shared->posted = false;
        while (shared->waiting && !shared->running) shared->WriteOne(hold);
    });
}

void FileWriter::Poll() {
    std::vector<std::pair<uint64_t, WriteResult>> results;
    {
        std::lock_guard hold(shared_->lock);
        results.swap(shared_->results);
    }
    for (auto& [number, result] : results) {
        // Ended in the order given; the entries before this one are of texts it replaced.
        while (!waiting_.empty() && waiting_.front().first < number) waiting_.pop_front();
        if (waiting_.empty() || waiting_.front().first != number) continue;
        Done done = std::move(waiting_.front().second);
        waiting_.pop_front();
        if (done) done(result);
    }
}

void FileWriter::Finish() {
    {
        Shared& s = *shared_;
        std::unique_lock hold(s.lock);
        for (;;) {
            if (s.running) {
                s.ended.wait(hold);
            } else if (s.waiting) {
                s.WriteOne(hold);  // no worker has begun it: write it here rather than wait for one
            } else {
                break;
            }
        }
    }
    Poll();
}

void FileWriter::FinishAll() {
    for (FileWriter* w = writers; w; w = w->next_) w->Finish();
}

}  // namespace zest::datafile
