#include "engine/prefs/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/core/log.h"
#include "engine/prefs/data_file.h"
#include "engine/prefs/write_behind.h"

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
// How long a change waits for the ones after it before the store writes them all at once.
constexpr double kSaveDelay = 0.5;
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
    // Entries of our own sections that did not read as their section's type (a string in "ints", a
    // number out of range, a key given two types). They read as missing and are written back as
    // they were until their key is set or deleted: a read never repairs or deletes anything.
    std::map<std::string, json> badInts, badFloats, badStrings;
    bool dirty = false;
    double dirtyFor = 0;  // seconds of frames since the store last became dirty (or a save failed)
    datafile::SaveReporter reporter{"Preferences"};
};

Store& S() {
    static Store s;
    return s;
}

// Tick's saves while writing in the background (see WriteInBackground). Made after the store,
// so at exit it finishes (and reports into the store) before the store goes.
datafile::FileWriter& Writer() {
    S();
    static datafile::FileWriter writer;
    return writer;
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

// The save clock starts at the first change after a save, so a burst of changes is one write.
void MarkDirty(Store& s) {
    if (!s.dirty) s.dirtyFor = 0;
    s.dirty = true;
}

size_t DropBad(Store& s, const std::string& key) {
    return s.badInts.erase(key) + s.badFloats.erase(key) + s.badStrings.erase(key);
}

template <class T, class A, class B>
void Put(std::map<std::string, T>& into, A& other1, B& other2, const std::string& key, T value) {
    auto& s = S();
    if (other1.erase(key) + other2.erase(key) + DropBad(s, key) > 0) MarkDirty(s);
    auto [it, inserted] = into.try_emplace(key, value);
    if (inserted) {
        MarkDirty(s);
    } else if (!Same(it->second, value)) {
        it->second = std::move(value);
        MarkDirty(s);
    }
}

std::string Quote(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

bool IntValue(const json& v, int32_t& out) {
    if (!v.is_number_integer()) return false;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const bool inRange =
        v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(hi) : v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
    if (inRange) out = static_cast<int32_t>(v.get<int64_t>());
    return inRange;
}

// Whole numbers are accepted in "floats": nothing can be misread there.
bool FloatValue(const json& v, float& out) {
    double d = 0;
    if (v.is_number_float()) {
        d = v.get<double>();
    } else if (v.is_number_unsigned()) {
        d = double(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        d = double(v.get<int64_t>());
    } else {
        return false;
    }
    if (!std::isfinite(d) || std::fabs(d) >= kFloatLimit) return false;
    // Between FLT_MAX and the limit the value rounds to FLT_MAX; clamp so the cast stays defined.
    if (d > double(FLT_MAX)) d = double(FLT_MAX);
    if (d < -double(FLT_MAX)) d = -double(FLT_MAX);
    out = static_cast<float>(d);
    return true;
}

// Fills the store from the parsed file. The file is refused only when it cannot be read as a whole
// (not an object, or one of our sections not an object); one entry that does not read as its
// section's type costs that entry alone.
bool Parse(const json& doc, Store& s, std::string& why) {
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
            if (name == "ints") {
                int32_t i = 0;
                if (IntValue(v, i)) {
                    s.ints[key] = i;
                } else {
                    s.badInts[key] = v;
                }
            } else if (name == "floats") {
                float f = 0;
                if (FloatValue(v, f)) {
                    s.floats[key] = f;
                } else {
                    s.badFloats[key] = v;
                }
            } else if (v.is_string()) {
                s.strings[key] = v.get<std::string>();
            } else {
                s.badStrings[key] = v;
            }
        }
    }
    // A key lives under one type; a file that gives it two cannot be read without guessing, so it
    // reads as missing under every type and all its copies stay in the file.
    auto demote = [&doc](auto& good, std::map<std::string, json>& bad, const char* section, const std::string& key) {
        auto it = good.find(key);
        if (it == good.end()) return;
        bad[key] = doc[section][key];
        good.erase(it);
    };
    std::set<std::string> clashing;
    for (auto& kv : s.ints)
        if (s.floats.count(kv.first) || s.strings.count(kv.first)) clashing.insert(kv.first);
    for (auto& kv : s.floats)
        if (s.strings.count(kv.first)) clashing.insert(kv.first);
    for (const std::string& key : clashing) {
        demote(s.ints, s.badInts, "ints", key);
        demote(s.floats, s.badFloats, "floats", key);
        demote(s.strings, s.badStrings, "strings", key);
    }
    return true;
}

void Load(Store& s) {
    datafile::JsonFile file = datafile::LoadJson(s.path, kMaxFileBytes, kMaxDepth, "Preferences");
    if (file.status == datafile::Status::Missing) return;  // first start
    if (file.status == datafile::Status::Ok) {
        Store loaded;
        std::string why;
        if (!Parse(file.doc, loaded, why)) {
            datafile::SetAside(s.path, why, "Preferences");
        } else {
            s.ints = std::move(loaded.ints);
            s.floats = std::move(loaded.floats);
            s.strings = std::move(loaded.strings);
            s.extras = std::move(loaded.extras);
            s.badInts = std::move(loaded.badInts);
            s.badFloats = std::move(loaded.badFloats);
            s.badStrings = std::move(loaded.badStrings);
            return;
        }
    }
    // The next flush puts a valid file where the bad one was.
    MarkDirty(s);
}

template <class J>
J Build(const Store& s) {
    J ints = J::object(), floats = J::object(), strings = J::object();
    for (auto& [k, v] : s.ints) ints[k] = v;
    // Stored as the double of the float: its shortest text reads back to the identical float.
    for (auto& [k, v] : s.floats) floats[k] = static_cast<double>(v);
    for (auto& [k, v] : s.strings) strings[k] = v;
    for (auto& [k, v] : s.badInts) ints[k] = J(v);
    for (auto& [k, v] : s.badFloats) floats[k] = J(v);
    for (auto& [k, v] : s.badStrings) strings[k] = J(v);
    J doc = J::object();
    doc["ints"] = std::move(ints);
    doc["floats"] = std::move(floats);
    doc["strings"] = std::move(strings);
    for (auto& [k, v] : s.extras.items()) doc[k] = J(v);
    return doc;
}

// The file's text for what the store holds now, announced in the log; false (reported) when
// it cannot be made.
bool Snapshot(Store& s, std::string& text, std::string& what) {
    try {
        text = Build<nlohmann::ordered_json>(s).dump(2, ' ', false, json::error_handler_t::replace);
        text += '\n';
    } catch (const std::exception& e) {
        s.reporter.Failed(s.path, e.what());
        return false;
    }
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Prefs::Checksum(text)));
    what = " (" + std::to_string(text.size()) + " bytes, checksum " + sum + ")";
    // Said before and after, so whoever reads the log after a crash knows which file may be there
    // (the old or the new one); not while saving fails, when every try would say it again.
    if (!s.reporter.failing()) Log::Info("Preferences writing " + s.path + what);
    return true;
}

