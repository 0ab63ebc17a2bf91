#include "scene/world.h"

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "engine/render/shake.h"
#include "engine/ui/ui.h"
#include "flow/audio_cues.h"
#include "flow/auto_deactive.h"
#include "play/effects.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/layout.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "play/target.h"
#include "scene/content.h"
#include "scene/ui_kit.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

namespace {

// Sorting of the world, back to front.
namespace order {
constexpr int kChute = 4, kWheel = 5, kLayers = 6, kJar = 7, kBase = 8, kFruit = 10, kHalves = 12, kJuice = 13,
              kKnife = 20, kLabel = 30, kBlast = 35, kDrink = 40, kCoin = 45;
}

GameObject& Sprite(Scene& s, GameObject* parent, const std::string& name, const std::string& sprite, int sorting,
                   Vec3 pos = {}, float scale = 1) {
    GameObject& g = s.CreateObject(name, parent);
    g.localPosition = pos;
    g.localScale = {scale, scale, 1};
    auto& sr = g.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get(sprite);
    sr.sortingOrder = sorting;
    return g;
}

// A static solid edge of the chute: a thin box from a to b.
void Guide(Scene& s, GameObject& parent, const std::string& name, Vec2 a, Vec2 b, float thickness = 0.16f) {
    GameObject& g = s.CreateObject(name, &parent);
    g.layer = layers::kGuides;
    Vec2 d = b - a;
    g.localPosition = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    g.localEuler.z = std::atan2(d.y, d.x) * kRadToDeg;
    auto& box = g.AddComponent<BoxCollider2D>();
    box.size = {std::sqrt(d.x * d.x + d.y * d.y), thickness};
}

std::vector<AnimationCurve> SpinCurves() {
    // Speed profiles for curve mode, played back and forth: a swell, a pulse, a slow rise.
    return {
        AnimationCurve({{0, 0.1f, 0, 0}, {1.0f, 1.0f, 0, 0}, {2.0f, 0.2f, 0, 0}}),
        AnimationCurve({{0, 0.6f, 0, 0}, {0.6f, 0.15f, 0, 0}, {1.2f, 0.9f, 0, 0}, {1.8f, 0.3f, 0, 0}}),
        AnimationCurve::EaseInOut(0, 0.05f, 2.5f, 0.8f),
    };
}

std::vector<AnimationCurve> FruitCurves() {
    return {AnimationCurve({{0, 0.05f, 0, 0}, {0.8f, 0.3f, 0, 0}, {1.6f, 0.05f, 0, 0}})};
}

// Children 0..3 of a fruit: the core with its juice burst, the two halves, the score label.
void AddFruitPieces(Scene& s, GameObject& fruit, const content::FruitKind& kind) {
    Color juice = Color::Hex(kind.juice);
    GameObject& core = Sprite(s, &fruit, "Core", "fruit_core", order::kJuice, {}, 0.8f);
    auto& burst = core.AddComponent<ParticleBurst>();
    burst.startColor = juice;
    burst.count = 16;
    burst.speed = 3.2f;
    burst.size = 0.16f;
    burst.sortingOrder = order::kJuice;
    burst.sprite = Sprites::Get("droplet");
    core.SetActive(false);

    struct {
        const char* name;
        const char* tag;
        std::string sprite;
    } halves[] = {{"HalfA", "Cutted", "fruit_" + kind.stem + "_half_r"},
                  {"HalfB", "CuttedExtra", "fruit_" + kind.stem + "_half_l"}};
    for (auto& h : halves) {
        GameObject& half = Sprite(s, &fruit, h.name, h.sprite, order::kHalves);
        half.tag = h.tag;
        auto& body = half.AddComponent<Rigidbody2D>();
        body.mass = 3;
        body.linearDrag = 2;
        body.gravityScale = 1;
        auto& col = half.AddComponent<CircleCollider2D>();
        col.radius = 0.3f;
        col.isTrigger = true;
        half.AddComponent<FruitCutted>();
        // Child 0: the splash shown where the half lands, in the juice colour.
        GameObject& splash = Sprite(s, &half, "Splash", "splash", order::kJuice + 20, {}, 0.7f);
        splash.GetComponent<SpriteRenderer>()->color = Color(juice.r, juice.g, juice.b, 0.9f);
        auto& drops = splash.AddComponent<ParticleBurst>();
        drops.startColor = juice;
        drops.count = 20;
        drops.speed = 2.5f;
        drops.size = 0.14f;
        drops.gravity = -4;
        drops.sortingOrder = order::kJuice + 21;
        drops.sprite = Sprites::Get("droplet");
        splash.AddComponent<TrignometricScale>();
        splash.SetActive(false);
        half.SetActive(false);
        Wiring::Expect(half, {slots::kHalfSplash}, "fruit builder");
    }

    GameObject& label = s.CreateObject("Label", &fruit);
    auto& canvas = label.AddComponent<Canvas>();
    canvas.mode = Canvas::Mode::World;
    canvas.sortingOrder = order::kLabel;
    canvas.overScreen = true;  // a popup near the top reads over the HUD plate, not under it
    label.AddComponent<RectTransform>().sizeDelta = {160, 70};
    label.AddComponent<FloatingLabel>();
    GameObject& text = ui::Fill(s, label, "Text");
    ui::AddText(text, "+1", 46, ui::kYellow);
    label.SetActive(false);
    Wiring::Expect(fruit, {slots::kFruitCore, slots::kFruitHalfA, slots::kFruitHalfB, slots::kFruitLabel},
                   "fruit builder");
    Wiring::Expect(label, {slots::kFruitLabelText}, "fruit builder");
}

// Something pinned on a wheel: a trigger circle on a weightless body, turning on its own motorised
// hinge, with the sound the knife plays when it touches it.
GameObject& Pinned(Scene& s, GameObject& parent, const std::string& name, const std::string& sprite,
                   const std::string& tag, float radius, const std::string& sound) {
    GameObject& g = Sprite(s, &parent, name, sprite, order::kFruit);
    g.tag = tag;
    auto& col = g.AddComponent<CircleCollider2D>();
    col.radius = radius;
    col.isTrigger = true;
    auto& body = g.AddComponent<Rigidbody2D>();
    body.gravityScale = 0;
    body.mass = 0.5f;
    auto& hinge = g.AddComponent<HingeJoint2D>();
    hinge.useMotor = true;
    hinge.SetMotor({0, 2000});
    g.AddComponent<AudioSource>().clip = Clips::Get(sound);
    return g;
}

GameObject& FruitTemplate(Scene& s, GameObject& parent, const content::FruitKind& kind) {
    GameObject& f = Pinned(s, parent, "Fruit_" + kind.stem, "fruit_" + kind.stem, "Fruits", 0.4f, "cut");
    auto& blast = f.AddComponent<FruitBlastScript>();
    blast.xScore = kind.xScore;
    blast.animationCurves = FruitCurves();
    AddFruitPieces(s, f, kind);
    return f;
}

GameObject& BombTemplate(Scene& s, GameObject& parent, const content::BombKind& kind) {
    GameObject& b =
        Pinned(s, parent, kind.tag == "BoomGold" ? "BombGold" : "Bomb", kind.sprite, kind.tag, 0.38f, "bomb");
    b.AddComponent<FruitBlastScript>();
    // Child 0: the fuse spark, gone when the bomb goes off.
    GameObject& spark = Sprite(s, &b, "Spark", "sparkle", order::kFruit + 1, {0.22f, 0.36f, 0}, 0.5f);
    auto& pulse = spark.AddComponent<TrignometricScale>();
    pulse.ScaleLimit = {0.15f, 0.15f, 0};
    pulse.ScaleFrequency = {14, 14, 0};
    return b;
}

GameObject& ExplosionTemplate(Scene& s, GameObject& parent) {
    GameObject& e = s.CreateObject("Explosion", &parent);
    GameObject& blast = Sprite(s, &e, "Blast", "explosion", order::kBlast, {}, 1.0f);
    auto& anim = blast.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.State("Bang", 0.6f)
        .Track("", Prop::ScaleUniform, AnimationCurve({{0, 0.4f, 0, 0}, {0.15f, 1.5f, 0, 0}, {0.6f, 1.8f, 0, 0}}))
        .Track("", Prop::Alpha, AnimationCurve({{0, 1, 0, 0}, {0.25f, 1, 0, 0}, {0.6f, 0, 0, 0}}));
    anim.controller = b.Build();
    auto& burst = e.AddComponent<ParticleBurst>();
    burst.startColor = Color::Hex(0xFF8A1F);
    burst.count = 36;
    burst.speed = 7;
    burst.size = 0.4f;
    burst.lifetime = 0.8f;
    burst.sortingOrder = order::kBlast + 1;
    auto& bang = e.AddComponent<AudioSource>();
    bang.clip = Clips::Get("bomb");
    bang.playOnAwake = true;
    return e;
}

GameObject& WheelTemplate(Scene& s, GameObject& parent, const content::WheelLayout& layout, int n) {
    GameObject& w = s.CreateObject("FruitContainer", &parent);
    auto& sr = w.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get(layout.sprite);
    sr.sortingOrder = order::kWheel;
    w.localScale = {layout.scale, layout.scale, 1};
    auto& body = w.AddComponent<Rigidbody2D>();
    body.gravityScale = 0;
    body.mass = 6;
    body.angularDrag = 0;
    auto& hinge = w.AddComponent<HingeJoint2D>();
    hinge.useMotor = true;
    hinge.SetMotor({0, 200000});
    auto& spin = w.AddComponent<RandomRotation>();
    spin.RotSpeed = {140, -140, 170, -170, 200, -200};
    spin.animationCurves = SpinCurves();
    auto& fg = w.AddComponent<FruitGenerator>();
    w.AddComponent<StorePos>().fg = Ref<FruitGenerator>(&fg);
    int i = 0;
    for (auto& slot : layout.slots) {
        GameObject& g = s.CreateObject("Slot" + std::to_string(i++), &w);
        float a = slot.angle * kDegToRad;
        // Slot positions are in the wheel's (scaled) space.
        g.localPosition = {std::cos(a) * slot.radius / layout.scale, std::sin(a) * slot.radius / layout.scale, 0};
        g.localScale = {1 / layout.scale, 1 / layout.scale, 1};
        auto& rf = g.AddComponent<RandomFruits>();
        rf.haveBoom = slot.haveBoom;
        rf.indexFruits = slot.preset;
    }
    (void)n;
    return w;
}

// A unit's flight, in the tossing container's space (its pin sits at 0, 1.8 in the world).
// Paths 0 and 1 are the arc and its mirror, 2 and 3 the lob and its mirror.
AnimatorController::Builder TossFlight(int path, float length) {
    AnimatorController::Builder b;
    AnimationCurve x, y;
    switch (path) {
        case 0:  // left to right over the top
            x = AnimationCurve::Linear(0, -4.0f, length, 4.0f);
            y = AnimationCurve({{0, -3.0f, 6, 6}, {length / 2, 1.0f, 0, 0}, {length, -3.0f, -6, -6}});
            break;
        case 1:  // right to left
            x = AnimationCurve::Linear(0, 4.0f, length, -4.0f);
            y = AnimationCurve({{0, -2.0f, 5, 5}, {length / 2, 1.4f, 0, 0}, {length, -2.0f, -5, -5}});
            break;
        case 2:  // lobbed up from below left, over and down to the right
            x = AnimationCurve::Linear(0, -1.2f, length, 1.2f);
            y = AnimationCurve({{0, -8.5f, 14, 14}, {length / 2, 1.6f, 0, 0}, {length, -8.5f, -14, -14}});
            break;
        default:  // the lob mirrored: from below right to the left
            x = AnimationCurve::Linear(0, 1.2f, length, -1.2f);
            y = AnimationCurve({{0, -8.5f, 14, 14}, {length / 2, 1.6f, 0, 0}, {length, -8.5f, -14, -14}});
            break;
    }
    b.State("Fly", length).Track("", Prop::PositionX, x).Track("", Prop::PositionY, y).Event(length, "DeactiveMeNow");
    return b;
}

GameObject& TossTemplate(Scene& s, GameObject& parent, const content::TossLayout& layout) {
    GameObject& t = s.CreateObject("FruitContainer", &parent);
    auto& toss = t.AddComponent<TossController>();
    toss.timeStart = layout.timeStart;
    toss.timeCheck = layout.timeCheck;
    float length = 2.4f;
    for (int i = 0; i < layout.units; ++i) {
        GameObject& u = s.CreateObject("Unit" + std::to_string(i), &t);
        u.localPosition = {0, -9, 0};  // waits below the view until its first toss
        u.AddComponent<RandomFruits>().haveBoom = (i % 2 == 1);
        auto& anim = u.AddComponent<Animator>();
        // Units take turns: the layout's own path, then its mirror, so the air fills from both
        // sides (arcs left to right and right to left, lobs from either corner).
        int path = layout.path == 2 ? 2 + i % 2 : (layout.path + i) % 2;
        anim.controller = TossFlight(path, length).Build();
        anim.SetEnabled(false);
        auto& unit = u.AddComponent<TossUnit>();
        unit.spin = (i % 2 == 0 ? 1 : -1) * 260.f;
    }
    return t;
}

GameObject& BuildKnife(Scene& s, GameObject* vignette) {
    GameObject& k = Sprite(s, nullptr, "Knife", content::kKnives[0].sprite, order::kKnife, {0, -2.5f, 0}, 0.8f);
    k.tag = "Knife";
    auto& body = k.AddComponent<Rigidbody2D>();
    body.bodyType = BodyType::Kinematic;
    body.mass = 1;
    body.gravityScale = 1;
    body.freezeRotation = true;
    body.bullet = true;
    auto& col = k.AddComponent<BoxCollider2D>();
    col.size = {0.3f, 1.6f};
    col.isTrigger = true;
    auto& idle = k.AddComponent<AudioSource>();
    idle.loop = true;
    idle.volume = 0.5f;
    k.AddComponent<CheckAudioInCam>().myAudio = Ref<AudioSource>(&idle);
    auto& bob = k.AddComponent<TrignometricMovement>();
    bob.Distance = {0, 0.12f, 0};
    bob.MovementFrequency = {0, 3.2f, 0};

    GameObject& throwAudio = s.CreateObject("ThrowAudio");
    auto& ts = throwAudio.AddComponent<AudioSource>();
    ts.clip = Clips::Get("throw");

    auto& ks = k.AddComponent<KnifeScript>();
    ks.goldBombKeep = content::kGoldBombKeep;
    ks.Circle = Sprites::Get("cut_mark");
    ks.Vignette = Ref<GameObject>(vignette);
    ks.audioThrow = Ref<GameObject>(&throwAudio);
    ks.audioThrowDefault = Clips::Get("throw");
    for (size_t i = 0; i < content::kKnives.size(); ++i) {
        const auto& kind = content::kKnives[i];
        ks.Knifes.push_back(Sprites::Get(kind.sprite));
        if (kind.spins) ks.codeKnifeRotate.push_back(int(i));
        if (!kind.throwClip.empty()) ks.listAudioThrow.emplace_back(int(i), Clips::Get(kind.throwClip));
        if (!kind.idleClip.empty()) ks.listAudioIdle.emplace_back(int(i), Clips::Get(kind.idleClip));
    }
    return k;
}

GameObject& BuildVignette(Scene& s, GameObject& canvas) {
    GameObject& v = ui::Fill(s, canvas, "Vignette");
    // A soft glow over the whole screen, shown only in a bomb's flash: made at half size and
    // drawn stretched, it looks the same and holds a quarter of the memory (0.5 MB, not 2).
    // While it fades, frames draw it from a full-size copy the renderer lets go of soon after.
    ui::AddImage(v, "").sprite = Sprites::Get("vignette", 0.5f);
    GameObject& t = ui::Node(s, v, "Text", {0.5f, 0.5f}, {0, 120}, {520, 140});
    Text& text = ui::AddText(t, "BOOM", 96, Color::Hex(0xFFE8E0));
    text.outlineColor = Color::Hex(0xB0122E);
    text.outlineWidth = 4;
    auto& flash = v.AddComponent<AutoDeactive>();
    flash.timeDeactive = 0.6f;  // long enough to read
    flash.textShow = Ref<Text>(&text);
    v.AddComponent<SoftFlash>().duration = flash.timeDeactive;
    v.SetActive(false);
    return v;
}

// A point of the mixer's layout: an offset from the jar's centre, where the mixer object sits.
Vec3 AtMixer(Vec2 offset) { return {content::kMixerAnchor.x + offset.x, content::kMixerAnchor.y + offset.y, 0}; }
Vec2 AtMixer2(Vec2 offset) { return content::kMixerAnchor + offset; }

// The mixer at the bottom left, the chute that leads every falling half into it, and the drink.
// Everything that must line up with the jar (its walls, the ramp's foot, the drink and the coins
// it pays) hangs off the one anchor, so moving the mixer moves them together.
void BuildMixer(Scene& s, GameObject* coinTarget, WorldRefs& out) {
    GameObject& group = s.CreateObject("MixerGroup");

    GameObject& drink = Sprite(s, &group, "Drink", "cocktail_1", order::kDrink, AtMixer(content::kDrinkSpot), 0.9f);
    auto& drinkAnim = drink.AddComponent<Animator>();
    AnimatorController::Builder db;
    db.State("Show", 1.6f)
        .Track(
            "", Prop::ScaleUniform,
            AnimationCurve(
                {{0, 0.2f, 0, 0}, {0.25f, 1.05f, 0, 0}, {0.4f, 0.9f, 0, 0}, {1.35f, 0.9f, 0, 0}, {1.6f, 0.3f, 0, 0}}))
        .Track("", Prop::Alpha, AnimationCurve({{0, 0, 0, 0}, {0.15f, 1, 0, 0}, {1.35f, 1, 0, 0}, {1.6f, 0, 0, 0}}))
        .Event(0, "PlayAudioCreate")
        .Event(0.45f, "Coins")
        .Event(1.35f, "PlayAudioDone")
        .Event(1.6f, "Deactive");
    drinkAnim.controller = db.Build();
    drink.AddComponent<ReplayOnEnable>().state = "Show";
    drink.AddComponent<AudioSource>();
    auto& drinkCues = drink.AddComponent<PlayListAudio>();
    drinkCues.audioCreate = {Clips::Get("select"), Clips::Get("drink_ready")};
    drinkCues.audioDone = {Clips::Get("whoosh")};
    GameObject& coinSound = s.CreateObject("CoinSound", &drink);
    coinSound.AddComponent<AudioSource>().clip = Clips::Get("coin");
    auto& rds = drink.AddComponent<RandomDrinkSprite>();  // pays its own coinCount

    GameObject& coins = s.CreateObject("Coins");
    GameObject& templates = *s.Find("Templates", true);
    GameObject& coin = Sprite(s, &templates, "Coin", "coin", order::kCoin, AtMixer(content::kDrinkSpot), 0.45f);
    coin.tag = "Coin";
    auto& coinBody = coin.AddComponent<Rigidbody2D>();  // moved by code, dynamic so it reaches triggers
    coinBody.gravityScale = 0;
    coinBody.mass = 0.1f;
    auto& coinCol = coin.AddComponent<CircleCollider2D>();
    coinCol.isTrigger = true;
    coinCol.radius = 0.35f;
    coin.layer = layers::kCoins;
    coin.AddComponent<CoinFly>().target = Ref<GameObject>(coinTarget);
    rds.Coin = Ref<GameObject>(&coin);
    rds.containCoin = Ref<GameObject>(&coins);
    drink.SetActive(false);

    GameObject& mixer = s.CreateObject("Mixer", &group);
    mixer.layer = layers::kGuides;
    mixer.localPosition = AtMixer({0, 0});
    // Child 0: the juice layers, bottom up inside the jar.
    GameObject& layersHolder = s.CreateObject("Layers", &mixer);
    for (int i = 0; i < 14; ++i) {
        GameObject& l = Sprite(s, &layersHolder, "Layer" + std::to_string(i), "mixer_layer", order::kLayers,
                               {0, -0.62f + 0.1f * float(i), 0}, 0.55f);
        l.localScale = {0.54f - 0.004f * float(i), 0.55f, 1};
    }
    Sprite(s, &mixer, "Jar", "mixer_jar", order::kJar, {0, 0, 0}, 0.55f);
    Sprite(s, &mixer, "Base", "mixer_base", order::kBase, {0, -1.05f, 0}, 0.55f);
    auto& trig = mixer.AddComponent<BoxCollider2D>();
    trig.isTrigger = true;
    trig.size = {1.3f, 1.1f};
    trig.offset = {0, -0.15f};
    mixer.AddComponent<AudioSource>().clip = Clips::Get("drink_ready");
    auto& mixAnim = mixer.AddComponent<Animator>();
    AnimatorController::Builder mb;
    mb.TriggerParam("FruitHit");
    mb.State("Idle", 1.0f, true);
    mb.State("Hit", 0.25f)
        .Track("#1", Prop::ScaleX, AnimationCurve({{0, 0.55f, 0, 0}, {0.08f, 0.6f, 0, 0}, {0.25f, 0.55f, 0, 0}}))
        .Track("#1", Prop::ScaleY, AnimationCurve({{0, 0.55f, 0, 0}, {0.08f, 0.51f, 0, 0}, {0.25f, 0.55f, 0, 0}}));
    mb.AnyTransition("Hit").Trigger("FruitHit").ToSelf();
    mb.Transition("Hit", "Idle").ExitTime(1);
    mixAnim.controller = mb.Build();
    mixer.AddComponent<MixerScript>();
    Wiring::Expect(mixer, {slots::kMixerLayers}, "mixer builder");
    Wiring::Expect(drink, {slots::kDrinkCoinSound}, "mixer builder");
    out.mixer = &mixer;
    out.drink = &drink;

    // The chute: walls at the screen edges, a ramp from the right down into the jar's mouth,
    // a short lip on the left, and the jar's own walls.
    GameObject& chute = s.CreateObject("Chute");
    Guide(s, chute, "WallLeft", {-2.95f, -6}, {-2.95f, 6});
    Guide(s, chute, "WallRight", {2.95f, -6}, {2.95f, 6});
    Guide(s, chute, "Ceiling", {-3, 5.4f}, {3, 5.4f});
    // The jar's mouth and walls, from its centre.
    constexpr float kJarHalfWidth = 0.82f, kJarTop = 1.1f, kJarBottom = -0.6f;  // walls
    const Vec2 rampTop{2.95f, 0.0f};
    const Vec2 rampFoot = AtMixer2({0.85f, 1.25f});
    Guide(s, chute, "Ramp", rampTop, rampFoot);
    Guide(s, chute, "LipLeft", {-2.95f, -1.2f}, AtMixer2({-0.8f, 1.15f}));
    Guide(s, chute, "JarLeft", AtMixer2({-kJarHalfWidth, kJarTop}), AtMixer2({-kJarHalfWidth, kJarBottom}));
    Guide(s, chute, "JarRight", AtMixer2({kJarHalfWidth, kJarTop}), AtMixer2({kJarHalfWidth, kJarBottom}));
    Guide(s, chute, "JarFloor", AtMixer2({-0.9f, kJarBottom}), AtMixer2({0.9f, kJarBottom}));
    const Vec2 ramp = rampFoot - rampTop;
    const Vec2 rampMiddle{(rampTop.x + rampFoot.x) / 2,
                          (rampTop.y + rampFoot.y) / 2 - 0.075f};  // a little under the edge
    GameObject& rampLook =
        Sprite(s, &chute, "RampLook", "funnel", order::kChute, {rampMiddle.x, rampMiddle.y, 0}, 1.0f);
    rampLook.localEuler.z = std::atan2(ramp.y, ramp.x) * kRadToDeg + 180;
    rampLook.localScale = {1.15f, 0.55f, 1};
    rampLook.GetComponent<SpriteRenderer>()->color = Color(1, 1, 1, 0.75f);
}

}  // namespace

