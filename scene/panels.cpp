/*
 * Builds the pop-up panels of the canvas under one host object and hands them to the game manager,
 * through which the rest of the game reaches them. Panel lays out the dimmed background, card,
 * ribbon and message, and the builders after it add rows, pictures and buttons on top. Buttons are
 * tied to their actions by method name, through a ButtonManager added to each. Child order matters
 * throughout, because children are fetched by number both here and through the slots. Each panel
 * is left inactive, so building them shows nothing.
 */
#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "flow/button_manager.h"
#include "flow/level_report.h"
#include "flow/open_target.h"
#include "play/game_manager.h"
#include "scene/builders.h"
#include "scene/content.h"
#include "scene/ui_kit.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

using namespace ui;

// Fixes the child order the other builders rely on: the card is child 0 of the panel, and on the
// card the ribbon is child 0 and the message child 1. Whatever a caller adds to the card starts at
// child 2, and whatever it adds to the panel starts at child 1.
GameObject& Panel(Scene& s, GameObject& host, const std::string& name, const std::string& title,
                  const std::string& message, float cardHeight) {
    GameObject& panel = Fill(s, host, name);
    // The dim fills the whole host and is a raycast target, so a press beside the card lands on it
    // and not on the screen behind.
    AddImage(panel, "dim", Color(0, 0, 0, 0.62f)).raycastTarget = true;
    GameObject& card = Node(s, panel, "Card", {0.5f, 0.5f}, {0, 10}, {440, cardHeight});
    AddImage(card, "panel");
    GameObject& ribbon = Node(s, card, "Ribbon", {0.5f, 1}, {0, 0}, {400, 96});
    AddImage(ribbon, "panel_header");
    AddText(Fill(s, ribbon, "Title", 10), title, 38);
    GameObject& msg = Node(s, card, "Message", {0.5f, 1}, {0, -132}, {380, 80});
    AddText(msg, message, 24, kNavy).outlineWidth = 0;
    panel.SetActive(false);
    return panel;
}

