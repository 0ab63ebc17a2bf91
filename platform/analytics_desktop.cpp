// The desktop stand-in for the analytics SDK: events as JSON lines in analytics.jsonl.
//
// Logging only appends to a buffer; the frame pump writes the buffer with one small append
// (O_APPEND, no sync: losing the last events in a crash is acceptable for analytics, and an
// fsync per frame is not). The file is bounded: past the limit it is rewritten with only the
// newest part, which keeps that rare rewrite to a bounded few hundred kilobytes of local I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/data_file.h"
#include "platform/analytics.h"
#include "platform/service_slot.h"

namespace zest::platform {

namespace {
constexpr const char* kFileName = "analytics.jsonl";
constexpr size_t kMaxLine = 4096;  // an event line longer than this is not one of ours

// Whether a piece of the file is whole lines that each hold one event object. `partialStart`:
// the piece was cut from the middle of the file, so its first line may be a fragment.
bool WellFormed(const std::string& text, bool partialStart, std::string& why) {
    if (!text.empty() && text.back() != '\n') {
        why = "it ends in the middle of a line";
        return false;
    }
    size_t at = 0;
    if (partialStart) {
        size_t nl = text.find('\n');
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end - at > kMaxLine) {
            why = "a line that is too long";
            return false;
        }
        nlohmann::json j = nlohmann::json::parse(text.begin() + long(at), text.begin() + long(end), nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("event") || !j["event"].is_string()) {
            why = "a line that is not an event";
            return false;
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

DesktopAnalytics::DesktopAnalytics() : DesktopAnalytics(Options{}) {}

DesktopAnalytics::DesktopAnalytics(Options options) : options_(std::move(options)) {
    if (options_.maxBytes < 2 * kMaxLine) options_.maxBytes = 2 * kMaxLine;
    const std::string dir = options_.dataDir.empty() ? Application::dataDir() : options_.dataDir;
    if (!dir.empty()) file_ = (std::filesystem::path(dir) / kFileName).string();
}

// At exit the workers may be gone: the last lines, and a trim they call for, are written here.
DesktopAnalytics::~DesktopAnalytics() {
    trims_.Finish();
    Append(/*now=*/true);
}

void DesktopAnalytics::LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& p : parameters) params[p.name] = p.value;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Names from the game are JSON strings here, never part of the format.
    std::string line = nlohmann::json{{"time", ms}, {"event", name}, {"params", params}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (line.size() > kMaxLine) return;
    buffer_ += line;
    buffer_ += '\n';
}

void DesktopAnalytics::Pump(float) { Flush(); }

// Once per launch, before the first write: a damaged file is set aside, so appending never
// builds on half a line. Only the size and the last few lines are looked at, which is where a
// cut-off write or a foreign file shows, and keeps the check small enough for any frame.
void DesktopAnalytics::CheckFile() {
    checked_ = true;
    // Without blocking: a named pipe in the file's place must not stall the frame.
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) datafile::SetAside(file_, std::strerror(errno), "Analytics log");
        return;  // none yet, or set aside
    }
    struct stat st {};
    std::string tail;
    std::string why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a plain file";
    } else if (size_t(st.st_size) > options_.maxBytes + kMaxLine) {
        why = "larger than its limit";
    } else {
        const off_t from = std::max<off_t>(0, st.st_size - off_t(2 * kMaxLine));
        tail.resize(size_t(st.st_size - from));
        ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? size_t(n) : 0);
        WellFormed(tail, from > 0, why);
    }
    ::close(fd);
    if (!why.empty()) datafile::SetAside(file_, why, "Analytics log");
}

void DesktopAnalytics::Trim(bool now) {
    const datafile::ReadResult read = datafile::ReadSmall(file_, options_.maxBytes * 2);
    if (read.status != datafile::Status::Ok || read.text.size() <= options_.maxBytes) return;
    const std::string& text = read.text;
    // Keep the newest half, from a line start.
    const size_t from = text.size() - options_.maxBytes / 2;
    const size_t nl = text.find('\n', from - 1);
    const std::string kept = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    auto done = [this](const datafile::WriteResult& w) {
        if (!w.ok) saves_.Failed(file_, w.Describe());
    };
    if (now)
        trims_.WriteNow(file_, kept, done);
    else
        trims_.Write(file_, kept, done);
}

void DesktopAnalytics::Flush() { Append(/*now=*/false); }

void DesktopAnalytics::Append(bool now) {
    trims_.Poll();
    if (trims_.busy()) return;  // the lines wait for the rewrite
    if (buffer_.empty()) return;
    if (file_.empty()) {
        buffer_.clear();  // kept nowhere: nothing asks for it back
        return;
    }
    if (!checked_) CheckFile();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    bool ok = fd >= 0;
    off_t size = 0;
    if (ok) {
        const char* at = buffer_.data();
        size_t left = buffer_.size();
        while (left > 0) {
            ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            at += n;
            left -= size_t(n);
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0) size = st.st_size;
        ::close(fd);
    }
    if (ok)
        saves_.Succeeded(file_);
    else
        saves_.Failed(file_, std::strerror(errno));
    // Dropped either way: analytics never holds memory or a frame waiting for a disk.
    buffer_.clear();
    if (ok && size_t(size) > options_.maxBytes) Trim(now);
}

AnalyticsSdk& CurrentAnalytics() { return ServiceSlot<AnalyticsSdk, DesktopAnalytics>::Current(); }
void SetAnalytics(std::unique_ptr<AnalyticsSdk> analytics) {
    ServiceSlot<AnalyticsSdk, DesktopAnalytics>::Set(std::move(analytics));
}

}  // namespace zest::platform
