#include "scene/play_scene.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/render/graphic.h"
#include "online/avatar_choose.h"
#include "play/game_manager.h"
#include "play/ready_hint.h"
#include "scene/content.h"
#include "scene/ui_kit.h"
#include "scene/world.h"

namespace zest::game {

using namespace ui;

namespace {

std::vector<SpriteRef> SpriteList(const std::vector<std::string>& names) {
    std::vector<SpriteRef> out;
    for (auto& n : names) out.push_back(Sprites::Get(n));
    return out;
}

GameObject& BuildCamera(Scene& s) {
    GameObject& cam = s.CreateObject("Main Camera");
    cam.tag = "MainCamera";
    cam.localPosition = {0, 0, -10};
    cam.AddComponent<Camera>();
    auto& click = cam.AddComponent<AudioSource>();
    click.clip = Clips::Get("whoosh");
    return cam;
}

GameObject& BuildCanvas(Scene& s, const std::string& name, int order) {
    GameObject& c = s.CreateObject(name);
    auto& canvas = c.AddComponent<Canvas>();
    canvas.sortingOrder = order;
    c.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
    return c;
}

// The level bar: child 0 the track, child 1 the fill area, child 2 the sparkle effect that
// plays "EffectPlay" when the level completes.
Slider& BuildLevelBar(Scene& s, GameObject& parent) {
    GameObject& bar = Node(s, parent, "LevelSlider", {0.5f, 1}, {0, -92}, {340, 28});
    auto& slider = bar.AddComponent<Slider>();
    GameObject& track = Fill(s, bar, "Background");
    AddImage(track, "bar_bg");
    GameObject& area = Fill(s, bar, "Fill Area", 4);
    GameObject& fill = Fill(s, area, "Fill");
    AddImage(fill, "bar_fill_green");
    slider.fillRect = Ref<GameObject>(&fill);
    GameObject& effect = Node(s, bar, "Effect", {1, 0.5f}, {0, 0}, {90, 90});
    AddImage(effect, "sparkle", Color(1, 1, 1, 0));
    auto& anim = effect.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    b.State("EffectPlay", 0.6f, false)
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 0.4f, 0.6f, 1.8f))
        .Track("", Prop::Alpha, AnimationCurve({{0, 0, 0, 0}, {0.15f, 1, 0, 0}, {0.6f, 0, 0, 0}}));
    anim.controller = b.Build();
    return slider;
}

void BuildHud(Scene& s, GameObject& canvas, GameManager& gm) {
    GameObject& hud = Fill(s, canvas, "HUD");

    GameObject& plate = Node(s, hud, "TopPlate", {0.5f, 1}, {0, -66}, {400, 118});
    AddImage(plate, "hud_plate");

    GameObject& home = IconButton(s, hud, "HomeButton", "icon_home", {0, 1}, {56, -56}, 84);
    home.GetComponent<Button>()->AddCall(gm, "ButHomeClick");

    GameObject& level = Node(s, hud, "LevelText", {0.5f, 1}, {0, -44}, {360, 52});
    gm.LevelText = Ref<Text>(&AddText(level, "LEVEL 1", 38, kYellow));

    gm.LevelSlider = Ref<Slider>(&BuildLevelBar(s, hud));

    // The score sits at the side, clear of the wheel.
    GameObject& score = Node(s, hud, "Score", {0, 1}, {24, -150}, {150, 60}, {0, 0.5f});
    gm.Score = Ref<Text>(&AddText(score, "0", 50, Color::White(), Text::Align::Left));

    // The one-time share offer; hidden for good once its reward has been paid.
    GameObject& share = IconButton(s, hud, "ShareButton", "icon_share", {1, 1}, {-58, -58}, 84);
    gm.fbShareReward = Ref<GameObject>(&share);
}

GameObject& BuildReadyHint(Scene& s, GameObject& canvas) {
    GameObject& hint = Node(s, canvas, "ReadyHint", {0.5f, 0}, {0, 330}, {460, 80});
    AddText(hint, "TAP TO PLAY", 46, Color::White());
    hint.AddComponent<ReadyHint>();
    return hint;
}

// A panel: a dimmed screen that swallows presses, with a card, a ribbon and a title.
GameObject& BuildPanel(Scene& s, GameObject& canvas, const std::string& name, const std::string& title,
                       const std::string& subtitle) {
    GameObject& panel = Fill(s, canvas, name);
    Image& dim = AddImage(panel, "dim", Color(0, 0, 0, 0.62f));
    dim.raycastTarget = true;
    GameObject& card = Node(s, panel, "Card", {0.5f, 0.5f}, {0, 0}, {440, 540});
    AddImage(card, "panel");
    GameObject& ribbon = Node(s, card, "Ribbon", {0.5f, 1}, {0, 0}, {400, 96});
    AddImage(ribbon, "panel_header");
    GameObject& t = Fill(s, ribbon, "Title", 10);
    AddText(t, title, 40);
    GameObject& sub = Node(s, card, "Message", {0.5f, 1}, {0, -150}, {380, 80});
    AddText(sub, subtitle, 28, kNavy).outlineWidth = 0;
    panel.SetActive(false);
    return panel;
}