namespace {

// The button must already have its Button component, since it is used without a null check. The
// action is a string, so the compiler does not catch a misspelt or renamed ButtonManager method.
// The optional object is passed along with the call.
ButtonManager& Handler(GameObject& button, const std::string& op, GameObject* arg = nullptr) {
    auto& bm = button.AddComponent<ButtonManager>();
    button.GetComponent<Button>()->AddCall(bm, op, arg);
    return bm;
}

GameObject& Picture(Scene& s, GameObject& parent, const std::string& name, const std::string& sprite, Vec2 pos,
                    Vec2 size) {
    GameObject& g = Node(s, parent, name, {0.5f, 0.5f}, pos, size);
    AddImage(g, sprite).preserveAspect = true;
    return g;
}

GameObject& LevelComplete(Scene& s, GameObject& host) {
    GameObject& panel = Panel(s, host, "LevelComplete", "LEVEL COMPLETE", "Fresh! The next level has\nnew surprises.");
    // What the level earned, one line each, counted up as the panel opens.
    GameObject& card = *panel.GetChild(0);
    // Child 1 is the message made by Panel; it moves up from -132 to -118 to leave room for the
    // three rows below.
    card.GetChild(1)->GetComponent<RectTransform>()->anchoredPosition.y = -118;
    auto& report = card.AddComponent<LevelReport>();
    struct Line {
        const char* name;
        const char* label;
        const char* icon;
    } lines[] = {
        {"ScoreLine", "SCORE", "icon_star"}, {"DrinksLine", "DRINKS", "cocktail_1"}, {"CoinsLine", "COINS", "coin"}};
    float y = -190;
    // Each row is 56 high and the step is 62, which leaves a gap of 6: the rows sit at -190, -252
    // and -314.
    for (size_t i = 0; i < std::size(lines); ++i, y -= 62) {
        GameObject& row = Node(s, card, lines[i].name, {0.5f, 1}, {0, y}, {330, 56});
        AddImage(row, "hud_plate", Color(1, 1, 1, 0.9f));
        GameObject& icon = Node(s, row, "Icon", {0, 0.5f}, {34, 0}, {40, 40});
        AddImage(icon, lines[i].icon).preserveAspect = true;
        AddText(Node(s, row, "Label", {0, 0.5f}, {64, 0}, {130, 44}, {0, 0.5f}), lines[i].label, 26, kCream,
                Text::Align::Left);
        AddText(Node(s, row, "Value", {1, 0.5f}, {-22, 0}, {120, 44}, {1, 0.5f}), "0", 30, kYellow, Text::Align::Right);
        // The row's place in the report follows the order of the table above: 0 score, 1 drinks, 2
        // coins. Reordering the table also changes which row the report finds under each number.
        report.rows[i] = Ref<GameObject>(&row);
    }
    GameObject& next = PillButton(s, panel, "NextButton", "button_green", "NEXT LEVEL", {0.5f, 0.5f}, {0, -170});
    Handler(next, "NextLevel");
    return panel;
}

// Child 1 the video continue, child 4 the coin continue (its child 0 shows the price): the order
// of the children below is what the game-over rule reads (slots.h).
GameObject& GameOver(Scene& s, GameObject& host) {
    GameObject& panel = Panel(s, host, "GameOver", "GAME OVER", "So close! Keep going?", 560);
    // Why the attempt failed, above the offer (set when the panel opens); the message moves under it.
    GameObject& card = *panel.GetChild(0);
    auto* message = card.GetChild(1)->GetComponent<RectTransform>();
    // The message drops from -132 to -168 and shrinks from 80 to 44 high, which frees the place at
    // -112 for the reason line.
    message->anchoredPosition.y = -168;
    message->sizeDelta.y = 44;
    AddText(Node(s, card, "Reason", {0.5f, 1}, {0, -112}, {380, 50}), "OUT OF LIVES!", 36, kPink).outlineWidth = 0;
    GameObject& video =
        PillButton(s, panel, "VideoContinue", "button_blue", "CONTINUE", {0.5f, 0.5f}, {0, 40}, {330, 96});
    GameObject& videoIcon = Node(s, video, "Icon", {0, 0.5f}, {50, 4}, {54, 54});
    AddImage(videoIcon, "icon_video");
    // Child 0 is the button's label. The icon is centred at 50 and 54 wide, so it ends at 77, and
    // the inset of 82 keeps the text clear of it.
    video.GetChild(0)->GetComponent<RectTransform>()->Stretch(82, 8, 16, 8);
    Handler(video, "WatchVideo");

    GameObject& hint = Node(s, panel, "Hint", {0.5f, 0.5f}, {0, -30}, {300, 36});
    AddText(hint, "or", 24, kNavy).outlineWidth = 0;

    // Made before the coin button although it is drawn below it: with the card 0, the video button
    // 1 and the hint 2, this must be child 3 for the coin button to be child 4.
    GameObject& giveUp = Node(s, panel, "NoThanks", {0.5f, 0.5f}, {0, -196}, {240, 56});
    AddText(giveUp, "NO THANKS", 26, kPink);
    giveUp.AddComponent<Button>();
    Handler(giveUp, "NoThanks");

    // The sound hangs on the host, not on the panel, where it would take a child number and push
    // the coin button out of its slot.
    GameObject& spend = s.CreateObject("CoinSpendSound", &host);
    spend.AddComponent<AudioSource>().clip = Clips::Get("buy");
    GameObject& coins =
        PillButton(s, panel, "CoinContinue", "button_green", "10 COINS?", {0.5f, 0.5f}, {0, -100}, {330, 96});
    GameObject& coinIcon = Node(s, coins, "Icon", {0, 0.5f}, {50, 4}, {54, 54});
    AddImage(coinIcon, "coin");
    coins.GetChild(0)->GetComponent<RectTransform>()->Stretch(82, 8, 16, 8);
    Handler(coins, "ContinueBuyCoin", &spend);
    Wiring::Expect(panel, {slots::kPanelCard, slots::kGameOverVideo, slots::kGameOverCoins}, "game-over panel builder");
    Wiring::Expect(coins, {slots::kButtonLabel}, "game-over panel builder");
    Wiring::Expect(card, {slots::kGameOverReason}, "game-over panel builder");
    return panel;
}

// The exit and quit panels: their buttons sit on the card, one level deeper.
GameObject& Confirm(Scene& s, GameObject& host, const std::string& name, const std::string& title,
                    const std::string& message, const std::string& yes, const std::string& yesOp, const std::string& no,
                    const std::string& noOp) {
    // The buttons are placed from the card's bottom edge. At -100 and 100 with a width of 180 they
    // leave 20 between them and 30 to each side of the 440 wide card.
    GameObject& panel = Panel(s, host, name, title, message, 420);
    GameObject& card = *panel.GetChild(0);
    GameObject& y = PillButton(s, card, "Yes", "button_pink", yes, {0.5f, 0}, {-100, 80}, {180, 80});
    Handler(y, yesOp);
    GameObject& n = PillButton(s, card, "No", "button_green", no, {0.5f, 0}, {100, 80}, {180, 80});
    Handler(n, noOp);
    return panel;
}

// The button goes on the panel, beside the card, so the card's child numbers stay as they are.
GameObject& OkButton(Scene& s, GameObject& panel, const std::string& label = "GREAT!") {
    GameObject& ok = PillButton(s, panel, "OkButton", "button_green", label, {0.5f, 0.5f}, {0, -170});
    Handler(ok, "Continue");
    return ok;
}

}  // namespace

