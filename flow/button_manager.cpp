/*
 * Carries out what the game's buttons ask for: ending or continuing a level, buying and choosing
 * knives, opening and closing menus. A button's operation name reaches CallOperation, which calls
 * the matching method. The methods find their panels by climbing from the button's own object or
 * through Wiring lookups, and mostly skip a step whose object is not found. Coins, owned knives
 * and the chosen knife live in EncryptedPlayerPrefs, and each purchase checks the balance before
 * writing. KnifeSel::Check redraws one shop cell from those stored values, so KnifeSelect stores
 * first and refreshes the cells afterwards.
 */
#include "flow/button_manager.h"

#include <charconv>

#include "ads/qor_ads_controller.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "online/mine_rank_controller.h"
#include "play/coins.h"
#include "play/game_manager.h"
#include "play/knife.h"
#include "play/mixer.h"
#include "play/motion.h"
#include "play/pressure.h"
#include "services/analytics_events.h"
#include "services/qor_gplay_games.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

namespace {

// Stops before playing, so a sound that is still running starts over. A null object or one without
// an audio source is skipped, which lets callers pass a lookup's result unchecked.
void PlaySound(GameObject* g) {
    if (g)
        if (auto* src = g->GetComponent<AudioSource>()) {
            src->Stop();
            src->Play();
        }
}

// Gives null when the hierarchy ends before the climb does; with levels 0 the result is g itself.
GameObject* Up(GameObject* g, int levels) {
    for (int i = 0; g && i < levels; ++i) g = g->parent();
    return g;
}

TimerController* Timer(GameManager& gm, std::string_view rule) {
    return Wiring::Get<TimerController>(Wiring::Ref(gm.barTimer, rule, "barTimer"), rule, "TimerController");
}

// Callers store the new balance before calling this.
void RefreshCoins(Scene& s, std::string_view rule) {
    if (auto* counter = Wiring::Find<CoinScript>(s, rule, "CoinScript")) counter->cointest();
}

// Opens the coin box (not enough coins).
void OpenCoinBox(Scene& s, std::string_view rule) {
    if (auto* gm = Wiring::Find<GameManager>(s, rule, "GameManager"))
        if (GameObject* box = Wiring::Ref(gm->boxShopCoin, rule, "boxShopCoin")) box->SetActive(true);
}

// The whole name must be a decimal number that fits an int: "12" gives 12, while "12b" and an
// empty name give -1. A name like "-3" comes through as -3, so the buying code tests for below
// zero and not for -1 alone.
int KnifeNumber(const std::string& name) {
    int n = -1;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    return ec == std::errc() && p == name.data() + name.size() ? n : -1;
}

Text* TextOf(GameObject* g) { return g ? g->GetComponent<Text>() : nullptr; }
Image* ImageOf(GameObject* g) { return g ? g->GetComponent<Image>() : nullptr; }

}  // namespace

void ButtonManager::PlayClick(int levelsUp) const { PlaySound(Up(&gameObject(), levelsUp)); }

// ---------------------------------------------------------------- level end and continues

void ButtonManager::NextLevel() {
    using Step = Modules::AttemptEnd;
    constexpr std::string_view rule = "next level";
    Scene& s = scene();
    Step::HideDrink();
    PlayClick(2);
    PlaySound(Wiring::Tagged(s, "MainCamera", rule));
    if (GameObject* panel = Panel()) panel->SetActive(false);
    Step::ClearContainer();
    // This step up sets a passed level apart from NoThanks, which only reads LevCount.
    EncryptedPlayerPrefs::SetInt("LevCount", EncryptedPlayerPrefs::GetInt("LevCount") + 1);
    Step::CameraToReady();
    Step::EmptyLevelBar();
    Step::RestoreLives();
    Step::RestartTimer();
    if (auto* gm = Wiring::Find<GameManager>(s, rule, "GameManager")) {
        if (auto* rank = Wiring::Get<MineRankController>(Wiring::Ref(gm->mineRankBar, rule, "mineRankBar"), rule,
                                                         "MineRankController"))
            rank->CallReload();
        Modules::countTimeChangeBG += 1;
        // With timeChangeBG at 3 and the counter at 0, two calls leave it at 1 and 2; the third
        // reaches 3, sets it back to 0 and changes the background. Levels ended without a
        // GameManager are not counted.
        if (Modules::countTimeChangeBG >= Modules::timeChangeBG) {
            Modules::countTimeChangeBG = 0;
            gm->RandomBackground();
        }
    }
    // Coin continues are counted per level; ContinueBuyCoin raises this.
    Modules::countTimeRebornCoin = 0;
    Modules::UpdateListCocktailNow();
    Modules::CheckNewBadge();
    Modules::CheckShowNewFruits();
    Modules::CheckShowXSpeed();
}

