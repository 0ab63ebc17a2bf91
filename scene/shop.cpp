#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "flow/button_manager.h"
#include "play/coins.h"
#include "play/effects.h"
#include "play/game_manager.h"
#include "play/motion.h"
#include "scene/builders.h"
#include "scene/content.h"
#include "scene/ui_kit.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

using namespace ui;

namespace {

// One knife cell, named with its knife number: child 0 the picture, child 1 the price tag.
GameObject& Cell(Scene& s, GameObject& grid, int number, Vec2 pos) {
    const auto& kind = content::kKnives[size_t(number)];
    GameObject& cell = Node(s, grid, std::to_string(number), {0, 1}, pos, {108, 148});
    AddImage(cell, "panel");
    cell.AddComponent<Button>();
    cell.AddComponent<AudioSource>().clip = Clips::Get("select");
    cell.AddComponent<KnifeSel>();  // refreshes first: it stores knife 0 as owned before the price tag is decided
    auto& bm = cell.AddComponent<ButtonManager>();
    bm.isKnife = true;
    bm.cost = kind.cost;
    cell.GetComponent<Button>()->AddCall(bm, "KnifeSelect");
    auto& outline = cell.AddComponent<Outline>();
    outline.width = 5;
    outline.SetEnabled(false);

    // A spinning knife stands at every angle: it gets a size whose turn stays on the cell.
    Vec2 pictureSize = kind.spins ? Vec2{24, 84} : Vec2{28, 94};
    GameObject& picture = Node(s, cell, "Picture", {0.5f, 0.5f}, {0, 16}, pictureSize);
    AddImage(picture, kind.sprite).preserveAspect = true;
    picture.AddComponent<AudioSource>().clip = Clips::Get("no_coins");
    if (kind.spins) picture.AddComponent<RotateWeapon>();

    GameObject& price = Node(s, cell, "Price", {0.5f, 0}, {0, 27}, {96, 30});
    Text& t = AddText(price, std::to_string(kind.cost), 24, kYellow);
    t.outlineWidth = 2;
    Wiring::Expect(cell, {slots::kKnifeCellPicture, slots::kKnifeCellPrice}, "knife cell builder");
    return cell;
}

}  // namespace

