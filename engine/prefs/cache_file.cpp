/*
 * Stores one payload per file and hands it back as a read-only mapping once its header and hash
 * have been checked. Write builds the whole image in memory and puts it in place by rename; Map
 * walks the same layout in the same order and gives up with nullopt at the first mismatch. Both
 * take the payload's start from PayloadOffset, so the two sides agree as long as the key length
 * and the field count are the same. Integers are copied in native byte order, and no state is kept
 * between calls.
 */
#include "engine/prefs/cache_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/prefs/data_file.h"

namespace zest::cache_file {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMagicBytes = 8;
constexpr size_t kPayloadAlign = 64;

// Rounds the header up to a multiple of 64. A 10-byte key with 2 fields needs 8 + 4 + 10 + 8 = 30
// bytes, so the payload starts at 64; a 50-byte key needs 70 and moves it to 128; a header of
// exactly 64 stays at 64.
size_t PayloadOffset(size_t keyLength, size_t fieldCount) {
    const size_t header = kMagicBytes + sizeof(uint32_t) + keyLength + fieldCount * sizeof(uint32_t);
    return (header + kPayloadAlign - 1) / kPayloadAlign * kPayloadAlign;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure, since retrying on zero could loop
        // forever.
        if (n <= 0) return false;
        put += size_t(n);
    }
    return true;
}

template <typename T>
void Put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads the next T if it is there.
template <typename T>
bool Take(std::string_view& in, T& v) {
    if (in.size() < sizeof v) return false;
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return true;
}

}  // namespace

uint64_t Hash(const unsigned char* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy keeps the read valid when p is not aligned for a uint64_t. With n = 20 this loop
        // takes two words and the next one the last four bytes singly.
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

std::optional<Found> Map(const std::string& path, std::string_view magic, const std::string& key, size_t fieldCount,
                         size_t maxPayload, OnBadFile onBad, std::string_view what) {
    if (path.empty() || magic.size() != kMagicBytes || key.size() > kMaxKey) return std::nullopt;
    const size_t offset = PayloadOffset(key.size(), fieldCount);
    // This limit allows for the longest key, so it is looser than this key needs; the payload's
    // own limit is checked below, once the real offset is known.
    datafile::MapResult file =
        datafile::MapSmall(path, PayloadOffset(kMaxKey, fieldCount) + maxPayload + sizeof(uint64_t));
    if (file.status == datafile::Status::Bad && onBad == OnBadFile::SetAside) {
        // A folder, a pipe or a runaway file in the file's place would stop every later launch
        // from keeping it; move it out of the way so the good copy can be written.
        datafile::SetAside(path, file.reason, what);
        return std::nullopt;
    }
    if (file.status != datafile::Status::Ok) return std::nullopt;
    const unsigned char* bytes = file.file.data();
    const size_t size = file.file.size();

    // The header first: a file for another key is turned down on its first page, without
    // reading the rest.
    if (size < offset + sizeof(uint64_t)) return std::nullopt;
    // The view stops where the payload starts, so no field can be read out of the payload. The
    // size test above makes the range valid and also turns away an empty file, which MapSmall
    // reports as Ok with nothing mapped.
    std::string_view in(reinterpret_cast<const char*>(bytes), offset);
    if (in.substr(0, kMagicBytes) != magic) return std::nullopt;
    in.remove_prefix(kMagicBytes);
    uint32_t keyLength = 0;
    // The length must match before it is used: offset was worked out from key.size(), so an equal
    // length cannot run past the view.
    if (!Take(in, keyLength) || keyLength != key.size()) return std::nullopt;
    if (in.substr(0, keyLength) != key) return std::nullopt;
    in.remove_prefix(keyLength);
    Found found;
    found.fields.resize(fieldCount);
    for (uint32_t& f : found.fields)
        if (!Take(in, f)) return std::nullopt;
    if (in.find_first_not_of('\0') != std::string_view::npos) return std::nullopt;  // the padding is zeros
    // Neither subtraction can wrap, because size is at least offset + 8. With offset 64 and size
    // 172, body is 164 and the payload 100 bytes.
    const size_t body = size - sizeof(uint64_t);
    if (body - offset > maxPayload) return std::nullopt;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes + body, sizeof stored);
    if (Hash(bytes, body) != stored) return std::nullopt;
    found.offset = offset;
    found.size = body - offset;
    found.file = std::move(file.file);
    return found;
}

bool Write(const std::string& path, std::string_view magic, const std::string& key, std::span<const uint32_t> fields,
           std::span<const unsigned char> payload) {
    if (path.empty() || magic.size() != kMagicBytes || key.size() > kMaxKey) return false;
    const size_t offset = PayloadOffset(key.size(), fields.size());
    std::string bytes;
    bytes.reserve(offset + payload.size() + sizeof(uint64_t));
    bytes.append(magic);
    Put(bytes, uint32_t(key.size()));
    bytes += key;
    for (uint32_t f : fields) Put(bytes, f);
    // offset is never less than what has been appended so far, so this pads and never cuts.
    bytes.resize(offset, '\0');
    bytes.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    // The hash is computed before Put appends it, so it covers every byte but its own.
    Put(bytes, Hash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));

    std::error_code ec;
    fs::path target(path);
    fs::create_directories(target.parent_path(), ec);
    // Our own temporary name, so two copies of the game writing at once do not tear each
    // other's file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (f.fd < 0) return false;
    bool ok = WriteAll(f.fd, bytes);
    // close stands first so that it runs even after a failed write, and its own error also
    // prevents the rename.
    ok = (::close(f.fd) == 0) && ok;
    // Stops the destructor from closing the same number again, which another thread may have been
    // given by then.
    f.fd = -1;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace zest::cache_file
