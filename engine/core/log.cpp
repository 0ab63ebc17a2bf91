/*
 * Sends each log line to as many as three places: stderr, an open file and a list in memory. They
 * share one state object, whose lock is held for the whole of a write, so lines from different
 * threads do not mix. The debug switch is an atomic apart from that lock, and Write does not
 * consult it: callers filter first. Format is independent of all this and only builds text.
 */
#include "engine/core/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace zest {
namespace {
// Lines may come from the background workers (a sound cache file set aside while the game
// loads), so writing and capturing take a lock.
struct LogState {
    std::mutex lock;
    bool toStderr = true;
    std::ofstream file;
    bool capturing = false;
    std::vector<LogLine> captured;
};
LogState& State() {
    static LogState s;
    return s;
}
std::atomic<bool>& DebugLines() {
    // The environment is read once, at first use; SetDebug overrides it afterwards. Only the first
    // character counts: "1" turns debug lines on, while "0", "01" or an empty value leaves them
    // off.
    static std::atomic<bool> on{[] {
        const char* v = std::getenv("ZEST_LOG_DEBUG");
        return v && *v && *v != '0';
    }()};
    return on;
}
const char* Prefix(LogLevel l) {
    switch (l) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    std::lock_guard hold(s.lock);
    // A string_view need not end in a null, so the length is passed as the precision.
    if (s.toStderr) std::fprintf(stderr, "[%s] %.*s\n", Prefix(level), int(text.size()), text.data());
    if (s.file.is_open()) {
        s.file << '[' << Prefix(level) << "] " << text << '\n';
        // Flushed line by line, so that what was logged before a crash is already out of the
        // stream's buffer.
        s.file.flush();
    }
    if (s.capturing) s.captured.push_back({level, std::string(text)});
}

bool Log::SetFile(const std::string& path) {
    auto& s = State();
    std::lock_guard hold(s.lock);
    // The old file is closed first, since open fails on a stream that is already open.
    if (s.file.is_open()) s.file.close();
    if (path.empty()) return true;
    s.file.open(path, std::ios::app);
    return s.file.is_open();
}

void Log::SetStderr(bool on) {
    std::lock_guard hold(State().lock);
    State().toStderr = on;
}

void Log::SetDebug(bool on) { DebugLines() = on; }
bool Log::DebugOn() { return DebugLines(); }

void Log::StartCapture() {
    std::lock_guard hold(State().lock);
    State().capturing = true;
    State().captured.clear();
}

std::vector<LogLine> Log::StopCapture() {
    std::lock_guard hold(State().lock);
    State().capturing = false;
    return std::move(State().captured);
}

const std::vector<LogLine>& Log::Captured() { return State().captured; }

// Despite the name, the whole line must equal the text, at exactly this level; part of a line does
// not match.
bool Log::Contains(std::string_view text, LogLevel level) {
    std::lock_guard hold(State().lock);
    for (auto& l : State().captured)
        if (l.level == level && l.text == text) return true;
    return false;
}

// With the arguments "2" and "5", "{0} of {1}" becomes "2 of 5", while "{7}" or "{x}" stays as
// written.
std::string Format(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    std::vector<std::string> a(args);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            size_t close = pattern.find('}', i);
            if (close != std::string_view::npos) {
                auto inner = pattern.substr(i + 1, close - i - 1);
                bool digits = !inner.empty();
                size_t idx = 0;
                for (char c : inner) {
                    if (c < '0' || c > '9')
                        digits = false;
                    else
                        idx = idx * 10 + size_t(c - '0');
                }
                if (digits && idx < a.size()) {
                    out += a[idx];
                    // The loop's own step then passes the closing brace; the inserted text is not
                    // scanned for placeholders.
                    i = close;
                    continue;
                }
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace zest
