/*
 * Provides one process-wide settings object and lets non-empty environment variables replace four
 * of its fields.
 */
#include "state/settings.h"

#include <cstdlib>

namespace zest::game {

namespace {
void FromEnv(const char* name, std::string& field) {
    if (const char* v = std::getenv(name); v && *v) field = v;
}
}  // namespace

void Settings::ApplyEnvironment() {
    FromEnv("ZEST_SCORE_URL", scoreRootUrl);
    FromEnv("ZEST_SHARE_PICTURE_URL", sharePictureUrl);
    FromEnv("ZEST_STORE_PREFIX", storeListingPrefix);
    FromEnv("ZEST_PACKAGE_ID", packageId);
    // back() needs a non-empty string; the slash lets script paths be appended directly.
    if (!scoreRootUrl.empty() && scoreRootUrl.back() != '/') scoreRootUrl += '/';
}

Settings& Settings::Current() {
    static Settings s;
    return s;
}

}  // namespace zest::game
