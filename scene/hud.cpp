/*
 * Builds the HUD shown during play and hands its parts to the GameManager and the caller. Each
 * local helper assembles one widget with its pictures, its sounds or animations and the component
 * that drives it, and BuildHud calls them in turn and stores references to the results. Child
 * order matters throughout: the slot constants and the "#n" animation tracks address children by
 * position, so inserting a node in between shifts them. The wow player and the coin counter are
 * created in the scene itself, not under the HUD node.
 */
#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "flow/audio_cues.h"
#include "flow/first_time_hint.h"
#include "flow/open_target.h"
#include "flow/progression.h"
#include "play/coins.h"
#include "play/effects.h"
#include "play/game_manager.h"
#include "play/pressure.h"
#include "scene/builders.h"
#include "scene/ui_kit.h"
#include "scene/world.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

using namespace ui;

namespace {

// Canvas units (540 × 960, y up) to world units: the camera shows 10 units of height.
Vec3 CanvasToWorld(Vec2 c) { return {(c.x - 270.f) / 96.f, (c.y - 480.f) / 96.f, 0}; }

Slider& LevelBar(Scene& s, GameObject& parent) {
    GameObject& bar = Node(s, parent, "LevelSlider", {0.5f, 1}, {0, -76}, {330, 26});
    auto& slider = bar.AddComponent<Slider>();
    AddImage(Fill(s, bar, "Background"), "bar_bg");
    GameObject& area = Fill(s, bar, "Fill Area", 4);
    GameObject& fill = Fill(s, area, "Fill");
    AddImage(fill, "bar_fill_green");
    slider.fillRect = Ref<GameObject>(&fill);
    // Child 2: the sparkle that plays "EffectPlay" when the level completes.
    GameObject& effect = Node(s, bar, "Effect", {1, 0.5f}, {0, 0}, {90, 90});
    // Starts fully transparent, and Idle has no track to change that, so the sparkle is seen only
    // while EffectPlay raises its alpha. The last key brings it back to 0.
    AddImage(effect, "sparkle", Color(1, 1, 1, 0));
    auto& anim = effect.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    // The event at time 0 is for the PlayAudio added below, so the fanfare begins together with
    // the sparkle.
    b.State("EffectPlay", 0.6f, false)
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 0.4f, 0.6f, 1.8f))
        .Track("", Prop::Alpha, AnimationCurve({{0, 0, 0, 0}, {0.15f, 1, 0, 0}, {0.6f, 0, 0, 0}}))
        .Event(0, "CallPlayAudio");
    anim.controller = b.Build();
    // The sound sits on a child of its own, which PlayAudio is pointed at through myAudio.
    GameObject& fanfare = s.CreateObject("LevelCompleteSound", &effect);
    fanfare.AddComponent<AudioSource>().clip = Clips::Get("level_complete");
    effect.AddComponent<PlayAudio>().myAudio = Ref<GameObject>(&fanfare);
    Wiring::Expect(bar, {slots::kLevelBarEffect}, "level bar builder");
    return slider;
}

GameObject& Lives(Scene& s, GameObject& hud) {
    GameObject& row = Node(s, hud, "Lives", {0, 1}, {24, -222}, {120, 40}, {0, 0.5f});
    // Only one icon is built here; the layout spaces out the copies LifeController adds at its
    // start.
    row.AddComponent<RowLayout>().spacing = 40;
    GameObject& icon = Node(s, row, "Life", {0, 0.5f}, {18, 0}, {36, 36});
    AddImage(icon, "heart");
    auto& anim = icon.AddComponent<Animator>();
    AnimatorController::Builder b;
    // Has to bring back both scale and alpha, because ResetLife plays this state on hearts that
    // BGLifePlay left small and faint.
    b.State("BGLifeIdle", 0.2f)
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 0.6f, 0.2f, 1.0f))
        .Track("", Prop::Alpha, AnimationCurve::Constant(0, 0.2f, 1));
    // A lost heart swells to 1.5, then settles at 0.8 size and 0.22 alpha. It stays in the row,
    // since LifeController compares its index with the number of children.
    b.State("BGLifePlay", 0.45f)
        .Track("", Prop::ScaleUniform, AnimationCurve({{0, 1, 0, 0}, {0.12f, 1.5f, 0, 0}, {0.45f, 0.8f, 0, 0}}))
        .Track("", Prop::Alpha, AnimationCurve({{0, 1, 0, 0}, {0.2f, 1, 0, 0}, {0.45f, 0.22f, 0, 0}}));
    anim.controller = b.Build();
    auto& lives = row.AddComponent<LifeController>();
    lives.maxLife = 2;
    return row;
}

