/*
 * Builds the title screen's logo, button row and tap prompt, and separately the settings panel,
 * out of scene objects made with the shared UI helpers. A button acts by operation name: its
 * Button calls the named operation either on a ButtonManager attached to that same button or on
 * the panel's GameSettings. References are gathered once while building, so the objects looked up
 * or passed in (camera, HUD parts, hints, shop and settings panels) have to exist first.
 */
#include "engine/audio/audio.h"
#include "engine/ui/row_layout.h"
#include "flow/button_manager.h"
#include "flow/first_time_hint.h"
#include "flow/settings.h"
#include "flow/title_screen.h"
#include "play/game_manager.h"
#include "play/ready_hint.h"
#include "scene/builders.h"
#include "scene/ui_kit.h"

namespace zest::game {

using namespace ui;

namespace {

// The manager goes on the button object itself, which must already carry a Button, as those from
// IconButton do. It is returned so the caller can fill in the reference its operation needs, such
// as gameSettings or KnifeSel.
ButtonManager& Bind(GameObject& button, const std::string& op) {
    auto& bm = button.AddComponent<ButtonManager>();
    button.GetComponent<Button>()->AddCall(bm, op);
    return bm;
}

}  // namespace

void BuildTitle(Scene& s, GameObject& title, GameObject& canvas, GameManager& gm, GameObject& shopMenu,
                GameObject& settings) {
    GameObject& logo = Node(s, title, "Logo", {0.5f, 0.5f}, {0, 170}, {500, 210});
    AddImage(logo, "logo_splash");
    Text& name = AddText(Fill(s, logo, "Name"), "ZESTORAMA", 66, Color::White());
    name.outlineColor = Color::Hex(0xB8420C);
    name.outlineWidth = 4;
    logo.AddComponent<ReadyHint>().amount = 0.02f;
    GameObject& tagline = Node(s, title, "Tagline", {0.5f, 0.5f}, {0, 48}, {460, 40});
    AddText(tagline, "Slice it. Mix it. Sip it.", 28, kYellow);

    // Settings, knife shop, game-services leaderboard, world ranking, share offer.
    GameObject& row = Node(s, title, "Buttons", {0.5f, 0.5f}, {0, -52}, {460, 110});
    // The spacing equals the step between the x offsets below (-184, -92, 0, 92, 184). Five
    // 86-wide buttons then span 4 × 92 + 86 = 454 of the row's 460 units.
    row.AddComponent<RowLayout>().spacing = 92;  // closes up once the share offer has gone
    GameObject& settingsBtn = IconButton(s, row, "SettingsButton", "icon_settings", {0.5f, 0.5f}, {-184, 0}, 86);
    Bind(settingsBtn, "SettingsBtn").gameSettings = Ref<GameObject>(&settings);
    GameObject& shop = IconButton(s, row, "ShopButton", "icon_shop", {0.5f, 0.5f}, {-92, 0}, 86);
    shop.AddComponent<AudioSource>().clip = Clips::Get("click");
    Bind(shop, "KnifeCustomize").KnifeSel = Ref<GameObject>(&shopMenu);
    GameObject& rank = IconButton(s, row, "RankButton", "icon_trophy", {0.5f, 0.5f}, {0, 0}, 86);
    Bind(rank, "RankClick");
    IconButton(s, row, "WorldRankButton", "icon_globe", {0.5f, 0.5f}, {92, 0}, 86);  // bound by the leaderboard
    // The one-time share offer; hidden for good once its reward has been paid.
    GameObject& share = IconButton(s, row, "ShareButton", "icon_share", {0.5f, 0.5f}, {184, 0}, 86);
    Bind(share, "ShareFacebook");
    // Centred 8 units in from the top right corner, so half of its 40 units reaches 12 past the
    // button's edge.
    GameObject& gift = Node(s, share, "Gift", {1, 1}, {-8, -8}, {40, 40});
    AddImage(gift, "gift");
    // The whole button is handed over, so hiding it takes the gift badge along.
    gm.fbShareReward = Ref<GameObject>(&share);

    // A dark backing and a heavy outline keep the call readable over snow and sky alike.
    GameObject& hint = Node(s, title, "TapToPlay", {0.5f, 0}, {0, 338}, {380, 66});
    AddImage(hint, "hud_plate", Color(1, 1, 1, 0.85f));
    Text& call = AddText(Fill(s, hint, "Label"), "TAP TO PLAY", 46, Color::White());
    call.outlineColor = kNavy;
    call.outlineWidth = 4;
    hint.AddComponent<ReadyHint>();

    auto& screen = canvas.AddComponent<TitleScreen>();
    screen.title = Ref<GameObject>(&title);
    // Looked up once, so the camera must already be in the scene with its Animator attached.
    screen.cameraAnimator = Ref<Animator>(s.Find("Main Camera", true)->GetComponent<Animator>());
    // Reaches just the hints already under the canvas; one added later would not get the title as
    // its notWhile object.
    for (auto* hint : canvas.GetComponentsInChildren<FirstTimeHint>(true)) hint->notWhile = Ref<GameObject>(&title);
    // Each name is a path under Canvas/HUD, and one that is not found is skipped silently, so
    // renaming a HUD part means changing it here too.
    for (const char* part :
         {"TopPlate", "LevelText", "LevelSlider", "Score", "Lives", "TimerBar", "BoostBar", "CocktailBar", "Badge"})
        if (GameObject* g = s.FindPath(std::string("Canvas/HUD/") + part))
            screen.playHud.push_back(Ref<CanvasGroup>(&g->AddComponent<CanvasGroup>()));
}

// The settings panel: a switch each for music, sound, vibration and flashes (off: the miss flash
// and the shake softened), the version, the social links.
GameObject& BuildSettings(Scene& s, GameObject& host, GameManager& gm) {
    GameObject& panel = Panel(s, host, "Settings", "SETTINGS", "", 700);
    // The controls hang off the panel's first child, so Panel has to keep the card at index 0.
    GameObject& card = *panel.GetChild(0);
    auto& settings = panel.AddComponent<GameSettings>();
    // Taken at build time, so the game manager's BackgroundAudio has to be set before this runs.
    settings.BackgroundAudio = gm.BackgroundAudio;
    struct Row {
        const char* name;
        const char* icon;
        const char* label;
        const char* op;
        // Address of a GameSettings field, which the loop below fills with the row's cross; image
        // does the same for the icon.
        Ref<GameObject>* marker;
        Ref<Image>* image;
    } rows[] = {
        {"Music", "icon_music", "MUSIC", "ToggleMusic", &settings.MusicDisabled, &settings.MusicIcon},
        {"Sound", "icon_sound", "SOUND", "ToggleSound", &settings.SoundDisabled, &settings.SoundIcon},
        {"Vibration", "icon_vibration", "VIBRATION", "ToggleVibration", &settings.VibrationDisabled,
         &settings.VibrationIcon},
        {"Flashes", "icon_flash", "FLASHES", "ToggleFlashes", &settings.FlashesDisabled, &settings.FlashesIcon}};
    // Measured down from the card's top edge: the four rows land at -130, -230, -330 and -430,
    // leaving 8 units between the 92-high buttons.
    float y = -130;
    for (auto& r : rows) {
        GameObject& button = IconButton(s, card, std::string(r.name) + "Switch", r.icon, {0.5f, 1}, {-110, y}, 92);
        button.GetComponent<Button>()->AddCall(settings, r.op);
        // Child 0 is the picture IconButton lays over its round plate; the plate's own Image sits
        // on the button.
        GameObject& icon = *button.GetChild(0);
        *r.image = Ref<Image>(icon.GetComponent<Image>());
        GameObject& off = Node(s, button, "Off", {0.5f, 0.5f}, {0, 0}, {92, 92});
        AddImage(off, "icon_close", Color::Hex(0xFF3D4F, 0.9f));
        *r.marker = Ref<GameObject>(&off);
        GameObject& label = Node(s, card, std::string(r.name) + "Label", {0.5f, 1}, {60, y}, {200, 50});
        // Drops the 2-wide outline AddText gives text of size 28 and up.
        AddText(label, r.label, 30, kNavy, Text::Align::Left).outlineWidth = 0;
        y -= 100;
    }
    // Has to follow the loop, which is what sets SoundIcon.
    settings.SoundIcon->gameObject().AddComponent<AudioSource>().clip = Clips::Get("select");

    // Centres at -95 and 95 with a width of 182 leave an 8-unit gap between the two pills.
    GameObject& fb = PillButton(s, card, "Facebook", "button_blue", "FACEBOOK", {0.5f, 0}, {-95, 120}, {182, 64});
    fb.GetComponent<Button>()->AddCall(settings, "OpenFacebookAndroid");
    GameObject& ig = PillButton(s, card, "Instagram", "button_pink", "INSTAGRAM", {0.5f, 0}, {95, 120}, {182, 64});
    ig.GetComponent<Button>()->AddCall(settings, "OpenInstagramAndroid");
    GameObject& version = Node(s, card, "Version", {0.5f, 0}, {0, 70}, {300, 30});
    settings.GameVersion = Ref<Text>(&AddText(version, "Version:", 20, kNavy));
    settings.GameVersion->outlineWidth = 0;

    GameObject& close = IconButton(s, card, "Close", "icon_close", {1, 1}, {-20, -20}, 64);
    Bind(close, "CloseSettings");
    return panel;
}

}  // namespace zest::game
