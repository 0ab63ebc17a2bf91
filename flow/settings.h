/*
 * Holds the switch states as private flags that the toggles change and the UI methods read, while
 * other code can read them through the getters. The scene supplies the icons, markers and music
 * object, and its controls reach the toggles by name through CallOperation. The preference keys
 * are the lasting copy; the flags are loaded from them in Start.
 */
#pragma once
// The settings panel: music, sound, vibration and flashes switches (stored at once), the
// version text, and the links to the maker's social pages.
#include <optional>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace zest::game {

// The social pages are configuration.
struct SocialLinks {
    std::string fbPageId = "104215392817364";
    std::string fbWeb = "https://www.facebook.com/zestoramagame";
    std::string igHandle = "zestoramagame";
    std::string igWeb = "https://www.instagram.com/zestoramagame/";
    static SocialLinks& Current();
};

class GameSettings : public ComponentOf<GameSettings> {
public:
    static constexpr const char* SFX_VOLUME_PARAM = "SFXVolume";
    static constexpr const char* MUSIC_PREF_KEY = "Music";
    // Modules::CheckPlayWow reads this key as a literal, so renaming it here alone would separate
    // the two.
    static constexpr const char* SOUND_PREF_KEY = "Sound";
    static constexpr const char* VIBRATION_PREF_KEY = "Vibration";
    // 1: the miss flash and the camera shake are softened, for players whom flashing troubles.
    static constexpr const char* REDUCED_FLASHING_PREF_KEY = "ReducedFlashing";
    // Reads the preference on each call, so callers need no GameSettings object and see a toggle
    // at once.
    static bool ReducedFlashing();
    static constexpr int ENABLED_OPACITY = 255;
    // An off icon is dimmed, not hidden: 180 / 255 is an alpha of about 0.71.
    static constexpr int DISABLED_OPACITY = 180;
    // Built on each call, so it follows the current SocialLinks values.
    static std::string FB_APP_URL() { return "fb://page/" + SocialLinks::Current().fbPageId; }
    static std::string FB_WEB_URL() { return SocialLinks::Current().fbWeb; }
    static std::string IG_APP_URL() { return "instagram://user?username=" + SocialLinks::Current().igHandle; }
    static std::string IG_WEB_URL() { return SocialLinks::Current().igWeb; }

    Ref<Text> GameVersion;
    // Each marker shows while its switch is off; an unset marker or icon is skipped.
    Ref<GameObject> MusicDisabled, SoundDisabled, VibrationDisabled, FlashesDisabled;
    Ref<Image> MusicIcon, SoundIcon, VibrationIcon, FlashesIcon;
    Ref<GameObject> BackgroundAudio;

    void ToggleMusic();
    void ToggleSound();
    void ToggleVibration();
    void ToggleFlashes();
    void UpdateMusicUI();
    void UpdateSoundUI();
    void UpdateVibrationUI();
    void UpdateFlashesUI();
    void UpdateBackgroundMusic();
    void OpenFacebookAndroid();
    void OpenInstagramAndroid();
    void OpenLink(const std::string& link);

    bool isMusicEnabled() const { return isMusicEnabled_; }
    bool isSoundEnabled() const { return isSoundEnabled_; }
    bool isVibrationEnabled() const { return isVibrationEnabled_; }
    bool areFlashesEnabled() const { return areFlashesEnabled_; }

    bool CallOperation(std::string_view op, GameObject* arg) override;

protected:
    void Start() override;

private:
    static void UpdateSwitchUI(GameObject* marker, Image* icon, bool on);
    void OpenApp(const std::string& appUrl, const std::string& package, const std::string& webUrl,
                 const std::string& appName);
    // Taken from the platform in Start and passed along when an app is opened.
    std::optional<std::string> activity_;
    bool isMusicEnabled_ = true, isSoundEnabled_ = true, isVibrationEnabled_ = true, areFlashesEnabled_ = true;
    // Looked up again by each UpdateBackgroundMusic call; null if BackgroundAudio is unset or has
    // no AudioSource.
    AudioSource* backgroundAudioSource_ = nullptr;
};

}  // namespace zest::game