GameObject& TimerBar(Scene& s, GameObject& hud) {
    GameObject& bar = Node(s, hud, "TimerBar", {0.5f, 1}, {16, -110}, {270, 20});
    // Must be on the bar itself: TimerController looks for the warning's AudioSource on its own
    // object.
    auto& warning = bar.AddComponent<AudioSource>();
    warning.clip = Clips::Get("warning");
    AddImage(Fill(s, bar, "Track"), "bar_bg");
    GameObject& fill = Fill(s, bar, "Fill", 3);
    Image& img = AddImage(fill, "bar_fill_orange");
    // A horizontal fill shows the part of the picture given by fillAmount, which TimerController
    // sets to the remaining share of timeMax.
    img.fillMethod = Image::Fill::Horizontal;
    img.fillAmount = 1;
    GameObject& clock = Node(s, bar, "Clock", {0, 0.5f}, {-22, 0}, {38, 38});
    AddImage(clock, "timer_clock");
    auto& timer = bar.AddComponent<TimerController>();
    timer.timeProcess = Ref<Image>(&img);
    return bar;
}

GameObject& BoostBar(Scene& s, GameObject& hud, GameObject& camera) {
    GameObject& bar = Node(s, hud, "BoostBar", {1, 1}, {-66, -222}, {112, 48});
    AddImage(bar, "hud_plate");
    bar.AddComponent<Button>();
    GameObject& icon = Node(s, bar, "Icon", {0, 0.5f}, {26, 2}, {46, 46});
    AddImage(icon, "bolt_3x");
    GameObject& label = Node(s, bar, "Label", {1, 0.5f}, {-34, 0}, {60, 40});
    AddText(label, "3X", 28, kYellow);
    GameObject& track = Node(s, bar, "Track", {0.5f, 0}, {0, -4}, {110, 12});  // 2: shown during a boost
    AddImage(track, "bar_bg");
    GameObject& fill = Fill(s, track, "Fill", 2);
    Image& img = AddImage(fill, "bar_fill_cyan");
    img.fillMethod = Image::Fill::Horizontal;
    img.fillAmount = 0;
    // Hidden until a boost runs; the Show and Hide states below switch it through "#2", its
    // position after the icon and the label.
    track.SetActive(false);
    auto& anim = bar.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.State("Idle", 1.0f, true);
    b.State("Bar3XProcessShow", 0.35f)
        .Track("#2", Prop::Active, AnimationCurve::Steps({{0, 1}}))
        .Track("", Prop::ScaleUniform, AnimationCurve({{0, 1, 0, 0}, {0.15f, 1.2f, 0, 0}, {0.35f, 1, 0, 0}}));
    // The track stays active for the whole 0.3 seconds and goes off with the last key. The level
    // scale curve holds the bar at its normal size meanwhile, even if Show was left halfway.
    b.State("Bar3XProcessHide", 0.3f)
        .Track("#2", Prop::Active, AnimationCurve::Steps({{0, 1}, {0.3f, 0}}))
        .Track("", Prop::ScaleUniform, AnimationCurve({{0, 1, 0, 0}, {0.3f, 1, 0, 0}}));
    anim.controller = b.Build();
    auto& boost = bar.AddComponent<XSpeedController>();
    boost.process = Ref<Image>(&img);
    // If the camera has no animator this reference is empty, and XSpeedController then counts down
    // without waiting for the intro.
    boost.myAni = Ref<Animator>(camera.GetComponent<Animator>());
    // The press reaches XSpeedController::CallOperation by name, so this string must match the one
    // compared there.
    bar.GetComponent<Button>()->AddCall(boost, "CallWatchAd");
    return bar;
}

GameObject& CocktailBar(Scene& s, GameObject& hud) {
    GameObject& bar = Node(s, hud, "CocktailBar", {0, 0.5f}, {50, 150}, {84, 130});
    AddImage(Node(s, bar, "Next", {0.5f, 1}, {0, -48}, {64, 86}), "");        // child 0: the next cocktail
    GameObject& track = Node(s, bar, "Track", {0.5f, 0}, {0, 16}, {78, 16});  // child 1
    GameObject& fill = Fill(s, track, "Fill", 2);                             // its child 0: the progress
    Image& img = AddImage(fill, "bar_fill_green");
    img.fillMethod = Image::Fill::Horizontal;
    img.fillAmount = 0;
    // The background goes on the track itself and not on another child, which keeps Fill at
    // position 0.
    AddImage(track, "bar_bg");
    bar.SetActive(false);  // shown by the cocktail rule while a next tier exists
    // Names the slots that are read by position later, so a changed layout shows up while building
    // and not in the middle of play.
    Wiring::Expect(bar, {slots::kCocktailBarNext, slots::kCocktailBarTrack}, "cocktail bar builder");
    Wiring::Expect(track, {slots::kCocktailTrackFill}, "cocktail bar builder");
    return bar;
}

