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

namespace zest::game {

namespace {

void PlaySound(GameObject* g) {
    if (g)
        if (auto* src = g->GetComponent<AudioSource>()) {
            src->Stop();
            src->Play();
        }
}

GameObject* Up(GameObject* g, int levels) {
    for (int i = 0; g && i < levels; ++i) g = g->parent();
    return g;
}

GameObject* MainCamera(Scene& s) { return s.FindWithTag("MainCamera"); }

void SetCameraPlayable(Scene& s, int value) {
    if (GameObject* cam = MainCamera(s))
        if (auto* anim = cam->GetComponent<Animator>()) anim->SetInteger("Playable", value);
}

TimerController* Timer(GameManager& gm) { return gm.barTimer ? gm.barTimer->GetComponent<TimerController>() : nullptr; }
LifeController* Lives(GameManager& gm) {
    return gm.lifeControl ? gm.lifeControl->GetComponent<LifeController>() : nullptr;
}

void RefreshCoins(Scene& s) {
    if (auto* counter = s.FindObjectOfType<CoinScript>()) counter->cointest();
}

int KnifeNumber(const std::string& name) {
    int n = -1;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    return ec == std::errc() && p == name.data() + name.size() ? n : -1;
}

Text* TextOf(GameObject* g) { return g ? g->GetComponent<Text>() : nullptr; }
Image* ImageOf(GameObject* g) { return g ? g->GetComponent<Image>() : nullptr; }

}  // namespace

// ---------------------------------------------------------------- shared steps

void Modules::RebornMe() {
    Scene* s = Scene::Active();
    if (boxFailed) boxFailed->SetActive(false);
    if (!s) return;
    KnifeScript::ResumeAttempt(*s);
    if (auto* gm = s->FindObjectOfType<GameManager>())
        if (auto* timer = Timer(*gm)) timer->CallStart(0.2f);
}

void Modules::RewardVideo() {
    Scene* s = Scene::Active();
    switch (typeReward) {
        case 0:
            RebornMe();
            countTimeAdAllow += 1;
            break;
        case 1:
            EncryptedPlayerPrefs::SetInt("Coins", EncryptedPlayerPrefs::GetInt("Coins", 0) + 200);
            if (s) {
                RefreshCoins(*s);
                if (auto* gm = s->FindObjectOfType<GameManager>(); gm && gm->boxShowVideo)
                    gm->boxShowVideo->SetActive(false);
            }
            break;
        case 2:
            if (barXSpeed)
                if (auto* boost = barXSpeed->GetComponent<XSpeedController>()) boost->CallStart();
            break;
        default:
            break;
    }
}

void ButtonManager::PlayClick(int levelsUp) const { PlaySound(Up(&gameObject(), levelsUp)); }

// ---------------------------------------------------------------- level end and continues

void ButtonManager::NextLevel() {
    Scene& s = scene();
    if (GameObject* drink = s.Find("Drink")) drink->SetActive(false);
    PlayClick(2);
    if (GameObject* cam = MainCamera(s)) PlaySound(cam);
    if (GameObject* panel = Panel()) panel->SetActive(false);
    if (auto* mixer = s.FindObjectOfType<MixerScript>()) mixer->DesFruitCon();
    KnifeScript::EndAttempt(s);
    EncryptedPlayerPrefs::SetInt("LevCount", EncryptedPlayerPrefs::GetInt("LevCount") + 1);
    SetCameraPlayable(s, 0);
    if (auto* gm = s.FindObjectOfType<GameManager>()) {
        gm->SliderLoad();
        if (auto* lives = Lives(*gm)) lives->ResetLife();
        if (auto* timer = Timer(*gm)) timer->CallStart(1);
        if (gm->mineRankBar)
            if (auto* rank = gm->mineRankBar->GetComponent<MineRankController>()) rank->CallReload();
        Modules::countTimeChangeBG += 1;
        if (Modules::countTimeChangeBG >= Modules::timeChangeBG) {
            Modules::countTimeChangeBG = 0;
            gm->RandomBackground();
        }
    }
    Modules::countTimeRebornCoin = 0;
    Modules::UpdateListCocktailNow();
    Modules::CheckNewBadge();
    Modules::CheckShowNewFruits();
    Modules::CheckShowXSpeed();
}

void ButtonManager::NoThanks() {
    Scene& s = scene();
    LogLevelEndEvent(EncryptedPlayerPrefs::GetInt("LevCount"), 0);
    PlayClick(2);
    if (GameObject* panel = Panel()) panel->SetActive(false);
    SetCameraPlayable(s, 0);
    if (GameObject* cam = MainCamera(s)) PlaySound(cam);
    if (GameObject* drink = s.Find("Drink")) drink->SetActive(false);
    auto* gm = s.FindObjectOfType<GameManager>();
    if (gm) {
        gm->SliderLoad();
        gm->ScoreCount = 0;
        gm->ScoreSet();
    }
    if (auto* mixer = s.FindObjectOfType<MixerScript>()) mixer->DesFruitCon();
    KnifeScript::EndAttempt(s);
    if (gm) {
        if (auto* lives = Lives(*gm)) lives->ResetLife();
        if (auto* timer = Timer(*gm)) timer->StopProcess();
    }
}

void ButtonManager::ContinueBuyCoin(GameObject* audioCoin) {
    int price = 10 * Modules::countTimeRebornCoin + 10;
    int coins = EncryptedPlayerPrefs::GetInt("Coins", 0);
    if (coins < price) {
        if (auto* gm = scene().FindObjectOfType<GameManager>(); gm && gm->boxShopCoin) gm->boxShopCoin->SetActive(true);
        return;
    }
    PlaySound(audioCoin);
    EncryptedPlayerPrefs::SetInt("Coins", coins - price);
    RefreshCoins(scene());
    Modules::RebornMe();
    Modules::countTimeRebornCoin += 1;
}

void ButtonManager::WatchVideo() {
    PlayClick(2);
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

void ButtonManager::OnEnable() {
    if (!isKnife) return;
    GameObject* tag = gameObject().GetChild(1);
    if (Text* t = TextOf(tag)) t->text = std::to_string(cost);
    if (tag && CheckBought()) tag->SetActive(false);
}

void ButtonManager::UpdateRotateKnife(GameObject& objectElement, GameObject& objectShow) {
    if (objectElement.GetComponent<RotateWeapon>()) {
        if (!objectShow.GetComponent<RotateWeapon>()) objectShow.AddComponent<RotateWeapon>();
    } else {
        if (auto* spin = objectShow.GetComponent<RotateWeapon>()) objectShow.RemoveComponent(spin);
        objectShow.localEuler = {0, 0, 47};
    }
}

void KnifeSel::Check() {
    GameObject& cell = gameObject();
    EncryptedPlayerPrefs::SetInt("Knife0", 1);
    int selected = EncryptedPlayerPrefs::GetInt("Knife");
    int number = KnifeNumber(cell.name);
    auto* outline = cell.GetComponent<Outline>();
    GameObject* picture = cell.GetChild(0);
    if (selected == number) {
        if (outline) outline->SetEnabled(true);
        GameObject* preview = Up(&cell, 4) ? Up(&cell, 4)->GetChild(2) : nullptr;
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

void ButtonManager::KnifeSelect() {
    GameObject& cell = gameObject();
    Scene& s = scene();
    int number = KnifeNumber(cell.name);
    if (number < 0) {
        Log::Error("The knife cell " + cell.name + " has no knife number; nothing is chosen");
        return;
    }
    GameObject* picture = cell.GetChild(0);
    GameObject* grid = cell.parent();
    GameObject* panel = Up(&cell, 3);
    GameObject* root = Up(&cell, 4);
    GameObject* message = panel ? panel->GetChild(2) : nullptr;
    GameObject* effect = panel ? panel->GetChild(3) : nullptr;
    GameObject* preview = root ? root->GetChild(2) : nullptr;

    auto showPreview = [&] {
        if (!preview || !picture) return;
        if (Image* p = ImageOf(preview))
            if (Image* src = ImageOf(picture)) p->sprite = src->sprite;
        UpdateRotateKnife(*picture, *preview);
    };
    auto refreshCells = [&] {
        if (!grid) return;
        for (auto& c : grid->children())
            if (c)
                if (auto* sel = c->GetComponent<::zest::game::KnifeSel>()) sel->Check();
    };
    auto changeKnife = [&] {
        if (KnifeScript* knife = KnifeScript::Current(s)) knife->KnifeSpriteChange();
    };

    if (EncryptedPlayerPrefs::GetInt("Knife" + cell.name) == 1) {
        EncryptedPlayerPrefs::SetInt("Knife", number);
        showPreview();
        PlaySound(&cell);
        refreshCells();
        changeKnife();
        if (Text* t = TextOf(message)) t->text = "SELECTED";
        return;
    }
    showPreview();
    int balance = EncryptedPlayerPrefs::GetInt("Coins");
    if (balance < cost) {
        PlaySound(picture);
        if (Text* t = TextOf(message)) t->text = "YOU NEED " + std::to_string(cost);
        if (auto* gm = s.FindObjectOfType<GameManager>(); gm && gm->boxShopCoin) gm->boxShopCoin->SetActive(true);
        return;
    }
    PlaySound(grid);
    EncryptedPlayerPrefs::SetInt("Coins", EncryptedPlayerPrefs::GetInt("Coins") - cost);
    RefreshCoins(s);
    if (effect) {
        effect->SetActive(true);
        if (GameObject* holder = effect->GetChild(0))
            if (Text* t = TextOf(holder->GetChild(0))) t->text = "-" + std::to_string(cost);
        auto* ert = effect->GetComponent<RectTransform>();
        auto* crt = cell.GetComponent<RectTransform>();
        auto* prt = panel->GetComponent<RectTransform>();
        if (ert && crt && prt) {
            auto c = crt->CanvasRect().Center();
            auto p = prt->CanvasRect();
            ert->anchorMin = ert->anchorMax = {0, 0};
            Vec3 k = panel->LossyScale();  // the panel may be mid-animation
            ert->anchoredPosition = {(c.x - p.x) / (k.x != 0 ? k.x : 1), (c.y - p.y) / (k.y != 0 ? k.y : 1)};
        }
        if (auto* anim = effect->GetComponent<Animator>()) anim->Play("ReductCoinPlay", 0, 0);
    }
    EncryptedPlayerPrefs::SetInt("Knife" + cell.name, 1);
    EncryptedPlayerPrefs::SetInt("Knife", number);
    if (GameObject* tag = cell.GetChild(1)) tag->SetActive(false);
    changeKnife();
    refreshCells();
    if (auto* gm = s.FindObjectOfType<GameManager>()) PlaySound(gm->audioNewWeapon.get());
}

void ButtonManager::BuyKnife() {
    Scene& s = scene();
    PlayClick(2);
    if (GameObject* box = Panel()) box->SetActive(false);
    const int number = KnifeNumber(Modules::knifeName);
    if (number < 0) {
        Log::Error("No knife is numbered \"" + Modules::knifeName + "\"; nothing is bought");
        return;
    }
    int balance = EncryptedPlayerPrefs::GetInt("Coins");
    if (balance < Modules::knifeCost) {
        // The balance can have dropped since the box opened (a coin continue meanwhile): it
        // never goes below zero; the coin box opens instead and nothing is stored.
        if (auto* gm = s.FindObjectOfType<GameManager>(); gm && gm->boxShopCoin) gm->boxShopCoin->SetActive(true);
        return;
    }
    EncryptedPlayerPrefs::SetInt("Coins", balance - Modules::knifeCost);
    EncryptedPlayerPrefs::SetInt("Knife" + Modules::knifeName, 1);
    EncryptedPlayerPrefs::SetInt("Knife", number);
    RefreshCoins(s);
    if (KnifeScript* knife = KnifeScript::Current(s)) knife->KnifeSpriteChange();
}

void ButtonManager::KnifeCustomize() {
    PlaySound(&gameObject());
    knifeMenAct_ = true;
    if (KnifeSel) KnifeSel->SetActive(true);
}

void ButtonManager::KnifeCustomizeBack() {
    PlaySound(&gameObject());
    knifeMenAct_ = false;
    if (GameObject* p = Panel())
        if (auto* anim = p->GetComponent<Animator>()) anim->SetTrigger("KnifeMenuBack");
}

void ButtonManager::Update() {
    if (!knifeMenAct_ || !scene().System<InputSystem>().BackKeyDown()) return;
    knifeMenAct_ = false;
    if (GameObject* back = scene().Find("BackBTN")) {
        if (GameObject* p = back->parent())
            if (auto* anim = p->GetComponent<Animator>()) anim->SetTrigger("KnifeMenuBack");
        PlaySound(back);
    }
}

// ---------------------------------------------------------------- menus

void ButtonManager::CloseMe() {
    if (GameObject* p = Panel()) p->SetActive(false);
}

void ButtonManager::CloseSettings() {
    if (GameObject* p = Panel())
        if (GameObject* gp = p->parent()) gp->SetActive(false);
}

void ButtonManager::CloseObject(GameObject* parent) {
    if (parent) parent->SetActive(false);
}

void ButtonManager::SettingsBtn() {
    if (gameSettings) gameSettings->SetActive(true);
}

void ButtonManager::RankClick() {
    if (QorGPlayGames* games = QorGPlayGames::instance.get()) games->ShowLeaderboard();
}

void ButtonManager::ShareFacebook() { Modules::ClickShareFB(); }

void ButtonManager::ExitNo() {
    PlayClick(3);
    // A failed attempt's timer stays stopped behind its coming panel.
    if (auto* gm = scene().FindObjectOfType<GameManager>(); gm && !KnifeScript::AttemptFailed(scene()))
        if (auto* timer = Timer(*gm)) timer->CallStart(0);
    if (GameObject* panel = Up(&gameObject(), 2)) panel->SetActive(false);
}

void ButtonManager::ExitYes() {
    Scene& s = scene();
    PlayClick(3);
    if (GameObject* panel = Up(&gameObject(), 2)) panel->SetActive(false);
    if (auto* mixer = s.FindObjectOfType<MixerScript>()) mixer->DesFruitCon();
    KnifeScript::EndAttempt(s);
    auto* gm = s.FindObjectOfType<GameManager>();
    if (!gm) return;
    gm->SliderLoad();
    if (auto* lives = Lives(*gm)) lives->ResetLife();
    TimerController* timer = Timer(*gm);
    if (timer) timer->CallStart(1);
    SetCameraPlayable(s, 0);
    gm->ScoreCount = 0;
    gm->ScoreSet();
    if (timer) timer->StopProcess();
}

void ButtonManager::QuitGame() {
    Prefs::Flush();
    Application::Quit();
}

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