// How a write went, on the main thread. A failed one leaves the store dirty, to be tried again
// after a full delay.
bool Report(Store& s, const datafile::WriteResult& w, const std::string& path, const std::string& what) {
    if (!w.ok) {
        s.reporter.Failed(path, w.Describe());
        s.dirty = true;
        s.dirtyFor = 0;
        return false;
    }
    s.reporter.Succeeded(path);
    Log::Info("Preferences saved to " + path + what);
    return true;
}

// Ends the save on a worker, if any: waits for it (writing it here and now when no worker has
// begun it). With `wait` false, only a save already done is ended.
void EndBackgroundWrite(bool wait) {
    if (wait)
        Writer().Finish();
    else
        Writer().Poll();
}

// Hands a due save to a worker, so the frame does not wait for the disk.
void StartBackgroundWrite(Store& s) {
    std::string text, what;
    s.dirtyFor = 0;
    if (!Snapshot(s, text, what)) return;
    s.dirty = false;  // a change from now on is a new save's
    Writer().WriteSoon(s.path, std::move(text),
                       [path = s.path, what](const datafile::WriteResult& w) { Report(S(), w, path, what); });
}

}  // namespace

void Prefs::Open(const std::string& dataDir) {
    EndBackgroundWrite(true);
    Store fresh;
    fresh.dir = dataDir.empty() ? "." : dataDir;
    fresh.path = (fs::path(fresh.dir) / kFileName).string();
    std::error_code ec;
    fs::create_directories(fresh.dir, ec);
    if (ec) Log::Error(Format("Preferences folder {0} could not be created ({1})", {fresh.dir, ec.message()}));
    S() = std::move(fresh);
    Load(S());
}