// The game-over panel: child 1 the video continue, child 4 the coin continue (its child 0
// shows the price), child 3 the give-up button.
GameObject& BuildGameOverPanel(Scene& s, GameObject& canvas) {
    GameObject& panel = Fill(s, canvas, "GameOver");
    AddImage(panel, "dim", Color(0, 0, 0, 0.62f)).raycastTarget = true;
    GameObject& card = Node(s, panel, "Card", {0.5f, 0.5f}, {0, 10}, {440, 560});
    AddImage(card, "panel");
    GameObject& ribbon = Node(s, card, "Ribbon", {0.5f, 1}, {0, 0}, {400, 96});
    AddImage(ribbon, "panel_header");
    AddText(Fill(s, ribbon, "Title", 10), "GAME OVER", 40);
    GameObject& msg = Node(s, card, "Message", {0.5f, 1}, {0, -140}, {380, 70});
    AddText(msg, "So close! Keep this level going?", 26, kNavy).outlineWidth = 0;

    GameObject& video = PillButton(s, panel, "VideoContinue", "button_blue", "FREE CONTINUE", {0.5f, 0.5f}, {0, 30});
    GameObject& videoIcon = Node(s, video, "Icon", {0, 0.5f}, {40, 4}, {54, 54});
    AddImage(videoIcon, "icon_video");
    video.GetChild(0)->GetComponent<RectTransform>()->Stretch(70, 8, 12, 8);

    GameObject& hint = Node(s, panel, "Hint", {0.5f, 0.5f}, {0, -40}, {300, 36});
    AddText(hint, "or", 24, kNavy).outlineWidth = 0;

    GameObject& giveUp = Node(s, panel, "NoThanks", {0.5f, 0.5f}, {0, -200}, {240, 56});
    AddText(giveUp, "NO THANKS", 26, kPink);
    giveUp.AddComponent<Button>();

    GameObject& coins = PillButton(s, panel, "CoinContinue", "button_green", "10 COINS?", {0.5f, 0.5f}, {0, -110});
    GameObject& coinIcon = Node(s, coins, "Icon", {0, 0.5f}, {40, 4}, {54, 54});
    AddImage(coinIcon, "coin");
    coins.GetChild(0)->GetComponent<RectTransform>()->Stretch(70, 8, 12, 8);
    panel.SetActive(false);
    return panel;
}

GameObject& BuildAvatarGrid(Scene& s, GameObject& canvas) {
    GameObject& grid = Node(s, canvas, "AvatarGrid", {0.5f, 0.5f}, {0, 0}, {440, 240});
    GameObject& cell = Node(s, grid, "AvatarCell", {0, 1}, {54, -54}, {96, 96});
    AddImage(cell, "avatar_1");
    cell.AddComponent<Button>();
    cell.AddComponent<AvatarChoose>();
    cell.SetActive(false);  // the template; the grid's clones are the cells
    grid.SetActive(false);  // shown by the avatar chooser
    return grid;
}

}  // namespace

PlayScene BuildPlayScene(Scene& s) {
    s.BeginLoad();
    PlayScene out;
    out.camera = &BuildCamera(s);
    AddCameraPlayPieces(*out.camera);

    GameObject& bgCanvas = BuildCanvas(s, "BackgroundCanvas", -10);
    GameObject& bg = Fill(s, bgCanvas, "Background");
    Image& bgImage = AddImage(bg, "");

    GameObject& gmObject = s.CreateObject("GameManager");
    auto& gm = gmObject.AddComponent<GameManager>();
    gm.background = Ref<Image>(&bgImage);
    gm.listBackground = SpriteList(content::kBackgrounds);
    gm.listBackgroundChristmas = SpriteList(content::kBackgroundsFestive);
    gm.listAvatarChoose = SpriteList(content::kAvatars);

    GameObject& music = s.CreateObject("BackgroundAudio");
    auto& src = music.AddComponent<AudioSource>();
    src.clip = Clips::Get("music");
    src.loop = true;
    src.group = MixerGroup::Music;
    src.volume = 0.55f;
    gm.BackgroundAudio = Ref<GameObject>(&music);

    GameObject& canvas = BuildCanvas(s, "Canvas", 0);
    out.canvas = &canvas;
    BuildHud(s, canvas, gm);
    BuildReadyHint(s, canvas);
    gm.containAvatar = Ref<GameObject>(&BuildAvatarGrid(s, canvas));
    gm.LevComp = Ref<GameObject>(&BuildPanel(s, canvas, "LevelComplete", "LEVEL COMPLETE", "Fresh! On to the next one."));
    gm.GameOver = Ref<GameObject>(&BuildGameOverPanel(s, canvas));
    gm.boxFailed = gm.GameOver;
    gm.ExitMen = Ref<GameObject>(&BuildPanel(s, canvas, "ExitMenu", "LEAVE LEVEL?", "Your progress on this try is lost."));
    gm.QuitGame = Ref<GameObject>(&BuildPanel(s, canvas, "QuitMenu", "QUIT GAME?", "Your progress is saved."));

    BuildWorld(s, gm, canvas, nullptr);

    out.gameManager = &gm;
    s.EndLoad();
    return out;
}

}  // namespace zest::game
