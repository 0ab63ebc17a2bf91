/*
 * Reads, retires and replaces small JSON files, reporting failures as values or log lines. A read
 * passes through opening, the size cap, the nesting cap and parsing, and stops at the first that
 * fails. A write goes to a temporary file beside the target, which is renamed over it only once
 * its data is synced.
 */
#include "platform/service_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/core/log.h"

namespace zest::platform::files {

namespace {

// Deepest nesting of arrays and objects, counted outside strings, so a hostile file cannot
// make the parser or the value it builds go arbitrarily deep.
int Depth(const std::string& text) {
    // For {"a":[1]} the result is 2. Quotes and escapes are tracked so that a bracket inside a
    // string does not count.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Read ReadJson(const std::string& path, size_t maxBytes, int maxDepth) {
    Read r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // The result keeps its default state, Missing. Other failures count as Damaged, including
        // a symbolic link as the last path component, which O_NOFOLLOW refuses.
        if (errno == ENOENT || errno == ENOTDIR) return r;  // no such file (or no such folder)
        r.state = Read::State::Damaged;
        r.why = std::string("cannot be opened: ") + std::strerror(errno);
        return r;
    }
    std::string text;
    char buf[8192];
    bool tooBig = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.state = Read::State::Damaged;
            r.why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        // Checked before appending, so the text never outgrows the cap; a file of exactly maxBytes
        // still passes.
        if (text.size() + size_t(n) > maxBytes) {
            tooBig = true;
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fd);
    // Damaged stands until parsing succeeds, so the early returns below only fill in the reason.
    r.state = Read::State::Damaged;
    if (tooBig) {
        r.why = "is larger than " + std::to_string(maxBytes) + " bytes";
        return r;
    }
    if (Depth(text) > maxDepth) {
        r.why = "is nested too deeply";
        return r;
    }
    // With exceptions turned off, bad input, an empty file included, comes back as a discarded
    // value.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        r.why = "is not valid JSON";
        return r;
    }
    r.state = Read::State::Ok;
    r.json = std::move(j);
    return r;
}

void SetAside(const std::string& path, const std::string& what, const std::string& why) {
    const std::string aside = path + ".bad";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        std::filesystem::remove(path, ec);
        Log::Warning("The " + what + " in " + path + " " + why + "; it was removed and a fresh one is started");
        return;
    }
    Log::Warning("The " + what + " in " + path + " " + why + "; it was set aside as " + aside +
                 " and a fresh one is started");
}

std::optional<std::string> WriteAtomically(const std::string& path, const std::string& text) {
    const std::filesystem::path p(path);
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    auto fail = [&](const char* step) -> std::optional<std::string> {
        // The message is built before the unlink, which could overwrite errno.
        std::string why = std::string(step) + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return why;
    };
    // O_EXCL fails if the name exists, hence the unlink of any leftover temporary file above.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail("creating the temporary file");
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return fail("writing");
        }
        // A write may take only part of the data: with 10000 bytes left and 4096 written, the next
        // pass starts 4096 further on with 5904 to go.
        at += n;
        left -= size_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("syncing");
    }
    if (::close(fd) != 0) return fail("closing");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("replacing the file");
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    // Syncing the folder makes the rename itself last. It is best effort, as the file is already
    // replaced.
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return std::nullopt;
}

}  // namespace zest::platform::files