void ButtonManager::NoThanks() {
    using Step = Modules::AttemptEnd;
    Scene& s = scene();
    // Logged before any of the reset steps below run.
    LogLevelEndEvent(EncryptedPlayerPrefs::GetInt("LevCount"), 0);
    PlayClick(2);
    if (GameObject* panel = Panel()) panel->SetActive(false);
    Step::CameraToReady();
    PlaySound(Wiring::Tagged(s, "MainCamera", "give up"));
    Step::HideDrink();
    Step::EmptyLevelBar();
    Step::ResetRunScore();
    Step::ClearContainer();
    Step::RestoreLives();
    // The timer is left paused here, where NextLevel restarts it.
    Step::PauseTimer();
}

void ButtonManager::ContinueBuyCoin(GameObject* audioCoin) {
    // Read once, before countTimeRebornCoin goes up, so the check and the charge use the same
    // price.
    const int price = Modules::ContinuePrice();
    int coins = EncryptedPlayerPrefs::GetInt("Coins", 0);
    // A balance equal to the price is enough: 50 coins at a price of 50 leaves 0. A short balance
    // opens the coin box and changes neither the coins nor the continue count.
    if (coins < price) {
        OpenCoinBox(scene(), "coin continue");
        return;
    }
    PlaySound(audioCoin);
    EncryptedPlayerPrefs::SetInt("Coins", coins - price);
    RefreshCoins(scene(), "coin continue");
    Modules::RebornMe();
    Modules::countTimeRebornCoin += 1;
}

void ButtonManager::WatchVideo() {
    PlayClick(2);
    // Records which button asked for the advert, 0 here and 1 in WatchVideoGetCoin. It is set
    // before the advert is requested, so the value is already in place when the controller takes
    // over.
    Modules::typeReward = 0;
    if (QorAdsController* ads = QorAdsController::instance.get()) ads->ShowRewardedAd();
}

void ButtonManager::WatchVideoGetCoin() {
    Modules::typeReward = 1;
    if (QorAdsController* ads = QorAdsController::instance.get()) ads->ShowRewardedAd();
}

void ButtonManager::Continue() {
    Log::Info("continue");
    PlayClick(2);
    if (GameObject* panel = Panel()) panel->SetActive(false);
}

// ---------------------------------------------------------------- knife shop

bool ButtonManager::CheckBought() const { return EncryptedPlayerPrefs::GetInt("Knife" + gameObject().name, 0) != 0; }

// Only knife cells have a price tag, so other buttons leave at once. The price is rewritten on
// each enabling and the tag of an owned knife is hidden; nothing here shows a hidden tag again.
void ButtonManager::OnEnable() {
    if (!isKnife) return;
    GameObject* tag = Wiring::Child(&gameObject(), slots::kKnifeCellPrice, "knife cell");
    if (Text* t = TextOf(tag)) t->text = std::to_string(cost);
    if (tag && CheckBought()) tag->SetActive(false);
}

// Makes objectShow carry RotateWeapon exactly when objectElement does. The check before adding
// keeps repeated calls from stacking a second component.
void ButtonManager::UpdateRotateKnife(GameObject& objectElement, GameObject& objectShow) {
    if (objectElement.GetComponent<RotateWeapon>()) {
        if (!objectShow.GetComponent<RotateWeapon>()) objectShow.AddComponent<RotateWeapon>();
    } else {
        if (auto* spin = objectShow.GetComponent<RotateWeapon>()) objectShow.RemoveComponent(spin);
        // RotateWeapon may have left the object at another angle, so a picture without it is set
        // back to a fixed tilt.
        objectShow.localEuler = {0, 0, 47};
    }
}

