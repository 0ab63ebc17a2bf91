/*
 * Plays cue sounds on request and silences an object's sound while it is out of view. Operation
 * names arrive at CallOperation, which runs the matching method and reports true, or hands an
 * unknown name to Component. A missing audio source is passed over quietly.
 */
#include "flow/audio_cues.h"

#include "engine/core/random.h"
#include "engine/prefs/prefs.h"

namespace zest::game {

void PlayAudio::CallPlayAudio() {
    if (myAudio)
        if (auto* src = myAudio->GetComponent<AudioSource>()) src->Play();
}

bool PlayAudio::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CallPlayAudio") return CallPlayAudio(), true;
    return Component::CallOperation(op, arg);
}

void PlayRandomClip(GameObject& object, const std::vector<ClipRef>& list) {
    if (list.empty()) return;
    auto* src = object.GetComponent<AudioSource>();
    if (!src) return;
    // The empty list has already returned, so there is at least one clip to draw; the clip is set
    // before Play so that the new one sounds.
    src->clip = list[size_t(Random::Range(0, int(list.size())))];
    src->Play();
}

void PlayListAudio::PlayOne(const std::vector<ClipRef>& list) { PlayRandomClip(gameObject(), list); }

bool PlayListAudio::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "PlayAudioCreate") return PlayAudioCreate(), true;
    if (op == "PlayAudioGoes") return PlayAudioGoes(), true;
    if (op == "PlayAudioDone") return PlayAudioDone(), true;
    return Component::CallOperation(op, arg);
}

void CheckAudioInCam::Start() {
    myRenderer_ = gameObject().GetComponent<SpriteRenderer>();
    // Read here and not in Update, so a later change of the preference goes unnoticed by this
    // component. With nothing stored, sound counts as on.
    soundEnabled_ = Prefs::GetInt("Sound", 1) != 0;
}

void CheckAudioInCam::Update() {
    if (!myAudio || !soundEnabled_ || !myRenderer_) return;
    bool visible = myRenderer_->IsVisible();
    if (myAudio->enabled() != visible) myAudio->SetEnabled(visible);
}

}  // namespace zest::game