GameObject& Badge(Scene& s, GameObject& hud) {
    GameObject& badge = Node(s, hud, "Badge", {0, 0.5f}, {50, 30}, {84, 84});
    AddImage(Fill(s, badge, "Picture"), "badge_1");  // child 0
    badge.AddComponent<AudioSource>().clip = Clips::Get("new_knife");
    auto& anim = badge.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.TriggerParam("TriPlay");
    b.State("Idle", 1.0f, true);
    // The picture is changed at 0.3 seconds, exactly when the badge is at its smallest, 0.2, so
    // the swap hardly shows. It then bursts to 1.4 and settles at 1.
    b.State("TriPlay", 0.8f)
        .Track("", Prop::ScaleUniform,
               AnimationCurve({{0, 1, 0, 0}, {0.3f, 0.2f, 0, 0}, {0.55f, 1.4f, 0, 0}, {0.8f, 1, 0, 0}}))
        .Event(0.3f, "ChangeMyBadge");
    // A trigger that arrives during the animation restarts it, because the state may also be
    // entered from itself.
    b.AnyTransition("TriPlay").Trigger("TriPlay").ToSelf();
    b.Transition("TriPlay", "Idle").ExitTime(1);
    anim.controller = b.Build();
    badge.AddComponent<ChangeBadge>();
    Wiring::Expect(badge, {slots::kBadgePicture}, "badge builder");
    return badge;
}

// A hint shown once per player (see FirstTimeHint): a dark plate with a line or two on it.
FirstTimeHint& Hint(Scene& s, GameObject& hud, const std::string& name, const std::string& key, const std::string& text,
                    Vec2 anchor, Vec2 position, Vec2 size, int fontSize) {
    GameObject& plate = Node(s, hud, name, anchor, position, size);
    AddImage(plate, "hud_plate", Color(1, 1, 1, 0.92f));
    AddText(Fill(s, plate, "Label", 10), text, fontSize, kYellow);
    // The component sits on the HUD and not on the plate, so switching the plate off does not
    // switch off what has to show it. Each hint adds its own component there.
    auto& hint = hud.AddComponent<FirstTimeHint>();
    hint.prefKey = key;
    hint.shown = Ref<GameObject>(&plate);
    plate.SetActive(false);
    return hint;
}

GameObject& WowPlayer(Scene& s) {
    GameObject& wow = s.CreateObject("PlayWow");
    // The source gets no clip here; the candidates go into the list below.
    wow.AddComponent<AudioSource>();
    auto& w = wow.AddComponent<RandomWowAudio>();
    for (const char* n : {"wow_1", "wow_2", "wow_3"}) w.listAudioWow.push_back(Clips::Get(n));
    return wow;
}

// The coin counter lives in the world, where the flying coins can reach its trigger; it sits
// where the HUD's top right corner is.
GameObject& CoinCounter(Scene& s) {
    GameObject& counter = s.CreateObject("CoinCounter");
    counter.layer = layers::kCoins;
    // Works out to about (1.69, 3.23) in world units: (432 - 270) / 96 and (790 - 480) / 96.
    counter.localPosition = CanvasToWorld({432, 790});
    auto& plate = counter.AddComponent<SpriteRenderer>();
    plate.sprite = Sprites::Get("hud_plate");
    // The plate is 60, the coin 61 and the balance 62, so the number is drawn over the coin and
    // both over the plate.
    plate.sortingOrder = 60;
    counter.localScale = {0.6f, 0.62f, 1};
    GameObject& label = s.CreateObject("Label", &counter);  // child 0: the balance
    auto& canvas = label.AddComponent<Canvas>();
    canvas.mode = Canvas::Mode::World;
    canvas.sortingOrder = 62;
    // Divides out the counter's horizontal scale of 0.6, so one text pixel comes to 0.01 world
    // units.
    canvas.worldUnitsPerPixel = 0.01f / 0.6f;
    label.AddComponent<RectTransform>().sizeDelta = {130, 60};
    label.localPosition = {0.28f, 0, 0};
    // The counter is scaled 0.6 by 0.62; this factor turns the vertical 0.62 back into 0.6, so the
    // digits are not stretched. Change both places together.
    label.localScale = {1, 0.6f / 0.62f, 1};
    Text& t = AddText(label, "0", 38, kYellow, Text::Align::Center);
    (void)t;
    GameObject& icon = s.CreateObject("Icon", &counter);
    icon.localPosition = {-0.78f, 0, 0};
    auto& sr = icon.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get("coin");
    sr.sortingOrder = 61;
    icon.localScale = {0.85f, 0.85f, 1};
    auto& col = counter.AddComponent<BoxCollider2D>();
    // As a trigger it notices the coins without pushing them away.
    col.isTrigger = true;
    col.size = {2.4f, 1.0f};
    auto& anim = counter.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.TriggerParam("CoinCollected");
    b.State("Idle", 1.0f, true);
    // "#1" is the icon, the second child. The curve starts and ends at 0.85, the icon's own scale,
    // so the pulse begins and ends without a jump.
    b.State("Collect", 0.18f)
        .Track("#1", Prop::ScaleUniform,
               AnimationCurve({{0, 0.85f, 0, 0}, {0.07f, 1.15f, 0, 0}, {0.18f, 0.85f, 0, 0}}));
    // Coins that land in quick succession each restart the pulse.
    b.AnyTransition("Collect").Trigger("CoinCollected").ToSelf();
    b.Transition("Collect", "Idle").ExitTime(1);
    anim.controller = b.Build();
    counter.AddComponent<CoinScript>();
    Wiring::Expect(counter, {slots::kCoinCounterLabel}, "coin counter builder");
    return counter;
}

}  // namespace

