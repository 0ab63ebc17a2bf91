#include "state/encrypted_prefs.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/prefs/prefs.h"
#include "state/settings.h"

namespace zest::game {

namespace {
const char* kCheckSuffix = "_encryption_check";
const char* kUsedKeySuffix = "_used_key";

std::string Digest(const std::string& type, int keyIndex, const std::string& value) {
    const Settings& s = Settings::Current();
    return EncryptedPlayerPrefs::Md5(type + "_" + s.guardPrivateKey + "_" + s.guardKeys[size_t(keyIndex)] + "_" +
                                     value);
}
}  // namespace

std::string EncryptedPlayerPrefs::Md5(const std::string& text) {
    // Looked up once: by name at every digest it cost more than the digest itself. Given back
    // at exit, before the library's own clean-up (registered as the first lookup started it).
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> fetched(EVP_MD_fetch(nullptr, "MD5", nullptr),
                                                                         EVP_MD_free);
    const EVP_MD* md5 = fetched.get();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md5 || !ctx || EVP_DigestInit_ex(ctx.get(), md5, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {};  // an empty digest never verifies
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void EncryptedPlayerPrefs::StartDigests() {
    (void)Md5({});
    OPENSSL_thread_stop();  // this thread's error queue, which nothing frees before it ends
}

std::string EncryptedPlayerPrefs::IntText(int32_t v) { return std::to_string(v); }

std::string EncryptedPlayerPrefs::FloatText(float v) {
    float scaled = v * 1000.0f;  // single precision on purpose: the stored digests depend on it
    double floored = std::floor(double(scaled));
    if (!std::isfinite(floored)) return std::isnan(floored) ? "nan" : (floored > 0 ? "inf" : "-inf");
    if (floored == 0) floored = 0;  // -0 and 0 are one value, and one text
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", floored);
    return buf;
}

void EncryptedPlayerPrefs::SaveEncryption(const std::string& key, const std::string& type, const std::string& value) {
    int i = Random::Range(0, 5);
    Prefs::SetString(key + kCheckSuffix, Digest(type, i, value));
    Prefs::SetInt(key + kUsedKeySuffix, i);
}

bool EncryptedPlayerPrefs::CheckEncryption(const std::string& key, const std::string& type, const std::string& value) {
    int i = Prefs::GetInt(key + kUsedKeySuffix, 0);
    // An index outside the table can only come from outside editing: it selects no key.
    if (i < 0 || i > 4) return false;
    if (!Prefs::HasKey(key + kCheckSuffix)) return false;
    return Prefs::GetString(key + kCheckSuffix) == Digest(type, i, value);
}

void EncryptedPlayerPrefs::SetInt(const std::string& key, int32_t value) {
    Prefs::SetInt(key, value);
    SaveEncryption(key, "int", IntText(value));
}

void EncryptedPlayerPrefs::SetFloat(const std::string& key, float value) {
    // A value without a finite stored form would write a check for a value the store refuses (or
    // one that many values share); keep the previous one verifying instead.
    if (!std::isfinite(value) || !std::isfinite(value * 1000.0f)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        Log::Warning(Format("Guarded float {0} not stored: {1} has no finite stored form", {key, text}));
        return;
    }
    Prefs::SetFloat(key, value);
    SaveEncryption(key, "float", FloatText(value));
}

void EncryptedPlayerPrefs::SetString(const std::string& key, const std::string& value) {
    // The store would keep a repaired copy, which the check made of these bytes would never match.
    if (!Prefs::ValidUtf8(value)) {
        Log::Warning(Format("Guarded string {0} not stored: the value is not valid UTF-8", {key}));
        return;
    }
    Prefs::SetString(key, value);
    SaveEncryption(key, "string", value);
}

int32_t EncryptedPlayerPrefs::GetInt(const std::string& key, int32_t defaultValue) {
    int32_t v = Prefs::GetInt(key, 0);
    return CheckEncryption(key, "int", IntText(v)) ? v : defaultValue;
}

float EncryptedPlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    float v = Prefs::GetFloat(key, 0);
    return CheckEncryption(key, "float", FloatText(v)) ? v : defaultValue;
}

std::string EncryptedPlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    std::string v = Prefs::GetString(key, "");
    return CheckEncryption(key, "string", v) ? v : defaultValue;
}

bool EncryptedPlayerPrefs::HasKey(const std::string& key) { return Prefs::HasKey(key); }

void EncryptedPlayerPrefs::DeleteKey(const std::string& key) {
    Prefs::DeleteKey(key);
    Prefs::DeleteKey(key + kCheckSuffix);
    Prefs::DeleteKey(key + kUsedKeySuffix);
}

}  // namespace zest::game
