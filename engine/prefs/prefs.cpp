#include "engine/prefs/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace zest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kFileName = "prefs.json";
constexpr const char* kTempName = "prefs.json.tmp";
// Our own file nests two levels deep. Anything much deeper is not ours, and keeping it would make
// the writer recurse without bound.
constexpr int kMaxDepth = 64;
// A preferences file is a few kilobytes; never pull a runaway file into memory.
constexpr off_t kMaxFileBytes = off_t(16) << 20;
// Doubles below this magnitude round to a finite float (the next float up would be 2^128).
constexpr double kFloatLimit = 0x1.ffffffp+127;

struct Store {
    std::string dir;   // empty when bound to no file
    std::string path;  // dir/prefs.json
    std::map<std::string, int32_t> ints;
    std::map<std::string, float> floats;
    std::map<std::string, std::string> strings;
    // Top-level sections some other build of the game wrote; kept verbatim so a downgrade loses nothing.
    json extras = json::object();
    bool dirty = false;
};

Store& S() {
    static Store s;
    return s;
}

// Strict UTF-8, the same rules the JSON reader applies (no overlongs, surrogates or code points past
// U+10FFFF).
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        i += len;
    }
    return true;
}

// Invalid UTF-8 from code is replaced with U+FFFD when it enters the store, exactly as the writer
// would replace it, so what the game reads now is what it reads after a restart — and two keys that
// differ only in broken bytes cannot end up in two sections of the file.
class Utf8 {
public:
    explicit Utf8(const std::string& s) : ref_(&s) {
        if (ValidUtf8(s)) return;
        fixed_ = json::parse(json(s).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
        ref_ = &fixed_;
    }
    Utf8(const Utf8&) = delete;
    Utf8& operator=(const Utf8&) = delete;
    const std::string& operator*() const { return *ref_; }

private:
    std::string fixed_;
    const std::string* ref_;
};

bool Same(int32_t a, int32_t b) { return a == b; }
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool Same(const std::string& a, const std::string& b) { return a == b; }

template <class T, class A, class B>
void Put(std::map<std::string, T>& into, A& other1, B& other2, const std::string& key, T value) {
    auto& s = S();
    if (other1.erase(key) + other2.erase(key) > 0) s.dirty = true;
    auto [it, inserted] = into.try_emplace(key, value);
    if (inserted) {
        s.dirty = true;
    } else if (!Same(it->second, value)) {
        it->second = std::move(value);
        s.dirty = true;
    }
}

std::string Quote(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

std::string ErrnoText(int err) { return std::strerror(err); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Close() {
        int rc = 0;
        if (fd >= 0) rc = ::close(fd);
        fd = -1;
        return rc;
    }
};

enum class Read { Ok, Missing, Bad };

Read ReadFile(const std::string& path, std::string& out, std::string& why) {
    // Non-blocking so a named pipe in place of the file cannot hang the start.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (f.fd < 0) {
        // ENOTDIR: the data folder itself is not a folder, already reported when it was opened.
        if (errno == ENOENT || errno == ENOTDIR) return Read::Missing;
        why = ErrnoText(errno);
        return Read::Bad;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        why = ErrnoText(errno);
        return Read::Bad;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder";
        return Read::Bad;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return Read::Bad;
    }
    if (st.st_size > kMaxFileBytes) {
        why = "it is larger than 16 MiB";
        return Read::Bad;
    }
    out.clear();
    out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(f.fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            why = ErrnoText(errno);
            return Read::Bad;
        }
        if (got == 0) break;
        out.append(buf, size_t(got));
        if (off_t(out.size()) > kMaxFileBytes) {
            why = "it is larger than 16 MiB";
            return Read::Bad;
        }
    }
    return Read::Ok;
}

