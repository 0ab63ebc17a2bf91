#pragma once
// The one component through which the game talks to the advertising SDK: it keeps a rewarded
// video loaded, shows it when a control asks, and pays the reward through Modules::RewardVideo.
#include "engine/core/object.h"

namespace zest::game {

class QorAdsController : public ComponentOf<QorAdsController> {
public:
    static Ref<QorAdsController> instance;
    void ShowRewardedAd();
};

}  // namespace zest::game
