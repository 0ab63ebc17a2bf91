#pragma once
// Saves of the data folder's files that need not hold up a frame. While writing behind is on (the
// game turns it on whenever it draws frames for someone to watch), a FileWriter hands each text to
// a background worker, which replaces the file with WriteAtomically; otherwise it writes at once.
// Either way the owner hears how each write went on the main thread, so its log lines and
// retries stay where they were.
//
// Order per writer: one write is on its way at a time, and a text given while one is on its way
// replaces any text still waiting, so the last text given is the one that ends up on disk and an
// older text never lands over a newer one. Finish (and FinishAll, at quit and when the window
// loses focus) waits for what was given, writing a waiting text on the calling thread when no
// worker has begun it yet. Main thread only, apart from the writes themselves.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/prefs/data_file.h"

namespace zest::datafile {

// Off by default. Turning it off finishes every writer first.
void WriteBehind(bool on);
bool WritingBehind();

class FileWriter {
public:
    using Done = std::function<void(const WriteResult&)>;

    FileWriter();
    // Finishes what was given (reporting it).
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Replaces the file at path with text: behind when writing behind is on, else now (and then
    // done is called before this returns). A text replaced by a later one before a worker began
    // it is never written and its done is never called.
    void Write(const std::string& path, std::string text, Done done);
    // As Write, always behind.
    void WriteSoon(const std::string& path, std::string text, Done done);
    // As Write, always now: what was given before is finished first.
    void WriteNow(const std::string& path, const std::string& text, const Done& done);
    // Calls done for the writes that have ended. Once per frame.
    void Poll();
    // Waits until everything given has been written (or has failed), then reports it.
    void Finish();
    // Something given is not reported yet.
    bool busy() const { return !waiting_.empty(); }

    // Finishes every writer there is.
    static void FinishAll();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    uint64_t given_ = 0;
    std::deque<std::pair<uint64_t, Done>> waiting_;  // what was given and not yet reported, in order
    // Every writer, for FinishAll: a plain list, so it works during static destruction too.
    FileWriter* prev_ = nullptr;
    FileWriter* next_ = nullptr;
};

// Tests: called with the path just before each write a FileWriter makes, on the thread making it.
// Blocking in it holds that write (and the ones after it) back. nullptr: nothing is called.
using WriteObserver = void (*)(std::string_view path);
void ObserveWrites(WriteObserver observe);

}  // namespace zest::datafile
