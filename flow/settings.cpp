/*
 * Keeps four switches in step with their stored preferences, their icons and their effects. Start
 * loads the flags and draws them; after that each toggle flips its flag, stores it, redraws the
 * switch and then applies whatever effect it has. The links try the installed app first and fall
 * back to a web page.
 */
#include "flow/settings.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "platform/os.h"

namespace zest::game {

SocialLinks& SocialLinks::Current() {
    // One instance for the whole program, built on first use and returned by reference, so a
    // change made through it is seen by later callers.
    static SocialLinks links;
    return links;
}

void GameSettings::Start() {
    if (GameVersion) GameVersion->text = "Version: " + Application::version();
    // A missing key reads as 1, so music, sound and vibration start switched on for a new player.
    // The flags must be loaded before the UI calls below, which draw from them.
    isMusicEnabled_ = Prefs::GetInt(MUSIC_PREF_KEY, 1) != 0;
    isSoundEnabled_ = Prefs::GetInt(SOUND_PREF_KEY, 1) != 0;
    isVibrationEnabled_ = Prefs::GetInt(VIBRATION_PREF_KEY, 1) != 0;
    // The preference stores the reduced mode while the switch shows flashes enabled, so the value
    // is inverted here and again when ToggleFlashes stores it.
    areFlashesEnabled_ = !ReducedFlashing();
    UpdateMusicUI();
    UpdateSoundUI();
    UpdateVibrationUI();
    UpdateFlashesUI();
    activity_ = platform::CurrentOs().CurrentActivity();
}

void GameSettings::UpdateSwitchUI(GameObject* marker, Image* icon, bool on) {
    // The marker means off, so it is active exactly when the switch is not.
    if (marker) marker->SetActive(!on);
    if (icon) icon->color = Color(1, 1, 1, float(on ? ENABLED_OPACITY : DISABLED_OPACITY) / 255.f);
}

void GameSettings::UpdateMusicUI() { UpdateSwitchUI(MusicDisabled.get(), MusicIcon.get(), isMusicEnabled_); }
void GameSettings::UpdateSoundUI() { UpdateSwitchUI(SoundDisabled.get(), SoundIcon.get(), isSoundEnabled_); }
void GameSettings::UpdateVibrationUI() {
    UpdateSwitchUI(VibrationDisabled.get(), VibrationIcon.get(), isVibrationEnabled_);
}

void GameSettings::UpdateFlashesUI() { UpdateSwitchUI(FlashesDisabled.get(), FlashesIcon.get(), areFlashesEnabled_); }

bool GameSettings::ReducedFlashing() { return Prefs::GetInt(REDUCED_FLASHING_PREF_KEY, 0) != 0; }

void GameSettings::ToggleFlashes() {
    areFlashesEnabled_ = !areFlashesEnabled_;
    Prefs::SetInt(REDUCED_FLASHING_PREF_KEY, areFlashesEnabled_ ? 0 : 1);
    Prefs::SaveSoon();
    UpdateFlashesUI();
}

void GameSettings::ToggleMusic() {
    isMusicEnabled_ = !isMusicEnabled_;
    Prefs::SetInt(MUSIC_PREF_KEY, isMusicEnabled_ ? 1 : 0);
    Prefs::SaveSoon();
    UpdateMusicUI();
    UpdateBackgroundMusic();
}

void GameSettings::UpdateBackgroundMusic() {
    backgroundAudioSource_ = BackgroundAudio ? BackgroundAudio->GetComponent<AudioSource>() : nullptr;
    if (!backgroundAudioSource_) return;
    // Play is skipped when the source is already playing, so calling this again with music on does
    // not disturb the track.
    if (isMusicEnabled_ && !backgroundAudioSource_->isPlaying())
        backgroundAudioSource_->Play();
    else if (!isMusicEnabled_)
        backgroundAudioSource_->Stop();
}

void GameSettings::ToggleSound() {
    isSoundEnabled_ = !isSoundEnabled_;
    Prefs::SetInt(SOUND_PREF_KEY, isSoundEnabled_ ? 1 : 0);
    Prefs::SaveSoon();
    UpdateSoundUI();
    scene().System<AudioSystem>().SetFloat(SFX_VOLUME_PARAM, isSoundEnabled_ ? 0.f : -80.f);
    // The confirming sound comes after the volume is raised, so that it can be heard, and only
    // when switching on.
    if (isSoundEnabled_ && SoundIcon)
        if (auto* confirm = SoundIcon->gameObject().GetComponent<AudioSource>()) confirm->Play();
}

void GameSettings::ToggleVibration() {
    isVibrationEnabled_ = !isVibrationEnabled_;
    Prefs::SetInt(VIBRATION_PREF_KEY, isVibrationEnabled_ ? 1 : 0);
    Prefs::SaveSoon();
    UpdateVibrationUI();
    // A buzz on switching on lets the player feel the setting; switching off stays still.
    if (isVibrationEnabled_) platform::CurrentOs().Vibrate();
}

void GameSettings::OpenApp(const std::string& appUrl, const std::string& package, const std::string& webUrl,
                           const std::string& appName) {
    platform::ViewIntent intent{appUrl, package};
    // StartActivity returns an error text on failure and nothing on success, so the web page opens
    // only when the app could not be started.
    if (auto error = platform::CurrentOs().StartActivity(activity_, intent)) {
        Log::Error("Failed to open " + appName + " app: " + *error);
        OpenLink(webUrl);
    }
}

void GameSettings::OpenFacebookAndroid() { OpenApp(FB_APP_URL(), "com.facebook.katana", FB_WEB_URL(), "Facebook"); }

void GameSettings::OpenInstagramAndroid() { OpenApp(IG_APP_URL(), "com.instagram.android", IG_WEB_URL(), "Instagram"); }

void GameSettings::OpenLink(const std::string& link) { platform::CurrentOs().OpenUrl(link); }

bool GameSettings::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "ToggleMusic") return ToggleMusic(), true;
    if (op == "ToggleSound") return ToggleSound(), true;
    if (op == "ToggleVibration") return ToggleVibration(), true;
    if (op == "ToggleFlashes") return ToggleFlashes(), true;
    if (op == "OpenFacebookAndroid") return OpenFacebookAndroid(), true;
    if (op == "OpenInstagramAndroid") return OpenInstagramAndroid(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
