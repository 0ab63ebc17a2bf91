#pragma once
// The pieces of the level progression that live on scene objects: the wow cue, the badge
// display's picture change, and a random cocktail picture.
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"

namespace zest::game {

class RandomWowAudio : public ComponentOf<RandomWowAudio> {
public:
    std::vector<ClipRef> listAudioWow;
    void CallPlay();
    bool CallOperation(std::string_view op, GameObject* arg) override;
};

// Called by the badge display's "TriPlay" animation when the new picture is to show.
class ChangeBadge : public ComponentOf<ChangeBadge> {
public:
    void ChangeMyBadge();
    bool CallOperation(std::string_view op, GameObject* arg) override;
};

class RandomCocktail : public ComponentOf<RandomCocktail> {
public:
    std::vector<SpriteRef> listCocktail;
    Ref<Image> myImage;

protected:
    void OnEnable() override;
};

}  // namespace zest::game
