#pragma once
// The scene controller: score, level number and level bar (whose full state completes a level),
// the background picture, the hand-over of scene references to the game-wide state, and the
// home button.
#include <optional>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"
#include "platform/review.h"
#include "state/modules.h"

namespace zest::game {

class GameManager : public ComponentOf<GameManager> {
public:
    static constexpr const char* SFX_VOLUME_PARAM = "SFXVolume";

    int ScoreCount = 0;
    Ref<Text> Score;
    Ref<Text> LevelText;
    Ref<Slider> LevelSlider;
    std::vector<Ref<GameObject>> FruitStorageRotate;
    std::vector<Ref<GameObject>> FruitStorageToss;
    Ref<GameObject> LevComp;
    Ref<GameObject> GameOver;
    Ref<GameObject> ExitMen;
    Ref<GameObject> QuitGame;
    Ref<GameObject> activeFruitCont;
    std::vector<Ref<GameObject>> listFriuts;
    std::vector<IndexLevelFruits> listIndexFruits;
    std::vector<Ref<GameObject>> listBooms;
    std::vector<IndexLevelFruits> listIndexBooms;
    std::vector<LevelCocktail> listLevelCocktail;
    std::vector<LevelBadge> listLevelBadge;
    Ref<GameObject> barCocktail, boxCocktail, myBadge, boxShowVideo, playWow, fbShareReward;
    Ref<GameObject> barTimer;
    Ref<GameObject> barXSpeed;
    Ref<GameObject> effectExlosion;
    Ref<GameObject> boxShopCoin;
    Ref<GameObject> audioNewWeapon;
    Ref<GameObject> lifeControl;
    Ref<GameObject> boxFailed;
    Ref<GameObject> mineRankBar;
    Ref<Image> background;
    std::vector<SpriteRef> listBackground;
    std::vector<SpriteRef> listBackgroundChristmas;
    SpriteRef avatarBrowse;
    std::vector<SpriteRef> listAvatarChoose;
    SpriteRef bgTop1, bgTop2, bgTop3, bgTop4, bgOther;
    Ref<GameObject> containAvatar;
    Ref<GameObject> BackgroundAudio;
    int videoCoins = 0;  // what a video for coins pays; the scene sets it from the content tables

    void ScoreSet();
    void SliderSet(int xFruits);
    void SliderReduct(float percent);
    void SliderLoad();
    void RandomBackground();
    void ButHomeClick();

    // The bar target the level bar moves towards.
    float SliderValue() const { return sliderValue_; }
    void SetSliderValue(float v) { sliderValue_ = v; }
    int indexBGNow() const { return indexBGNow_; }

    // The bar divisor of a level: how many tenths of the bar one plain cut is worth, inverted.
    static int BarDivisor(int level);

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    const std::vector<SpriteRef>& BackgroundsInForce() const;
    void ShowBackground(int index);
    void StopTimer();

    // The social SDK's start-up completion: only logs how it went.
    static void _OnFBInitComplete();
    // Asks the review service for its prompt and, once it has run without error, stores
    // "AppRated" so no later completion asks again.
    Routine RequestAndLaunchReview();

    // The review-service client of the latest prompt.
    platform::ReviewService* _reviewManager = nullptr;
    // What the request step of a prompt hands to its launch step; empty otherwise.
    static std::optional<platform::ReviewInfo> _playReviewInfo;

    float sliderValue_ = 0;
    int indexBGNow_ = 0;
};

}  // namespace zest::game