HudRefs BuildHud(Scene& s, GameObject& canvas, GameManager& gm) {
    HudRefs out;
    GameObject& hud = Fill(s, canvas, "HUD");

    // Made before the level text and the bar, so that it lies behind them.
    GameObject& plate = Node(s, hud, "TopPlate", {0.5f, 1}, {0, -68}, {390, 130});
    AddImage(plate, "hud_plate");
    GameObject& home = IconButton(s, hud, "HomeButton", "icon_home", {0, 1}, {56, -56}, 84);
    home.GetComponent<Button>()->AddCall(gm, "ButHomeClick");
    GameObject& level = Node(s, hud, "LevelText", {0.5f, 1}, {0, -38}, {360, 48});
    gm.LevelText = Ref<Text>(&AddText(level, "LEVEL 1", 38, kYellow));
    gm.LevelSlider = Ref<Slider>(&LevelBar(s, hud));

    // The score sits at the side, clear of the wheel.
    GameObject& score = Node(s, hud, "Score", {0, 1}, {22, -170}, {150, 64}, {0, 0.5f});
    gm.Score = Ref<Text>(&AddText(score, "0", 50, Color::White(), Text::Align::Left));
    // A heavy dark outline: some backgrounds have white just behind the score.
    gm.Score->outlineColor = kNavy;
    gm.Score->outlineWidth = 4;

    gm.lifeControl = Ref<GameObject>(&Lives(s, hud));
    gm.barTimer = Ref<GameObject>(&TimerBar(s, hud));
    // The camera has to be in the scene before the HUD is built, since the result is dereferenced
    // at once.
    GameObject& camera = *s.Find("Main Camera", true);
    out.boostBar = &BoostBar(s, hud, camera);
    // The bar goes both to the GameManager and into the returned refs, for the caller's own
    // wiring.
    gm.barXSpeed = Ref<GameObject>(out.boostBar);
    gm.barCocktail = Ref<GameObject>(&CocktailBar(s, hud));
    gm.myBadge = Ref<GameObject>(&Badge(s, hud));
    gm.playWow = Ref<GameObject>(&WowPlayer(s));

    // What a newcomer is told once: a miss costs a life (on the first attempt), and what the
    // cocktail bar and the badge beside the wheel are (the first time they show in play).
    Hint(s, hud, "MissHint", "HintMiss", "A MISS COSTS A LIFE!", {0.5f, 0}, {0, 370}, {400, 64}, 28);
    FirstTimeHint& cocktailHint =
        Hint(s, hud, "CocktailHint", "HintCocktail", "NEXT COCKTAIL", {0, 0.5f}, {214, 150}, {230, 50}, 22);
    // Ties the hint to the bar, which is built inactive, so that it waits until the bar is shown.
    cocktailHint.when = gm.barCocktail;
    cocktailHint.delay = 4.5f;  // after the miss hint has gone, one at a time
    FirstTimeHint& badgeHint =
        Hint(s, hud, "BadgeHint", "HintBadge", "YOUR BADGE", {0, 0.5f}, {198, 30}, {200, 50}, 22);
    badgeHint.when = gm.myBadge;
    // Twice the cocktail hint's delay, which leaves 4.5 seconds between the two when the bar and
    // the badge appear together.
    badgeHint.delay = 9;

    // Takes no HUD parent, as it lives in world space; only the returned refs carry it out of this
    // function.
    out.coinCounter = &CoinCounter(s);
    // "+" beside the counter: free coins for a video.
    GameObject& more = IconButton(s, hud, "MoreCoins", "icon_video", {1, 1}, {-22, -170}, 40);
    // Has to be added before the next line, which looks it up to connect the button.
    more.AddComponent<OpenTarget>();
    more.GetComponent<Button>()->AddCall(*more.GetComponent<OpenTarget>(), "Open");
    return out;
}

}  // namespace zest::game
