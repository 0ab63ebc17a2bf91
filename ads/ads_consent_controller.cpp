/*
 * Turns the consent SDK's exchange, an update and then a form, into one completion that carries an
 * error text or none. GatherConsent runs the steps in that order and leaves the form out after a
 * failed update or when CanRequestAds already says yes. Callers read the resulting status through
 * CanRequestAds.
 */
#include "ads/ads_consent_controller.h"

#include "ads/qor_ads_controller.h"
#include "engine/core/log.h"
#include "platform/ads.h"

namespace zest::game {

namespace {
platform::ConsentSdk& Consent() { return platform::CurrentAds().Consent(); }

std::optional<std::string> MessageOf(const std::optional<platform::FormError>& error) {
    if (!error) return std::nullopt;
    return error->message;
}
}  // namespace

bool AdsConsentController::CanRequestAds() {
    const platform::ConsentStatus s = Consent().GetConsentStatus();
    return s == platform::ConsentStatus::Obtained || s == platform::ConsentStatus::NotRequired;
}

void AdsConsentController::GatherConsent(Completion onComplete) {
    Log::Info("Gathering consent.");
    platform::ConsentRequestParameters parameters;
    parameters.tagForUnderAgeOfConsent = false;
    parameters.consentDebugSettings.debugGeography = platform::DebugGeography::Disabled;
    parameters.consentDebugSettings.testDeviceHashedIds = QorAdsController::TestDeviceIds;
    // onComplete is copied into both callbacks, because the SDK may answer after this method has
    // returned.
    Consent().Update(parameters, [onComplete](const std::optional<platform::FormError>& updateError) {
        if (updateError) {
            if (onComplete) onComplete(updateError->message);
            return;
        }
        if (CanRequestAds()) {
            if (onComplete) onComplete(std::nullopt);
            return;
        }
        // No error here means the form step went through, not that ads are allowed: the caller
        // still has to ask CanRequestAds.
        Consent().LoadAndShowConsentFormIfRequired([onComplete](const std::optional<platform::FormError>& showError) {
            if (onComplete) onComplete(MessageOf(showError));
        });
    });
}

void AdsConsentController::ShowPrivacyOptionsForm(Completion onComplete) {
    Log::Info("Showing privacy options form.");
    Consent().ShowPrivacyOptionsForm([onComplete](const std::optional<platform::FormError>& showError) {
        if (onComplete) onComplete(MessageOf(showError));
    });
}

void AdsConsentController::ResetConsentInformation() { Consent().Reset(); }

}  // namespace zest::game
