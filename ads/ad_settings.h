#pragma once
// Ad configuration: the ad unit identifiers the scene's Admob record starts with, the devices
// that get test ads, and whether this build takes the development identifiers.
#include <optional>
#include <string_view>

#include "engine/core/application.h"

namespace zest::game::ad_settings {

// Development: the advertising network's public sample units, which always serve test ads and
// are safe to request as often as we like.
inline constexpr std::string_view kDebugAppOpen = "ca-app-pub-3940256099942544/9257395921";
inline constexpr std::string_view kDebugRewardedInterstitial = "ca-app-pub-3940256099942544/5354046379";
inline constexpr std::string_view kDebugRewarded = "ca-app-pub-3940256099942544/5224354917";

// Release: placeholders until the store listing has its own units (replace before publishing).
inline constexpr std::string_view kAndroidAppOpen = "ca-app-pub-0000000000000000/1000000001";
inline constexpr std::string_view kAndroidRewardedInterstitial = "ca-app-pub-0000000000000000/1000000002";
inline constexpr std::string_view kAndroidRewarded = "ca-app-pub-0000000000000000/1000000003";
inline constexpr std::string_view kIosAppOpen = "ca-app-pub-0000000000000000/2000000001";
inline constexpr std::string_view kIosRewardedInterstitial = "ca-app-pub-0000000000000000/2000000002";
inline constexpr std::string_view kIosRewarded = "ca-app-pub-0000000000000000/2000000003";

// Our two test phones (as the SDK logs their ids), after the simulator.
inline constexpr std::string_view kTestDevice1 = "5A1E7F3C9B2D4E6F8A0B1C2D3E4F5A6B";
inline constexpr std::string_view kTestDevice2 = "C0FFEE00D15EA5E0BADC0DE123456789";

// Which identifiers the build uses: the engine's development flag (a Debug build), unless a
// test has chosen one side.
inline std::optional<bool>& DevelopmentBuildOverride() {
    static std::optional<bool> choice;
    return choice;
}
inline bool UseDevelopmentIds() { return DevelopmentBuildOverride().value_or(zest::Application::isDevelopmentBuild()); }

}  // namespace zest::game::ad_settings