// Fills the store from the file text. Strict wherever a value could be misread; tolerant of what
// cannot be: sections may be missing, unknown sections are kept as they are, and whole numbers are
// accepted in "floats".
bool Parse(const std::string& text, Store& s, std::string& why) {
    bool tooDeep = false;
    json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth <= kMaxDepth) return true;
        tooDeep = true;
        return false;  // drop the deep part at once instead of building it
    };
    json doc;
    try {
        doc = json::parse(text, limitDepth);
    } catch (const json::parse_error& e) {
        why = "malformed JSON at byte " + std::to_string(e.byte);
        return false;
    } catch (const json::exception& e) {
        why = "malformed JSON (" + std::string(e.what()) + ")";
        return false;
    }
    if (tooDeep) {
        why = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    if (!doc.is_object()) {
        why = "the top level is not an object";
        return false;
    }
    for (auto& [name, section] : doc.items()) {
        const bool known = name == "ints" || name == "floats" || name == "strings";
        if (!known) {
            s.extras[name] = section;
            continue;
        }
        if (!section.is_object()) {
            why = Quote(name) + " is not an object";
            return false;
        }
        for (auto& [key, v] : section.items()) {
            const std::string where = Quote(name) + " entry " + Quote(key);
            if (name == "ints") {
                if (!v.is_number_integer()) {
                    why = where + " is not a whole number";
                    return false;
                }
                constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
                const bool inRange = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(hi)
                                                            : v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
                if (!inRange) {
                    why = where + " is outside the 32-bit range";
                    return false;
                }
                s.ints[key] = static_cast<int32_t>(v.get<int64_t>());
            } else if (name == "floats") {
                double d = 0;
                if (v.is_number_float()) {
                    d = v.get<double>();
                } else if (v.is_number_unsigned()) {
                    d = double(v.get<uint64_t>());
                } else if (v.is_number_integer()) {
                    d = double(v.get<int64_t>());
                } else {
                    why = where + " is not a number";
                    return false;
                }
                if (!std::isfinite(d) || std::fabs(d) >= kFloatLimit) {
                    why = where + " is outside the float range";
                    return false;
                }
                // Between FLT_MAX and the limit the value rounds to FLT_MAX; clamp so the cast stays defined.
                if (d > double(FLT_MAX)) d = double(FLT_MAX);
                if (d < -double(FLT_MAX)) d = -double(FLT_MAX);
                s.floats[key] = static_cast<float>(d);
            } else {
                if (!v.is_string()) {
                    why = where + " is not a string";
                    return false;
                }
                s.strings[key] = v.get<std::string>();
            }
        }
    }
    // A key lives under one type; a file that gives it two cannot be read without guessing.
    for (auto& [key, v] : s.ints) {
        (void)v;
        if (s.floats.count(key) || s.strings.count(key)) {
            why = "key " + Quote(key) + " appears in more than one section";
            return false;
        }
    }
    for (auto& [key, v] : s.floats) {
        (void)v;
        if (s.strings.count(key)) {
            why = "key " + Quote(key) + " appears in more than one section";
            return false;
        }
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// prefs.json.corrupt-<UTC YYYYMMDDTHHMMSS>, with -1, -2, ... when that name is taken.
std::string AsideName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    const std::string base = path + ".corrupt-" + stamp;
    std::string name = base;
    for (int n = 1; Exists(name); ++n) {
        if (n > 9999) return {};
        name = base + "-" + std::to_string(n);
    }
    return name;
}

void Load(Store& s) {
    std::string text, why;
    const Read r = ReadFile(s.path, text, why);
    if (r == Read::Missing) return;  // first start
    if (r == Read::Ok) {
        Store parsed;
        if (Parse(text, parsed, why)) {
            s.ints = std::move(parsed.ints);
            s.floats = std::move(parsed.floats);
            s.strings = std::move(parsed.strings);
            s.extras = std::move(parsed.extras);
            return;
        }
    }
    const std::string aside = AsideName(s.path);
    if (!aside.empty() && ::rename(s.path.c_str(), aside.c_str()) == 0) {
        Log::Warning(
            Format("Preferences file {0} is unreadable ({1}); moved it aside to {2} and starting with defaults",
                   {s.path, why, aside}));
    } else {
        const std::string err = aside.empty() ? "no free name" : ErrnoText(errno);
        Log::Warning(
            Format("Preferences file {0} is unreadable ({1}) and could not be moved aside ({2}); starting "
                   "with defaults",
                   {s.path, why, err}));
    }
    // The next flush puts a valid file where the bad one was.
    s.dirty = true;
}

template <class J>
J Build(const Store& s) {
    J ints = J::object(), floats = J::object(), strings = J::object();
    for (auto& [k, v] : s.ints) ints[k] = v;
    // Stored as the double of the float: its shortest text reads back to the identical float.
    for (auto& [k, v] : s.floats) floats[k] = static_cast<double>(v);
    for (auto& [k, v] : s.strings) strings[k] = v;
    J doc = J::object();
    doc["ints"] = std::move(ints);
    doc["floats"] = std::move(floats);
    doc["strings"] = std::move(strings);
    for (auto& [k, v] : s.extras.items()) doc[k] = J(v);
    return doc;
}

bool SaveFailed(const std::string& path, const char* step, int err) {
    Log::Error(Format("Preferences could not be saved to {0}: {1} failed ({2})", {path, step, ErrnoText(err)}));
    return false;
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Temporary file in the same folder, synced, renamed over the old one, folder synced: after a crash
// the folder holds either the old file or the new one, never a torn one.
bool WriteAtomically(const std::string& dir, const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(dir, ec);  // the folder may have been removed while we ran; a failure shows below
    const std::string tmp = (fs::path(dir) / kTempName).string();
    // A leftover from a crash (file or symlink) goes first, so the exclusive create never writes through
    // a link into some other file.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        return SaveFailed(path, "removing the old temporary file", errno);
    }
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (f.fd < 0) return SaveFailed(path, "creating the temporary file", errno);
    auto abandon = [&](const char* step) {
        const int err = errno;
        f.Close();
        ::unlink(tmp.c_str());
        return SaveFailed(path, step, err);
    };
    if (!WriteAll(f.fd, text)) return abandon("writing the temporary file");
    if (::fsync(f.fd) != 0) return abandon("syncing the temporary file");
    if (f.Close() != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return SaveFailed(path, "closing the temporary file", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return SaveFailed(path, "replacing the file", err);
    }
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0) return SaveFailed(path, "opening the folder", errno);
    if (::fsync(d.fd) != 0) return SaveFailed(path, "syncing the folder", errno);
    return true;
}

}  // namespace

