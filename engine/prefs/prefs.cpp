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
#include "engine/prefs/data_file.h"

namespace zest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kFileName = "prefs.json";
// Our own file nests two levels deep. Anything much deeper is not ours, and keeping it would make
// the writer recurse without bound.
constexpr int kMaxDepth = 64;
// A preferences file is a few kilobytes; never pull a runaway file into memory.
constexpr size_t kMaxFileBytes = size_t(16) << 20;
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

// Fills the store from the file text. Strict wherever a value could be misread; tolerant of what
// cannot be: sections may be missing, unknown sections are kept as they are, and whole numbers are
// accepted in "floats".
bool Parse(const std::string& text, Store& s, std::string& why) {
    datafile::ParseResult parsed = datafile::ParseJson(text, kMaxDepth);
    if (!parsed.ok) {
        why = parsed.reason;
        return false;
    }
    json& doc = parsed.doc;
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

void Load(Store& s) {
    const datafile::ReadResult file = datafile::ReadSmall(s.path, kMaxFileBytes);
    if (file.status == datafile::Status::Missing) return;  // first start
    std::string why = file.reason;
    if (file.status == datafile::Status::Ok) {
        Store parsed;
        if (Parse(file.text, parsed, why)) {
            s.ints = std::move(parsed.ints);
            s.floats = std::move(parsed.floats);
            s.strings = std::move(parsed.strings);
            s.extras = std::move(parsed.extras);
            return;
        }
    }
    datafile::SetAside(s.path, why, "Preferences");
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
    const datafile::WriteResult w = datafile::WriteAtomically(s.path, text);
    if (!w.ok) {
        Log::Error(Format("Preferences could not be saved to {0}: {1}", {s.path, w.Describe()}));
        return false;
    }
    s.dirty = false;
    return true;
}

bool Prefs::dirty() { return S().dirty; }

nlohmann::json Prefs::ToJson() { return Build<json>(S()); }

}  // namespace zest
