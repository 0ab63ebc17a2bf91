#include "engine/core/device_id.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace zest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "device_id.txt";

// 16 bytes from the kernel's random source; /dev/urandom where getrandom is missing.
bool SystemRandom(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += size_t(r);
    }
    if (got == n) return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (got < n) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        got += size_t(r);
    }
    ::close(fd);
    return got == n;
}

std::string NewIdentifier() {
    unsigned char bytes[16];
    if (!SystemRandom(bytes, sizeof bytes)) {
        Log::Error("the system random source could not be read; no device identifier");
        return {};
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) id += hex[b >> 4], id += hex[b & 15];
    return id;
}

// Temporary file in the same folder, synced, renamed over: a crash leaves no torn identity.
bool WriteAtomically(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const std::string tmp = path.string() + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The identity kept in a data folder, made when there is none yet.
std::string IdentityOf(const std::string& dir) {
    const fs::path path = fs::path(dir) / kFileName;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string text(64, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        std::string id = text;
        if (!id.empty() && id.back() == '\n') id.pop_back();
        if (IsDeviceIdentifier(id)) return id;
        const fs::path aside = path.string() + ".bad";
        std::error_code ec;
        fs::rename(path, aside, ec);
        Log::Warning("device identifier file " + path.string() + " is damaged; set it aside as " + aside.string() +
                     " and made a new identity");
    }
    std::string id = NewIdentifier();
    if (!id.empty() && !WriteAtomically(path, id + "\n"))
        Log::Warning("device identifier could not be saved to " + path.string() + "; it lasts for this run");
    return id;
}

}  // namespace

bool IsDeviceIdentifier(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string DeviceUniqueIdentifier() {
    // Read from the folder each time (a few small reads per leaderboard refresh), so whatever
    // folder is in use decides, as a relaunch would find it.
    const std::string& dir = Application::dataDir();
    if (!dir.empty()) return IdentityOf(dir);
    static std::string forThisRun = NewIdentifier();
    return forThisRun;
}

}  // namespace zest
