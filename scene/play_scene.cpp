/*
 * Assembles the play scene in code and hands back pointers to the parts that callers need later.
 * Sounds are registered first, then everything is created between BeginLoad and EndLoad: camera,
 * background, GameManager, music, HUD and world, followed by the optional panels, menus and
 * services. The GameManager is the shared hub: it is filled with sprites and references here, then
 * passed on to the builders that follow. The returned PlayScene holds plain pointers into the
 * scene, so they are good only while those objects live.
 */
#include "scene/play_scene.h"

#include "ads/qor_ads_controller.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "online/avatar_picture.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/ready_hint.h"
#include "scene/builders.h"
#include "scene/content.h"
#include "scene/sounds.h"
#include "scene/ui_kit.h"
#include "scene/world.h"
#include "services/qor_gplay_games.h"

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

// A higher order draws over a lower one, so the background canvas at -10 stays behind the main one
// at 0.
GameObject& BuildCanvas(Scene& s, const std::string& name, int order) {
    GameObject& c = s.CreateObject(name);
    auto& canvas = c.AddComponent<Canvas>();
    canvas.sortingOrder = order;
    c.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
    return c;
}

}  // namespace

PlayScene BuildPlayScene(Scene& s, const SceneParts& parts) {
    // Has to precede the builders, since they look clips up by name; BuildCamera already asks for
    // "whoosh".
    RegisterSounds();
    s.BeginLoad();
    PlayScene out;
    out.camera = &BuildCamera(s);
    AddCameraPlayPieces(*out.camera);

    GameObject& bgCanvas = BuildCanvas(s, "BackgroundCanvas", -10);
    GameObject& bg = Fill(s, bgCanvas, "Background");
    Image& bgImage = AddImage(bg, "");

    GameObject& gmObject = s.CreateObject("GameManager");
    auto& gm = gmObject.AddComponent<GameManager>();
    gm.videoCoins = content::kVideoCoins;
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
    HudRefs hud = BuildHud(s, canvas, gm);
    // Menus need the panels, because BuildShop and BuildSettings are given or look up
    // "Canvas/Panels" and dereference it unchecked. With menus true and panels false this is
    // false, so title stays null and the menu lists stay empty.
    const bool menus = parts.menus && parts.panels;
    // Made in this order so the title draws under the world's overlays and the shop under the
    // panels.
    GameObject* title = menus ? &Fill(s, canvas, "Title") : nullptr;
    const WorldRefs world = BuildWorld(s, gm, canvas, hud.coinCounter);
    GameObject* shopMenu = menus ? &Fill(s, canvas, "KnifeMenu") : nullptr;
    if (parts.panels) BuildPanels(s, canvas, gm);
    if (menus) {
        // The shop comes before the title and the leaderboard because its menu and grid are passed
        // to them.
        ShopRefs shop = BuildShop(s, *shopMenu, gm);
        GameObject& settings = BuildSettings(s, *s.FindPath("Canvas/Panels"), gm);
        BuildTitle(s, *title, canvas, gm, *shop.menu, settings);
        BuildLeaderboard(s, canvas, *title, gm, *shop.grid);
        out.title = title;
        out.titleScreens = {shop.menu, &settings, s.FindPath("Canvas/LeaderBoard")};
        // FindPath gives null when the path isn't found, so such an entry is dropped and users of
        // the list can skip the check.
        std::erase(out.titleScreens, nullptr);
        out.titleScreenArt = {gm.bgTop1, gm.bgTop2, gm.bgTop3, gm.bgTop4, gm.bgOther, gm.avatarBrowse};
        out.alsoInPlay = gm.listAvatarChoose;
        for (const auto& kind : content::kKnives) out.alsoInPlay.push_back(Sprites::Get(kind.sprite));
    }

    if (parts.services) {
        s.CreateObject("QorAdsController").AddComponent<QorAdsController>();
        s.CreateObject("QorGPlayGames").AddComponent<QorGPlayGames>();
    }

    out.gameManager = &gm;
    // Runs whatever parts were asked for, so BuildWorld must always supply a knife carrying a
    // KnifeScript.
    out.playArt.push_back(world.knife->GetComponent<KnifeScript>()->Circle);
    s.EndLoad();
    // Chosen as the scene loads (at random on a first launch).
    if (menus) out.startArt.push_back(avatars::BuiltIn(gm.listAvatarChoose, Prefs::GetInt("IndexAvatar", 1)));
    return out;
}

}  // namespace zest::game
