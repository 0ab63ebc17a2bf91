// The review prompt of the scene controller: from the fifth level on, each level completion asks
// the review service for its prompt until one has run through without an error.
#include <memory>

#include "engine/core/log.h"
#include "play/game_manager.h"
#include "state/encrypted_prefs.h"

namespace zest::game {

std::optional<platform::ReviewInfo> GameManager::_playReviewInfo;

namespace {

// What a completion hands back to the waiting routine. Shared with the completion, so a
// completion that arrives after the routine has ended (its object gone) writes into this and
// not into a finished routine.
struct ReviewStep {
    bool done = false;
    platform::ReviewError error = platform::ReviewError::NoError;
    std::optional<platform::ReviewInfo> info;
};

}  // namespace

Routine GameManager::RequestAndLaunchReview() {
    _reviewManager = &platform::CurrentReview();
    platform::ReviewService* client = _reviewManager;

    auto request = std::make_shared<ReviewStep>();
    client->RequestReviewFlow([request](platform::ReviewError error, std::optional<platform::ReviewInfo> info) {
        request->done = true;
        request->error = error;
        request->info = info;
    });
    // Polled rather than Until(): see the note on Until.
    while (!request->done) co_await NextFrame();
    if (request->error != platform::ReviewError::NoError) {
        Log::Error(platform::ReviewErrorName(request->error));
        co_return;
    }
    if (!request->info) {  // a service that says "no error" but hands nothing over
        Log::Error(platform::ReviewErrorName(platform::ReviewError::InvalidRequest));
        co_return;
    }
    // The service in use was replaced while the request ran: its flow went with the old one.
    if (client != &platform::CurrentReview()) co_return;

    _playReviewInfo = request->info;
    auto launch = std::make_shared<ReviewStep>();
    client->LaunchReviewFlow(*request->info, [launch](platform::ReviewError error) {
        launch->done = true;
        launch->error = error;
    });
    while (!launch->done) co_await NextFrame();
    _playReviewInfo.reset();
    if (launch->error == platform::ReviewError::NoError)
        EncryptedPlayerPrefs::SetInt("AppRated", 1);
    else
        Log::Error(platform::ReviewErrorName(launch->error));
}

}  // namespace zest::game
