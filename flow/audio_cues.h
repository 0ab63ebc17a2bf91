#pragma once
// Sound and visibility cues the scene's animations and buttons use.
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/render/graphic.h"

namespace zest::game {

// Puts a clip drawn uniformly from `list` on the object's audio source and plays it.
void PlayRandomClip(GameObject& object, const std::vector<ClipRef>& list);

class PlayAudio : public ComponentOf<PlayAudio> {
public:
    Ref<GameObject> myAudio;
    void CallPlayAudio();
    bool CallOperation(std::string_view op, GameObject* arg) override;
};

// Plays a random clip of a list on its own object's audio source.
class PlayListAudio : public ComponentOf<PlayListAudio> {
public:
    std::vector<ClipRef> audioCreate, audioGoes, audioDone;
    void PlayAudioCreate() { PlayOne(audioCreate); }
    void PlayAudioGoes() { PlayOne(audioGoes); }
    void PlayAudioDone() { PlayOne(audioDone); }
    bool CallOperation(std::string_view op, GameObject* arg) override;

private:
    void PlayOne(const std::vector<ClipRef>& list);
};

// An object's sound is enabled only while the object is on screen.
class CheckAudioInCam : public ComponentOf<CheckAudioInCam> {
public:
    Ref<AudioSource> myAudio;

protected:
    void Start() override;
    void Update() override;

private:
    SpriteRenderer* myRenderer_ = nullptr;
    bool soundEnabled_ = false;
};

}  // namespace zest::game