// Needs the manager's fruit and bomb lists filled beforehand, as a box is made per entry found
// now, and the HUD built, or its "+" button is not connected.
void BuildPanels(Scene& s, GameObject& canvas, GameManager& gm) {
    // The host carries the click sound the panels' buttons play.
    GameObject& host = Fill(s, canvas, "Panels");
    host.AddComponent<AudioSource>().clip = Clips::Get("click");

    gm.LevComp = Ref<GameObject>(&LevelComplete(s, host));
    gm.GameOver = Ref<GameObject>(&GameOver(s, host));
    // Both names refer to the same panel, so a change to one shows in the other.
    gm.boxFailed = gm.GameOver;
    gm.ExitMen =
        Ref<GameObject>(&Confirm(s, host, "ExitMenu", "LEAVE LEVEL?", "This try ends and the\nlevel starts again.",
                                 "LEAVE", "ExitYes", "STAY", "ExitNo"));
    gm.QuitGame = Ref<GameObject>(&Confirm(s, host, "QuitMenu", "QUIT GAME?", "Your progress is saved.", "QUIT",
                                           "QuitGame", "STAY", "CloseSettings"));

    // The video-for-coins box, opened by the "+" beside the coin counter and by the coin box.
    GameObject& video = Panel(s, host, "VideoCoins", "FREE COINS", "Watch a short video\nand get 200 coins.");
    Picture(s, *video.GetChild(0), "Coins", "coin_stack", {0, -10}, {140, 140});
    GameObject& watch = PillButton(s, video, "Watch", "button_blue", "WATCH", {0.5f, 0.5f}, {0, -150});
    Handler(watch, "WatchVideoGetCoin");
    GameObject& closeVideo = IconButton(s, *video.GetChild(0), "Close", "icon_close", {1, 1}, {-20, -20}, 64);
    Handler(closeVideo, "CloseSettings");
    gm.boxShowVideo = Ref<GameObject>(&video);
    // Without the HUD button the hookup is skipped silently. If the button is there, it must
    // already carry an OpenTarget.
    if (GameObject* more = s.FindPath("Canvas/HUD/MoreCoins"))
        more->GetComponent<OpenTarget>()->target = gm.boxShowVideo;

    // The coin box: not enough coins.
    GameObject& coinBox = Panel(s, host, "CoinBox", "NEED COINS", "Make more drinks, or\ngrab free coins.");
    Picture(s, *coinBox.GetChild(0), "Coin", "coin", {0, 8}, {100, 100});
    GameObject& free = PillButton(s, coinBox, "FreeCoins", "button_blue", "FREE COINS", {0.5f, 0.5f}, {0, -90});
    // Takes the reference as it is now, so the video box has to be built and stored before the
    // coin box.
    free.AddComponent<OpenTarget>().target = gm.boxShowVideo;
    free.GetComponent<Button>()->AddCall(*free.GetComponent<OpenTarget>(), "Open");
    Handler(free, "CloseMe");  // and the coin box gives way to it
    GameObject& later = PillButton(s, coinBox, "Later", "button_pink", "LATER", {0.5f, 0.5f}, {0, -175}, {200, 70});
    Handler(later, "Continue");
    gm.boxShopCoin = Ref<GameObject>(&coinBox);

    // The new-cocktail box: child 0's child 0 shows the new cocktail.
    GameObject& cocktail = Fill(s, host, "NewCocktail");
    AddImage(cocktail, "dim", Color(0, 0, 0, 0.62f)).raycastTarget = true;
    GameObject& card = Node(s, cocktail, "Card", {0.5f, 0.5f}, {0, 10}, {440, 520});
    // Must stay the first child added to the card. The card's own image, added after it, is a
    // component and takes no child number.
    Picture(s, card, "Picture", "cocktail_1", {0, -10}, {130, 175});
    AddImage(card, "panel");
    GameObject& ribbon = Node(s, card, "Ribbon", {0.5f, 1}, {0, 0}, {400, 96});
    AddImage(ribbon, "panel_header");
    AddText(Fill(s, ribbon, "Title", 10), "NEW COCKTAIL!", 38);
    AddText(Node(s, card, "Message", {0.5f, 1}, {0, -120}, {380, 60}), "A new drink joins\nthe menu.", 26, kNavy)
        .outlineWidth = 0;
    OkButton(s, cocktail);
    cocktail.SetActive(false);
    Wiring::Expect(cocktail, {slots::kPanelCard}, "new-cocktail box builder");
    Wiring::Expect(card, {slots::kCocktailBoxPicture}, "new-cocktail box builder");
    gm.boxCocktail = Ref<GameObject>(&cocktail);

    // An announcement box for every fruit and bomb that unlocks on the way.
    auto announce = [&](IndexLevelFruits& entry, const std::string& sprite, const std::string& title,
                        const std::string& message) {
        GameObject& box = Panel(s, host, "New_" + sprite, title, message);
        Picture(s, *box.GetChild(0), "Picture", sprite, {0, -10}, {150, 150});
        OkButton(s, box);
        entry.boxShow = Ref<GameObject>(&box);
    };
    // The entry is taken by reference, since announce stores the box in it; a copy would lose the
    // box. Its index must be valid for the content table. A fruit with xScore 3 is titled as rare
    // and reads "Worth 3x points.", while one with xScore 1 gets the plain text.
    for (auto& e : gm.listIndexFruits) {
        const auto& kind = content::kFruits[size_t(e.index)];
        bool rare = kind.xScore > 1;
        announce(e, "fruit_" + kind.stem, rare ? "RARE FRUIT!" : "NEW FRUIT!",
                 rare ? "Worth " + std::to_string(kind.xScore) + "x points.\nDon't miss it!"
                      : "Fresh on the wheels\nfrom now on.");
    }
    for (auto& e : gm.listIndexBooms) {
        const auto& kind = content::kBombs[size_t(e.index)];
        announce(e, kind.sprite, "WATCH OUT!", "The gold bomb also drains\nyour level bar.");
    }

    GameObject& newWeapon = s.CreateObject("NewWeaponSound", &host);
    newWeapon.AddComponent<AudioSource>().clip = Clips::Get("new_knife");
    gm.audioNewWeapon = Ref<GameObject>(&newWeapon);
}

}  // namespace zest::game