// Draws one cell from the stored state: the outline marks the chosen knife, and the picture is
// tinted white when owned and black when not. The chosen cell also copies its picture to the shop
// preview, so refreshing all cells brings the preview back to the stored choice.
void KnifeSel::Check() {
    GameObject& cell = gameObject();
    // Written before ownership is read below, so the cell named 0 counts as owned even when
    // nothing was stored yet.
    EncryptedPlayerPrefs::SetInt("Knife0", 1);
    // The bare key "Knife" holds the chosen number, while "Knife" followed by a cell's name, such
    // as "Knife7", holds whether that knife is owned.
    int selected = EncryptedPlayerPrefs::GetInt("Knife");
    int number = KnifeNumber(cell.name);
    constexpr std::string_view rule = "knife cell";
    auto* outline = Wiring::Get<Outline>(&cell, rule, "Outline");
    GameObject* picture = Wiring::Child(&cell, slots::kKnifeCellPicture, rule);
    if (selected == number) {
        if (outline) outline->SetEnabled(true);
        GameObject* preview = Wiring::Child(Wiring::Up(&cell, slots::kCellToShopMenu, rule), slots::kShopPreview, rule);
        if (preview && picture) {
            if (Image* p = ImageOf(preview))
                if (Image* src = ImageOf(picture)) p->sprite = src->sprite;
            ButtonManager::UpdateRotateKnife(*picture, *preview);
        }
    } else if (outline) {
        outline->SetEnabled(false);
    }
    if (Image* img = ImageOf(picture))
        img->color = EncryptedPlayerPrefs::GetInt("Knife" + cell.name) == 1 ? Color(1, 1, 1, 1) : Color(0, 0, 0, 1);
}

// A press has three outcomes: an owned knife is chosen, an affordable one is bought and chosen,
// and otherwise the coin box opens. The cell's name serves both as the ownership key's ending and
// as the number stored for the choice.
void ButtonManager::KnifeSelect() {
    GameObject& cell = gameObject();
    Scene& s = scene();
    int number = KnifeNumber(cell.name);
    // Tested before anything is stored or charged, so a badly named cell costs nothing.
    if (number < 0) {
        Log::Error("The knife cell " + cell.name + " has no knife number; nothing is chosen");
        return;
    }
    constexpr std::string_view rule = "knife select";
    GameObject* picture = Wiring::Child(&cell, slots::kKnifeCellPicture, rule);
    GameObject* grid = cell.parent();
    GameObject* panel = Wiring::Up(&cell, slots::kCellToShopPanel, rule);
    GameObject* root = Wiring::Up(&cell, slots::kCellToShopMenu, rule);
    GameObject* message = Wiring::Child(panel, slots::kShopMessage, rule);
    GameObject* effect = Wiring::Child(panel, slots::kShopCoinEffect, rule);
    GameObject* preview = Wiring::Child(root, slots::kShopPreview, rule);

    auto showPreview = [&] {
        if (!preview || !picture) return;
        if (Image* p = ImageOf(preview))
            if (Image* src = ImageOf(picture)) p->sprite = src->sprite;
        UpdateRotateKnife(*picture, *preview);
    };
    auto refreshCells = [&] {
        if (!grid) return;
        // The type is written with its full namespace because inside ButtonManager the plain name
        // KnifeSel means the member that KnifeCustomize opens.
        for (auto& c : grid->children())
            if (c)
                if (auto* sel = c->GetComponent<::zest::game::KnifeSel>()) sel->Check();
    };
    auto changeKnife = [&] {
        if (KnifeScript* knife = KnifeScript::Current(s)) knife->KnifeSpriteChange();
    };

    if (EncryptedPlayerPrefs::GetInt("Knife" + cell.name) == 1) {
        // Stored before the cells are refreshed, because Check reads this key to decide which cell
        // gets the outline.
        EncryptedPlayerPrefs::SetInt("Knife", number);
        showPreview();
        PlaySound(&cell);
        refreshCells();
        changeKnife();
        if (Text* t = TextOf(message)) t->text = "SELECTED";
        return;
    }
    // The preview changes even when the knife turns out to be too dear; the stored choice stays as
    // it was.
    showPreview();
    int balance = EncryptedPlayerPrefs::GetInt("Coins");
    if (balance < cost) {
        // The sound depends on the outcome: the cell's own source for choosing, the picture's for
        // a refusal, the grid's for a purchase.
        PlaySound(picture);
        if (Text* t = TextOf(message)) t->text = "YOU NEED " + std::to_string(cost);
        OpenCoinBox(s, rule);
        return;
    }
    PlaySound(grid);
    EncryptedPlayerPrefs::SetInt("Coins", EncryptedPlayerPrefs::GetInt("Coins") - cost);
    RefreshCoins(s, rule);
    if (effect) {
        effect->SetActive(true);
        if (Text* t = Wiring::Get<Text>(
                Wiring::Child(Wiring::Child(effect, slots::kCoinEffectInner, rule), slots::kCoinEffectText, rule), rule,
                "Text"))
            t->text = "-" + std::to_string(cost);
        auto* ert = effect->GetComponent<RectTransform>();
        auto* crt = cell.GetComponent<RectTransform>();
        auto* prt = panel->GetComponent<RectTransform>();
        if (ert && crt && prt) {
            // Both rectangles are in canvas coordinates, which makes the cell and the panel
            // comparable although they sit at different depths of the hierarchy.
            auto c = crt->CanvasRect().Center();
            auto p = prt->CanvasRect();
            ert->anchorMin = ert->anchorMax = {0, 0};
            Vec3 k = panel->LossyScale();  // the panel may be mid-animation
            // Moves the effect onto the centre of the pressed cell. The canvas distance is divided
            // by the panel's scale to get the panel's own units: a centre at x 300, a panel at x
            // 100 and a scale of 0.5 give (300 - 100) / 0.5 = 400. A scale of 0 is taken as 1 to
            // avoid dividing by zero.
            ert->anchoredPosition = {(c.x - p.x) / (k.x != 0 ? k.x : 1), (c.y - p.y) / (k.y != 0 ? k.y : 1)};
        }
        if (auto* anim = Wiring::Get<Animator>(effect, rule, "Animator")) anim->Play("ReductCoinPlay", 0, 0);
    }
    // Ownership and choice are both stored before refreshCells, which draws the colour from one
    // and the outline from the other.
    EncryptedPlayerPrefs::SetInt("Knife" + cell.name, 1);
    EncryptedPlayerPrefs::SetInt("Knife", number);
    // Hidden directly, since OnEnable would do it only when the cell is next enabled.
    if (GameObject* tag = Wiring::Child(&cell, slots::kKnifeCellPrice, rule)) tag->SetActive(false);
    changeKnife();
    refreshCells();
    if (auto* gm = Wiring::Find<GameManager>(s, rule, "GameManager"))
        PlaySound(Wiring::Ref(gm->audioNewWeapon, rule, "audioNewWeapon"));
}

