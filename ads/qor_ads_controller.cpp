#include "ads/qor_ads_controller.h"

namespace zest::game {

Ref<QorAdsController> QorAdsController::instance;

void QorAdsController::ShowRewardedAd() {}

}  // namespace zest::game
