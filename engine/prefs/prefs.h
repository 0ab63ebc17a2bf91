#pragma once
// The preferences store: typed keys (int, float, string) read with a default, kept in memory
// and written to prefs.json in the data folder by atomic replacement (temporary file, fsync,
// rename, folder fsync). A change reaches the disk within half a second of frames without anyone
// asking (Tick), so a crash costs at most that; Flush writes at once. Each write that reached the
// disk logs "Preferences saved to <path> (<n> bytes, checksum <FNV-1a of the file, 16 hex>)",
// announced beforehand by "Preferences writing <path> (<same>)".
// File format, human-readable: {"ints": {...}, "floats": {...}, "strings": {...}}.
// A missing file is a first start. A file that cannot be read as a whole (unreadable, malformed,
// not an object, a section not an object) is moved aside as prefs.json.corrupt-<time>, one warning
// is logged, and the store starts empty. One bad entry costs that entry alone: an int outside 32
// bits, a float outside float range, a value of another JSON type, or a key present in two
// sections reads as missing and stays in the file as it was until its key is set or deleted. A key
// repeated within one section keeps its first copy; the original file is copied aside and one
// warning names the repeated keys. Unknown top-level sections are kept as they are (and written
// back); whole numbers are accepted in "floats". Main thread only (with WriteInBackground, the
// writes themselves happen on a worker).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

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
    // Strict UTF-8 (what the store keeps unchanged).
    static bool ValidUtf8(std::string_view text);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Writes the file now if anything changed since the last flush. False when the write failed:
    // the values stay in memory and the old file is intact. A failing save logs one error until a
    // save works again, which is logged too. For a quit and whatever else needs the file on disk
    // when this returns.
    static bool Flush();
    // For a change worth saving without the half-second wait (a setting, a name) that nobody
    // needs on disk right away: with WriteInBackground, the save is handed to the worker now
    // (or at the next frame, after the one on its way) and reported as Tick's are; otherwise Flush.
    static void SaveSoon();
    // Called once per frame with the frame's length: writes pending changes once they have waited
    // half a second (a failed write is tried again after as long).
    static void Tick(double seconds);
    // From now on Tick and SaveSoon hand their saves to a background worker, so a frame never
    // waits for the disk (a slow fsync); the log lines and retries are as before, said on the
    // main thread once the write is done. One save is on its way at a time; Flush, Open and
    // turning this off wait for it (or write it at once when no worker has begun it). This is
    // the switch of the other data files' writers too (datafile::WriteBehind). Off by default.
    static void WriteInBackground(bool on);
    // The checksum the "saved" log line gives, so a reader can tell which write is on disk.
    static uint64_t Checksum(std::string_view bytes);
    static bool dirty();
    static nlohmann::json ToJson();  // as in the file
};

}  // namespace zest