// Buys the knife that Modules::knifeName and Modules::knifeCost describe, not one tied to this
// button's own object. The box is closed first, so it goes away whatever the outcome.
void ButtonManager::BuyKnife() {
    Scene& s = scene();
    PlayClick(2);
    if (GameObject* box = Panel()) box->SetActive(false);
    // Checked ahead of the balance, so a name that is not a number takes no coins.
    const int number = KnifeNumber(Modules::knifeName);
    if (number < 0) {
        Log::Error("No knife is numbered \"" + Modules::knifeName + "\"; nothing is bought");
        return;
    }
    int balance = EncryptedPlayerPrefs::GetInt("Coins");
    if (balance < Modules::knifeCost) {
        // The balance can have dropped since the box opened (a coin continue meanwhile): it
        // never goes below zero; the coin box opens instead and nothing is stored.
        OpenCoinBox(s, "buy knife");
        return;
    }
    EncryptedPlayerPrefs::SetInt("Coins", balance - Modules::knifeCost);
    // Ownership is keyed by the name as text, while the choice below is stored as the parsed
    // number.
    EncryptedPlayerPrefs::SetInt("Knife" + Modules::knifeName, 1);
    EncryptedPlayerPrefs::SetInt("Knife", number);
    RefreshCoins(s, "buy knife");
    if (KnifeScript* knife = KnifeScript::Current(s)) knife->KnifeSpriteChange();
}

void ButtonManager::KnifeCustomize() {
    PlaySound(&gameObject());
    // Arms this component's Update to react to the back key.
    knifeMenAct_ = true;
    if (GameObject* menu = Wiring::Ref(KnifeSel, "open shop", "KnifeSel")) menu->SetActive(true);
}

void ButtonManager::KnifeCustomizeBack() {
    PlaySound(&gameObject());
    knifeMenAct_ = false;
    // Only the trigger is set; the panel is not deactivated here, so the rest is up to its
    // animator.
    if (GameObject* p = Panel())
        if (auto* anim = Wiring::Get<Animator>(p, "shop back", "Animator")) anim->SetTrigger("KnifeMenuBack");
}