void Prefs::Open(const std::string& dataDir) {
    Store fresh;
    fresh.dir = dataDir.empty() ? "." : dataDir;
    fresh.path = (fs::path(fresh.dir) / kFileName).string();
    std::error_code ec;
    fs::create_directories(fresh.dir, ec);
    if (ec) Log::Error(Format("Preferences folder {0} could not be created ({1})", {fresh.dir, ec.message()}));
    S() = std::move(fresh);
    Load(S());
}

void Prefs::OpenInMemory() { S() = Store{}; }

const std::string& Prefs::FilePath() { return S().path; }

void Prefs::SetInt(const std::string& key, int32_t value) {
    auto& s = S();
    Utf8 k(key);
    Put(s.ints, s.floats, s.strings, *k, value);
}

void Prefs::SetFloat(const std::string& key, float value) {
    auto& s = S();
    Utf8 k(key);
    if (!std::isfinite(value)) {
        // JSON has no text for these; storing one would write a file we could not read back.
        Log::Warning(Format("Preferences: float {0} not stored, {1} is not a finite number",
                            {Quote(*k), std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf")}));
        return;
    }
    Put(s.floats, s.ints, s.strings, *k, value);
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    auto& s = S();
    Utf8 k(key);
    Utf8 v(value);
    Put(s.strings, s.ints, s.floats, *k, *v);
}

int32_t Prefs::GetInt(const std::string& key, int32_t defaultValue) {
    auto& m = S().ints;
    Utf8 k(key);
    auto it = m.find(*k);
    return it == m.end() ? defaultValue : it->second;
}

float Prefs::GetFloat(const std::string& key, float defaultValue) {
    auto& m = S().floats;
    Utf8 k(key);
    auto it = m.find(*k);
    return it == m.end() ? defaultValue : it->second;
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto& m = S().strings;
    Utf8 k(key);
    auto it = m.find(*k);
    return it == m.end() ? defaultValue : it->second;
}

bool Prefs::HasKey(const std::string& key) {
    auto& s = S();
    Utf8 k(key);
    return s.ints.count(*k) || s.floats.count(*k) || s.strings.count(*k);
}

void Prefs::DeleteKey(const std::string& key) {
    auto& s = S();
    Utf8 k(key);
    if (s.ints.erase(*k) + s.floats.erase(*k) + s.strings.erase(*k) > 0) s.dirty = true;
}

void Prefs::DeleteAll() {
    auto& s = S();
    if (s.ints.empty() && s.floats.empty() && s.strings.empty() && s.extras.empty()) return;
    s.ints.clear();
    s.floats.clear();
    s.strings.clear();
    s.extras = json::object();
    s.dirty = true;
}

bool Prefs::Flush() {
    auto& s = S();
    if (!s.dirty) return true;
    if (s.path.empty()) {
        s.dirty = false;
        return true;
    }
    std::string text;
    try {
        text = Build<nlohmann::ordered_json>(s).dump(2, ' ', false, json::error_handler_t::replace);
        text += '\n';
    } catch (const std::exception& e) {
        Log::Error(Format("Preferences could not be saved to {0}: {1}", {s.path, e.what()}));
        return false;
    }
    if (!WriteAtomically(s.dir, s.path, text)) return false;
    s.dirty = false;
    return true;
}

bool Prefs::dirty() { return S().dirty; }

nlohmann::json Prefs::ToJson() { return Build<json>(S()); }

}  // namespace zest