void SetUpPhysics(Scene& s) {
    auto& physics = s.System<PhysicsSystem>();
    using namespace layers;
    physics.IgnoreLayerCollision(kFalling, kDefault);
    physics.IgnoreLayerCollision(kFalling, kFalling);
    physics.IgnoreLayerCollision(kGuides, kDefault);
    physics.IgnoreLayerCollision(kGuides, kGuides);
    for (int other = 0; other < kPhysicsLayerCount; ++other)
        if (other != kCoins) physics.IgnoreLayerCollision(kCoins, other);
}

void AddCameraPlayPieces(GameObject& cam) {
    // The top edge: a knife that reaches it has left the view.
    auto& edge = cam.AddComponent<BoxCollider2D>();
    edge.isTrigger = true;
    edge.size = {14, 1.2f};
    edge.offset = {0, 5.9f};
    cam.AddComponent<CameraShaker>();
    auto& anim = cam.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.Int("Playable", 0);
    b.State("ManiMenuIntro", 1.0f, true);
    b.State("ManiPlay", 1.0f, true);
    b.Default("ManiMenuIntro");
    b.AnyTransition("ManiPlay").IntEquals("Playable", 1);
    b.AnyTransition("ManiMenuIntro").IntEquals("Playable", 0);
    anim.controller = b.Build();
}

