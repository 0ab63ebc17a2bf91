#pragma once
// Consent for advertising: refreshes what the consent SDK knows, shows its form when the
// player must be asked, and says whether ads may be requested. No state of its own: the consent
// SDK keeps the status, also from one launch to the next.
#include <functional>
#include <optional>
#include <string>

namespace zest::game {

class AdsConsentController {
public:
    // Completions receive the error message, or none when the step succeeded.
    using Completion = std::function<void(const std::optional<std::string>& error)>;

    // True when the consent status is obtained or not required.
    static bool CanRequestAds();
    static void GatherConsent(Completion onComplete);
    // Lets the player change an earlier answer (no screen of the game offers it yet).
    static void ShowPrivacyOptionsForm(Completion onComplete);
    static void ResetConsentInformation();
};

}  // namespace zest::game
