#pragma once
// The guarded preference store: a value is written in plain form under its key, and beside it
// a digest that ties the value to the built-in keys, so a value edited by another program
// reads back as the caller's default.
//   K                     the value itself
//   K + "_encryption_check"  MD5 of "<tag>_<privateKey>_<keys[i]>_<value text>", 32 lowercase hex
//   K + "_used_key"       i, the secondary key drawn uniformly from 0..4
#include <cstdint>
#include <string>

namespace zest::game {

class EncryptedPlayerPrefs {
public:
    static void SetInt(const std::string& key, int32_t value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);

    static std::string Md5(const std::string& text);
    // Starts the crypto library the digests use (reading its configuration, loading its
    // providers: over a millisecond), for a background thread to do ahead of the first digest.
    // What the library kept for the calling thread is given back.
    static void StartDigests();
    static void SaveEncryption(const std::string& key, const std::string& type, const std::string& value);
    static bool CheckEncryption(const std::string& key, const std::string& type, const std::string& value);

    // The value texts the digest is made of.
    static std::string IntText(int32_t v);
    static std::string FloatText(float v);  // value × 1000 in float arithmetic, floored
};

}  // namespace zest::game
