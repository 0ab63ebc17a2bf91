#include "engine/core/device_id.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/data_file.h"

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

// The identity kept in a data folder, made when there is none yet.
std::string IdentityOf(const std::string& dir) {
    const std::string path = (fs::path(dir) / kFileName).string();
    datafile::ReadResult read = datafile::ReadSmall(path, 256);
    if (read.status == datafile::Status::Ok) {
        std::string id = read.text;
        if (!id.empty() && id.back() == '\n') id.pop_back();
        if (IsDeviceIdentifier(id)) return id;
        read.status = datafile::Status::Bad;
        read.reason = "it holds no identifier";
    }
    if (read.status == datafile::Status::Bad) datafile::SetAside(path, read.reason, "Device identifier");
    std::string id = NewIdentifier();
    if (id.empty()) return id;
    if (datafile::WriteResult w = datafile::WriteAtomically(path, id + "\n"); !w.ok)
        Log::Warning("The device identifier could not be saved to " + path + " (" + w.Describe() +
                     "); it lasts for this run");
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
    // Read once per data folder and kept: a leaderboard refresh asks several times, and when
    // the folder cannot keep a new identity it must still be the same one all run.
    const std::string& dir = Application::dataDir();
    static std::string cachedDir, cachedId;
    if (cachedId.empty() || dir != cachedDir) {
        cachedDir = dir;
        cachedId = dir.empty() ? NewIdentifier() : IdentityOf(dir);
    }
    return cachedId;
}

}  // namespace zest
