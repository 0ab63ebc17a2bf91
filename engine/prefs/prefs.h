#pragma once
// The preferences store: typed keys (int, float, string) read with a default, kept in memory
// and flushed to prefs.json in the data folder by atomic replacement (temporary file, fsync,
// rename). File format, human-readable: {"ints": {...}, "floats": {...}, "strings": {...}}.
// A missing file is a first start. An unreadable, malformed or wrongly typed file is moved
// aside as prefs.json.corrupt-<time>, one warning is logged, and the store starts empty.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zest {

class Prefs {
public:
    // Binds the store to a data folder (created if missing) and loads prefs.json from it.
    static void Open(const std::string& dataDir);
    // An empty store bound to no file (tests); Flush then writes nothing.
    static void OpenInMemory();
    static const std::string& FilePath();

    static void SetInt(const std::string& key, int32_t value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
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