void Prefs::OpenInMemory() {
    EndBackgroundWrite(true);
    S() = Store{};
}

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

bool Prefs::ValidUtf8(std::string_view text) { return zest::ValidUtf8(text); }

bool Prefs::HasKey(const std::string& key) {
    auto& s = S();
    Utf8 k(key);
    return s.ints.count(*k) || s.floats.count(*k) || s.strings.count(*k);
}

void Prefs::DeleteKey(const std::string& key) {
    auto& s = S();
    Utf8 k(key);
    if (s.ints.erase(*k) + s.floats.erase(*k) + s.strings.erase(*k) + DropBad(s, *k) > 0) MarkDirty(s);
}

void Prefs::DeleteAll() {
    auto& s = S();
    if (s.ints.empty() && s.floats.empty() && s.strings.empty() && s.extras.empty() && s.badInts.empty() &&
        s.badFloats.empty() && s.badStrings.empty())
        return;
    s.ints.clear();
    s.floats.clear();
    s.strings.clear();
    s.badInts.clear();
    s.badFloats.clear();
    s.badStrings.clear();
    s.extras = json::object();
    MarkDirty(s);
}

bool Prefs::Flush() {
    auto& s = S();
    EndBackgroundWrite(true);
    if (!s.dirty) return true;
    if (s.path.empty()) {
        s.dirty = false;
        return true;
    }
    s.dirtyFor = 0;  // a failed save waits a full delay before the next try
    std::string text, what;
    if (!Snapshot(s, text, what)) return false;
    s.dirty = false;
    bool ok = false;
    Writer().WriteNow(s.path, text, [&](const datafile::WriteResult& w) { ok = Report(s, w, s.path, what); });
    return ok;
}

void Prefs::SaveSoon() {
    auto& s = S();
    if (!datafile::WritingBehind()) {
        Flush();
        return;
    }
    EndBackgroundWrite(false);
    if (!s.dirty) return;
    if (s.path.empty()) {
        s.dirty = false;
        return;
    }
    if (Writer().busy()) {
        s.dirtyFor = kSaveDelay;  // the next frame after the one on its way has ended
    } else {
        StartBackgroundWrite(s);
    }
}

void Prefs::WriteInBackground(bool on) {
    if (!on) EndBackgroundWrite(true);
    datafile::WriteBehind(on);
}

void Prefs::Tick(double seconds) {
    auto& s = S();
    EndBackgroundWrite(false);
    if (!s.dirty || s.path.empty()) return;
    s.dirtyFor += seconds;
    if (s.dirtyFor < kSaveDelay) return;
    if (!datafile::WritingBehind()) {
        Flush();
    } else if (!Writer().busy()) {
        StartBackgroundWrite(s);
    }
}

uint64_t Prefs::Checksum(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool Prefs::dirty() { return S().dirty || Writer().busy(); }

nlohmann::json Prefs::ToJson() { return Build<json>(S()); }

}  // namespace zest