WorldRefs BuildWorld(Scene& s, GameManager& gm, GameObject& canvas, GameObject* coinTarget) {
    WorldRefs out;
    SetUpPhysics(s);

    // Templates live under an inactive root; clones are made active where they are used.
    GameObject& templates = s.CreateObject("Templates");
    templates.SetActive(false);

    for (size_t i = 0; i < content::kFruits.size(); ++i) {
        const auto& kind = content::kFruits[i];
        GameObject& f = FruitTemplate(s, templates, kind);
        gm.listFriuts.emplace_back(&f);
        if (kind.unlockLevel > 1) gm.listIndexFruits.emplace_back(int(i), kind.unlockLevel, nullptr);
    }
    for (size_t i = 0; i < content::kBombs.size(); ++i) {
        const auto& kind = content::kBombs[i];
        GameObject& b = BombTemplate(s, templates, kind);
        gm.listBooms.emplace_back(&b);
        if (kind.unlockLevel > 1) gm.listIndexBooms.emplace_back(int(i), kind.unlockLevel, nullptr);
    }
    gm.effectExlosion = Ref<GameObject>(&ExplosionTemplate(s, templates));

    for (auto& tier : content::kCocktails) {
        std::vector<SpriteRef> sprites;
        for (auto& n : tier.sprites) sprites.push_back(Sprites::Get(n));
        gm.listLevelCocktail.emplace_back(tier.level, std::move(sprites));
    }
    for (auto& tier : content::kBadges) gm.listLevelBadge.emplace_back(tier.level, Sprites::Get(tier.sprite));

    // The stored containers, laid out in a row by the storage's layout step.
    GameObject& rotate = s.CreateObject("StorageRotate", &templates);
    auto layouts = content::WheelLayouts();
    for (size_t i = 0; i < layouts.size(); ++i)
        gm.FruitStorageRotate.emplace_back(&WheelTemplate(s, rotate, layouts[i], int(i)));
    rotate.AddComponent<ExecuteInEdit>().Layout();
    GameObject& toss = s.CreateObject("StorageToss", &templates);
    for (auto& t : content::kTossLayouts) gm.FruitStorageToss.emplace_back(&TossTemplate(s, toss, t));
    toss.AddComponent<ExecuteInEdit>().Layout();

    out.vignette = &BuildVignette(s, canvas);
    out.knife = &BuildKnife(s, out.vignette);
    BuildMixer(s, coinTarget, out);
    return out;
}

}  // namespace zest::game
