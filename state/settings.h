#pragma once
// Settings a maintainer may change without touching the rules: service addresses and the
// built-in keys of the guarded store. Defaults are fixed (the same on every installation);
// the environment and the command line may override them before the scene loads.
#include <array>
#include <string>

namespace zest::game {

struct Settings {
    // Scheme and host of the score service, ending in "/".
    std::string scoreRootUrl = "http://127.0.0.1:47615/";
    // Picture shown on the share card.
    std::string sharePictureUrl = "https://zestorama.example/share/icon.png";
    // The store's details-page address ending in the query key "id=".
    std::string storeListingPrefix = "https://play.google.com/store/apps/details?id=";
    // The application's package identifier as the platform reports it.
    std::string packageId = "com.zestorama.game";
    // The one sentence that goes with the shared store link.
    std::string shareDescription =
        "Throw knives at spinning fruit, mix bright cocktails and climb the levels of Zestorama!";

    // Built-in keys of the guarded store. Changing either makes every guarded value already
    // stored fail verification, so they stay fixed unless a maintainer really means it.
    std::string guardPrivateKey = "Zt7qLm2Vx9Rb4Ke1Wn8Pc3Hs6Yd5Fg0J";
    std::array<std::string, 5> guardKeys = {"Qa4Lr8Tm2Xe6Vb1N", "Hk9Sd3Wp7Gc5Zu0Y", "Mf2Jt6Ry1Bq8Ko4E",
                                            "Ux5Pn9Cv3Li7Da2W", "Eg8Ow1Ts4Hy6Rm9Q"};

    // Reads ZEST_SCORE_URL, ZEST_SHARE_PICTURE_URL, ZEST_STORE_PREFIX, ZEST_PACKAGE_ID.
    void ApplyEnvironment();

    static Settings& Current();
};

}  // namespace zest::game
