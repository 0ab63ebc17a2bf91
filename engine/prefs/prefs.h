#pragma once
// The preferences store: typed keys (int, float, string) read with a default, kept in memory
// and flushed to prefs.json in the data folder by atomic replacement (temporary file, fsync,
// rename). File format, human-readable: {"ints": {...}, "floats": {...}, "strings": {...}}.
// A missing file is a first start. An unreadable, malformed or wrongly typed file is moved
// aside as prefs.json.corrupt-<time>, one warning is logged, and the store starts empty.
// Strict only where a value could be misread: missing sections are fine, unknown top-level
// sections are kept as they are (and written back), whole numbers are accepted in "floats";
// a key present in two sections, an int outside 32 bits or a float outside float range is
// corrupt. Main thread only.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace zest {

class Prefs {
public:
    // Binds the store to a data folder (created if missing) and loads prefs.json from it; values
    // held before are dropped, so flush first.
    static void Open(const std::string& dataDir);
    // An empty store bound to no file (tests); Flush then writes nothing.
    static void OpenInMemory();
    static const std::string& FilePath();

    // Keys and string values are UTF-8; broken sequences are replaced with U+FFFD on the way in,
    // so a value reads the same before and after a restart. Setting a key under another type
    // moves it. Setting the value it already holds does not mark the store dirty.
    static void SetInt(const std::string& key, int32_t value);
    // NaN and infinities have no JSON text: they are refused with a warning, the key unchanged.
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    // The default when the key is absent or held under another type.
    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Writes the file now if anything changed since the last flush. False when the write failed
    // (logged as an error; the values stay in memory and the old file is intact).
    static bool Flush();
    static bool dirty();
    static nlohmann::json ToJson();  // as in the file
};

}  // namespace zest
