#include "engine/audio/clip_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/prefs/data_file.h"

namespace zest::clip_cache {

namespace fs = std::filesystem;

namespace {

// Layout: magic, key length, key, sample rate, sample count, zero bytes up to the next multiple of
// kSampleAlign, samples (16-bit, native order), then a hash of every byte before it. The samples
// are played in place from a mapping of the file, so they must start aligned (the mapping itself
// starts on a page). The magic is read back in native order too, so a file from a machine of the
// other byte order fails it; the last digit counts the layouts (1 held float samples, 2 put the
// samples straight after the header, wherever that ended), so a file of an older one is simply
// made again.
constexpr char kMagic[8] = {'Z', 'S', 'T', 'C', 'L', 'I', 'P', '3'};
constexpr uint32_t kMaxKey = 1024;
constexpr uint32_t kMaxSamples = 64u << 20;  // far above any clip we make (the music is under 1 M)
constexpr size_t kSampleAlign = 64;
constexpr size_t kHeaderFixed = sizeof kMagic + 3 * sizeof(uint32_t);

size_t SampleOffset(size_t keyLength) {
    return (kHeaderFixed + keyLength + kSampleAlign - 1) / kSampleAlign * kSampleAlign;
}

// FNV-1a over 8-byte words, then the bytes left: a few megabytes are checked in well under a
// millisecond. Each step is a bijection of the running value, so any one word changed anywhere
// changes the result.
uint64_t Hash(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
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

std::string PathFor(const std::string& dataDir, const std::string& name) {
    if (dataDir.empty()) return {};
    return FileIn((fs::path(dataDir) / "cache" / "audio").string(), name);
}

std::string FileIn(const std::string& dir, const std::string& name) {
    if (dir.empty() || name.empty()) return {};
    return (fs::path(dir) / (name + ".clip")).string();
}

std::shared_ptr<const SampleBlock> Map(const std::string& path, const std::string& key, int sampleRate,
                                       OnBadFile onBad) {
    if (path.empty() || key.size() > kMaxKey) return nullptr;
    const size_t limit = SampleOffset(kMaxKey) + size_t(kMaxSamples) * sizeof(int16_t) + sizeof(uint64_t);
    datafile::MapResult file = datafile::MapSmall(path, limit);
    if (file.status == datafile::Status::Bad && onBad == OnBadFile::SetAside) {
        // A folder, a pipe or a runaway file in a clip's place would stop every later launch from
        // caching it; move it out of the way so the good copy can be written.
        datafile::SetAside(path, file.reason, "Sound cache");
        return nullptr;
    }
    if (file.status != datafile::Status::Ok) return nullptr;
    const uint8_t* bytes = file.file.data();
    const size_t size = file.file.size();

    // The header first: a file for another clip, recipe or rate is turned down on its first page,
    // without reading its samples.
    const size_t offset = SampleOffset(key.size());
    if (size < offset + sizeof(uint64_t)) return nullptr;
    std::string_view in(reinterpret_cast<const char*>(bytes), offset);
    char magic[sizeof kMagic];
    uint32_t keyLength = 0, rate = 0, count = 0;
    if (!Take(in, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return nullptr;
    if (!Take(in, keyLength) || keyLength != key.size()) return nullptr;
    if (in.substr(0, keyLength) != key) return nullptr;
    in.remove_prefix(keyLength);
    if (!Take(in, rate) || rate != uint32_t(sampleRate)) return nullptr;
    if (!Take(in, count) || count > kMaxSamples) return nullptr;
    if (in.find_first_not_of('\0') != std::string_view::npos) return nullptr;  // the padding is zeros
    const size_t body = offset + size_t(count) * sizeof(int16_t);
    if (size != body + sizeof(uint64_t)) return nullptr;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes + body, sizeof stored);
    if (Hash(bytes, body) != stored) return nullptr;

    // Whole and ours. Nothing needs the pages until the clip plays (a headless run never does):
    // out of our resident memory they go, to come back from the page cache when it plays.
    file.file.DropResident();
    return std::make_shared<const SampleBlock>(std::move(file.file), offset, count);
}

bool Read(const std::string& path, const std::string& key, int sampleRate, std::vector<int16_t>& out, OnBadFile onBad) {
    std::shared_ptr<const SampleBlock> block = Map(path, key, sampleRate, onBad);
    if (!block) return false;
    out.assign(block->view().begin(), block->view().end());
    return true;
}

bool Write(const std::string& path, const std::string& key, int sampleRate, std::span<const int16_t> samples) {
    if (path.empty() || key.size() > kMaxKey || samples.size() > kMaxSamples || sampleRate <= 0) return false;
    std::string bytes;
    bytes.reserve(SampleOffset(key.size()) + samples.size() * sizeof(int16_t) + sizeof(uint64_t));
    bytes.append(kMagic, sizeof kMagic);
    Put(bytes, uint32_t(key.size()));
    bytes += key;
    Put(bytes, uint32_t(sampleRate));
    Put(bytes, uint32_t(samples.size()));
    bytes.resize(SampleOffset(key.size()), '\0');
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
    Put(bytes, Hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));

    std::error_code ec;
    fs::path target(path);
    fs::create_directories(target.parent_path(), ec);
    // Our own temporary name, so two copies of the game writing at once do not tear each
    // other's file. No sync: a torn file after a crash fails its hash and is made again.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (f.fd < 0) return false;
    bool ok = WriteAll(f.fd, bytes);
    ok = (::close(f.fd) == 0) && ok;
    f.fd = -1;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace zest::clip_cache