void ButtonManager::Update() {
    // The flag is tested first, so the key is looked at only once the shop was opened through this
    // component. Clearing the flag then makes one press act once.
    if (!knifeMenAct_ || !scene().System<InputSystem>().BackKeyDown()) return;
    knifeMenAct_ = false;
    constexpr std::string_view rule = "shop back key";
    if (GameObject* back = Wiring::Named(scene(), "BackBTN", rule)) {
        if (auto* anim = Wiring::Get<Animator>(back->parent(), rule, "Animator")) anim->SetTrigger("KnifeMenuBack");
        PlaySound(back);
    }
}

// ---------------------------------------------------------------- menus

void ButtonManager::CloseMe() {
    if (GameObject* p = Panel()) p->SetActive(false);
}

// Hides the panel's parent, one level above what CloseMe hides; a panel without a parent stays as
// it is.
void ButtonManager::CloseSettings() {
    if (GameObject* p = Panel())
        if (GameObject* gp = p->parent()) gp->SetActive(false);
}

// The object to hide is the operation's argument and need not be an ancestor of the button.
void ButtonManager::CloseObject(GameObject* parent) {
    if (parent) parent->SetActive(false);
}

void ButtonManager::SettingsBtn() {
    if (GameObject* settings = Wiring::Ref(gameSettings, "open settings", "gameSettings")) settings->SetActive(true);
}

void ButtonManager::RankClick() {
    if (QorGPlayGames* games = QorGPlayGames::instance.get()) games->ShowLeaderboard();
}

void ButtonManager::ShareFacebook() { Modules::ClickShareFB(); }

void ButtonManager::ExitNo() {
    // The click plays three levels up, one above the panel hidden below, so hiding that panel does
    // not switch off the object that is sounding. ExitYes relies on the same arrangement.
    PlayClick(3);
    // A failed attempt's timer stays stopped behind its coming panel.
    if (auto* gm = Wiring::Find<GameManager>(scene(), "stay", "GameManager");
        gm && !KnifeScript::AttemptFailed(scene()))
        if (auto* timer = Timer(*gm, "stay")) timer->CallStart(0);
    if (GameObject* panel = Wiring::Up(&gameObject(), 2, "stay")) panel->SetActive(false);
}

// Abandons the run with much the same resets as NoThanks, but logs no level-end event and plays no
// camera sound.
void ButtonManager::ExitYes() {
    using Step = Modules::AttemptEnd;
    PlayClick(3);
    if (GameObject* panel = Wiring::Up(&gameObject(), 2, "leave")) panel->SetActive(false);
    Step::ClearContainer();
    Step::EmptyLevelBar();
    Step::RestoreLives();
    Step::RestartTimer();
    Step::CameraToReady();
    Step::ResetRunScore();
    // Has to come after RestartTimer, so that the timer ends up paused.
    Step::PauseTimer();
}

void ButtonManager::QuitGame() {
    // Flushed before quitting, so pending preferences are not left to the shutdown.
    Prefs::Flush();
    Application::Quit();
}

// Names must match exactly, and a new button action needs a line here to be reachable by name. The
// handlers return nothing, so the comma operator supplies the true that marks the operation as
// handled. Only ContinueBuyCoin and CloseObject take arg, as the object to sound and the object to
// hide; unknown names go on to Component.
bool ButtonManager::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "NextLevel") return NextLevel(), true;
    if (op == "NoThanks") return NoThanks(), true;
    if (op == "ContinueBuyCoin") return ContinueBuyCoin(arg), true;
    if (op == "WatchVideo") return WatchVideo(), true;
    if (op == "WatchVideoGetCoin") return WatchVideoGetCoin(), true;
    if (op == "Continue") return Continue(), true;
    if (op == "KnifeCustomize") return KnifeCustomize(), true;
    if (op == "KnifeCustomizeBack") return KnifeCustomizeBack(), true;
    if (op == "KnifeSelect") return KnifeSelect(), true;
    if (op == "BuyKnife") return BuyKnife(), true;
    if (op == "CloseMe") return CloseMe(), true;
    if (op == "CloseSettings") return CloseSettings(), true;
    if (op == "CloseObject") return CloseObject(arg), true;
    if (op == "SettingsBtn") return SettingsBtn(), true;
    if (op == "RankClick") return RankClick(), true;
    if (op == "ShareFacebook") return ShareFacebook(), true;
    if (op == "ExitNo") return ExitNo(), true;
    if (op == "ExitYes") return ExitYes(), true;
    if (op == "QuitGame") return QuitGame(), true;
    return Component::CallOperation(op, arg);
}

}  // namespace zest::game