ShopRefs BuildShop(Scene& s, GameObject& menu, GameManager& gm) {
    ShopRefs out;
    // Opened by KnifeCustomize; closed by its back button through the "KnifeMenuBack" animation,
    // whose end hides it.
    out.menu = &menu;
    AddImage(Fill(s, menu, "Dim"), "dim", Color(0.06f, 0.04f, 0.14f, 0.9f)).raycastTarget = true;  // 0
    GameObject& title = Node(s, menu, "Title", {0.5f, 1}, {0, -52}, {420, 70});                    // 1
    AddText(title, "KNIFE SHOP", 48, kYellow);
    GameObject& preview = Node(s, menu, "Preview", {0.5f, 1}, {0, -240}, {60, 190});  // 2: the preview
    AddImage(preview, content::kKnives[0].sprite).preserveAspect = true;

    // The panel's children are drawn in order: the knife grid under the message and the coin
    // effect. The message sits above the panel, under the title, where the coin box that a
    // too-dear knife opens leaves it in sight.
    GameObject& panel = Node(s, menu, "Panel", {0.5f, 0}, {0, 315}, {500, 600});        // 3
    AddImage(Fill(s, panel, "Card"), "panel");                                          // 0
    GameObject& scroll = Node(s, panel, "Scroll", {0.5f, 0.5f}, {0, -24}, {480, 490});  // 1
    GameObject& message = Node(s, panel, "Message", {0.5f, 1}, {0, 240}, {460, 44});    // 2: the message
    AddText(message, "CHOOSE YOUR KNIFE", 30, kPink);
    GameObject& effect = Node(s, panel, "ReductCoin", {0.5f, 0.5f}, {0, 0}, {160, 60});  // 3: the effect
    GameObject& effectInner = Fill(s, effect, "Inner");
    AddText(Fill(s, effectInner, "Text"), "-0", 40, kYellow);
    auto& effectAnim = effect.AddComponent<Animator>();
    AnimatorController::Builder eb;
    eb.State("Idle", 1.0f, true);
    eb.State("ReductCoinPlay", 1.0f)
        .Track("#0", Prop::PositionY, AnimationCurve::EaseInOut(0, 0, 1.0f, 90))
        .Track("#0/#0", Prop::Alpha, AnimationCurve({{0, 1, 0, 0}, {0.6f, 1, 0, 0}, {1.0f, 0, 0, 0}}))
        .Track("", Prop::Active, AnimationCurve::Steps({{0, 1}, {1.0f, 0}}));
    effectAnim.controller = eb.Build();
    effect.SetActive(false);
    GameObject& hint = Node(s, panel, "Hint", {0.5f, 1}, {0, -48}, {460, 40});  // 4
    AddText(hint, "Tap a knife to choose or buy it", 22, kNavy).outlineWidth = 0;
    GameObject& grid = Fill(s, scroll, "Grid");
    grid.AddComponent<AudioSource>().clip = Clips::Get("buy");
    out.grid = &grid;
    for (int i = 0; i < int(content::kKnives.size()); ++i) {
        int col = i % 4, row = i / 4;
        Cell(s, grid, i, {69.f + 114.f * float(col), -80.f - 154.f * float(row)});
    }

    Wiring::Expect(menu, {slots::kShopPreview}, "shop builder");
    Wiring::Expect(panel, {slots::kShopMessage, slots::kShopCoinEffect}, "shop builder");
    Wiring::Expect(effect, {slots::kCoinEffectInner}, "shop builder");
    Wiring::Expect(effectInner, {slots::kCoinEffectText}, "shop builder");

    GameObject& back = IconButton(s, menu, "BackBTN", "icon_back", {0, 1}, {56, -60}, 84);  // 4
    back.AddComponent<AudioSource>().clip = Clips::Get("click");
    auto& backBm = back.AddComponent<ButtonManager>();
    back.GetComponent<Button>()->AddCall(backBm, "KnifeCustomizeBack");

    auto& anim = menu.AddComponent<Animator>();
    AnimatorController::Builder b;
    b.TriggerParam("KnifeMenuBack");
    b.State("Open", 0.25f).Track("#3", Prop::ScaleUniform, AnimationCurve({{0, 0.85f, 0, 0}, {0.25f, 1, 0, 0}}));
    b.State("Close", 0.22f)
        .Track("#3", Prop::ScaleUniform, AnimationCurve({{0, 1, 0, 0}, {0.22f, 0.8f, 0, 0}}))
        .Track("#3", Prop::Alpha, AnimationCurve({{0, 1, 0, 0}, {0.22f, 0.2f, 0, 0}}))
        .Event(0.22f, "Deact");
    b.AnyTransition("Close").Trigger("KnifeMenuBack");
    anim.controller = b.Build();
    menu.AddComponent<KnifeSelDeactive>();
    menu.AddComponent<ReplayOnEnable>().state = "Open";
    menu.SetActive(false);

    // The buy-knife box that a coin pickup opens: child 2's child 0 shows the offered knife.
    GameObject& host = *s.FindPath("Canvas/Panels");
    GameObject& box = Panel(s, host, "BuyKnife", "NEW KNIFE!", "You have enough coins\nfor this one.");  // 0 dim+card
    AddText(Node(s, box, "Subtitle", {0.5f, 0.5f}, {0, 120}, {400, 40}), "", 20);                        // 1
    GameObject& holder = Node(s, box, "PictureHolder", {0.5f, 0.5f}, {0, -10}, {120, 200});              // 2
    GameObject& shown = Node(s, holder, "Picture", {0.5f, 0.5f}, {0, 0}, {50, 180});
    AddImage(shown, content::kKnives[1].sprite).preserveAspect = true;
    GameObject& buy = PillButton(s, box, "BuyButton", "button_green", "BUY IT", {0.5f, 0.5f}, {0, -170});  // 3
    auto& buyBm = buy.AddComponent<ButtonManager>();
    buy.GetComponent<Button>()->AddCall(buyBm, "BuyKnife");
    GameObject& later = IconButton(s, *box.GetChild(0), "Close", "icon_close", {1, 1}, {-20, -20}, 64);
    auto& laterBm = later.AddComponent<ButtonManager>();
    later.GetComponent<Button>()->AddCall(laterBm, "CloseSettings");
    Wiring::Expect(box, {slots::kBuyBoxHolder}, "buy-knife box builder");
    Wiring::Expect(holder, {slots::kBuyBoxPicture}, "buy-knife box builder");
    out.buyBox = &box;

    // The counter's offer reads the grid; its pick-up sound is a template.
    GameObject& templates = *s.Find("Templates", true);
    GameObject& pickup = s.CreateObject("CoinPickupSound", &templates);
    auto& ps = pickup.AddComponent<AudioSource>();
    ps.clip = Clips::Get("coin");
    ps.playOnAwake = true;
    if (auto* counter = s.FindObjectOfType<CoinScript>(true)) {
        counter->CoinSound = Ref<GameObject>(&pickup);
        counter->containKnife = Ref<GameObject>(&grid);
        counter->boxBuyKnife = Ref<GameObject>(&box);
        counter->checkBuyKnife = true;
    }

    (void)gm;
    return out;
}

}  // namespace zest::game
