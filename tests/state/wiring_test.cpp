// The wiring between the builders and the rules: every object, child index, name, tag, component
// and operation a rule reaches for is there in the real scene, and a rule that finds nothing says
// so once, by rule and path, and goes on.
#include "state/wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/autoplay.h"
#include "engine/core/log.h"
#include "engine/ui/ui.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;

namespace {

// Warnings of the engine that mean a name bound in the scene (an operation of a button, a timed
// call or an animation event, an animation state or parameter) answers nothing.
bool IsUnansweredCall(const LogLine& l) {
    return l.level == LogLevel::Warning &&
           (l.text.find("unknown operation") != std::string::npos ||
            l.text.find("no component answers event") != std::string::npos ||
            l.text.find("click: no active object") != std::string::npos ||
            (l.text.find("Animator on ") == 0 &&
             (l.text.find(": no state ") != std::string::npos || l.text.find(": no parameter ") != std::string::npos ||
              l.text.find(" is of another type") != std::string::npos)));
}

std::string FirstMiss() { return Wiring::Misses().empty() ? "" : Wiring::Misses().front(); }

void Press(Harness& h, const std::string& path) {
    EXPECT_TRUE(h.Click(path)) << path;
    h.Frames(2);
}

void FailAttempt(Harness& h) {
    KnifeScript* k = KnifeScript::Current(h.scene());
    if (k->Playable == 0) {
        h.Tap();
        h.Frames(2);
    }
    h.gm().lifeControl->GetComponent<LifeController>()->ReductLife(5);
    KnifeScript::Current(h.scene())->HandleOver(false, 1);
    h.Advance(0.6);
}

// Every screen and flow a player meets, through the controls a player uses.
void DriveEveryScreen(Harness& h) {
    h.Frames(3);
    // The title's own screens.
    Press(h, "Canvas/Title/Buttons/SettingsButton");
    for (const char* sw : {"MusicSwitch", "SoundSwitch", "VibrationSwitch", "FlashesSwitch", "MusicSwitch",
                           "SoundSwitch", "VibrationSwitch", "FlashesSwitch"})
        Press(h, std::string("Canvas/Panels/Settings/Card/") + sw);
    Press(h, "Canvas/Panels/Settings/Card/Close");
    Press(h, "Canvas/Title/Buttons/ShopButton");
    h.Advance(0.4);
    Press(h, "Canvas/KnifeMenu/Panel/Scroll/Grid/0");  // owned: chosen
    Press(h, "Canvas/KnifeMenu/Panel/Scroll/Grid/1");  // bought: 60 of the 100 coins
    Press(h, "Canvas/KnifeMenu/Panel/Scroll/Grid/2");  // too dear: the coin box
    Press(h, "Canvas/Panels/CoinBox/Later");
    EncryptedPlayerPrefs::SetInt("Coins", 5000);
    Press(h, "Canvas/KnifeMenu/BackBTN");
    h.Advance(0.5);
    Press(h, "Canvas/Title/Buttons/ShopButton");
    h.Advance(0.4);
    h.Key("Escape");  // the back key closes the shop too
    h.Advance(0.5);
    Press(h, "Canvas/HUD/MoreCoins");
    Press(h, "Canvas/Panels/VideoCoins/Watch");
    h.Advance(1);
    Press(h, "Canvas/HUD/HomeButton");  // before play: the quit panel
    Press(h, "Canvas/Panels/QuitMenu/Card/No");
    Press(h, "Canvas/Title/Buttons/RankButton");
    Press(h, "Canvas/Title/Buttons/ShareButton");
    h.Advance(0.5);
    // The online leaderboard (no service answers here) with the avatar chooser.
    Press(h, "Canvas/Title/Buttons/WorldRankButton");
    h.Advance(0.5);
    Press(h, "Canvas/LeaderBoard/Card/MyCard/EditButton");
    Press(h, "Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid/" +
                 h.Find("Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid")->GetChild(3)->name);
    Press(h, "Canvas/LeaderBoard/Card/SelectAvatar/CancelButton");
    Press(h, "Canvas/LeaderBoard/Card/MyCard/EditButton");
    Press(h, "Canvas/LeaderBoard/Card/SelectAvatar/SaveButton");
    h.Advance(0.5);
    Press(h, "Canvas/LeaderBoard/Card/Close");
    h.Advance(0.5);

    // Play: a bot plays levels, fails and continues through the panels as a person would.
    app::Autoplay bot(7);
    for (int i = 0; i < 60 * 90; ++i) {
        bot.Frame(h.game());
        h.Frames(1);
    }

    // The ways an attempt ends, each from its own panel.
    auto ensureIdle = [&] {
        for (const char* p : {"Canvas/Panels/GameOver", "Canvas/Panels/LevelComplete"})
            if (GameObject* g = h.Find(p)) g->SetActive(false);
    };
    ensureIdle();
    FailAttempt(h);
    Press(h, "Canvas/Panels/GameOver/CoinContinue");
    FailAttempt(h);
    Press(h, "Canvas/Panels/GameOver/VideoContinue");
    h.Advance(1);
    ensureIdle();
    FailAttempt(h);
    Press(h, "Canvas/Panels/GameOver/NoThanks");
    h.gm().LevComp->SetActive(true);
    Press(h, "Canvas/Panels/LevelComplete/NextButton");
    // The announcements a new level brings close with their own button.
    for (auto& c : h.Find("Canvas/Panels")->children())
        if (c && c->activeSelf())
            for (auto& part : c->children())
                if (part && part->name == "OkButton") Press(h, c->Path() + "/OkButton");
    for (int i = 0; i < 20 && KnifeScript::Current(h.scene())->Playable == 0; ++i) {
        h.Tap();
        h.Frames(3);
    }
    ASSERT_EQ(KnifeScript::Current(h.scene())->Playable, 1);
    Press(h, "Canvas/HUD/HomeButton");
    Press(h, "Canvas/Panels/ExitMenu/Card/No");
    Press(h, "Canvas/HUD/HomeButton");
    Press(h, "Canvas/Panels/ExitMenu/Card/Yes");
    Press(h, "Canvas/HUD/BoostBar");
    h.Advance(2);
    // Not enough coins for a coin continue.
    EncryptedPlayerPrefs::SetInt("Coins", 0);
    FailAttempt(h);
    Press(h, "Canvas/Panels/GameOver/CoinContinue");
    h.Advance(1);
}

}  // namespace

TEST(Wiring, EveryLookupOfTheRulesFindsItsObjectInTheRealScene) {
    Log::StartCapture();
    {
        Harness h({"", 3, [] { EncryptedPlayerPrefs::SetInt("Coins", 100); }});
        EXPECT_EQ(FirstMiss(), "") << "the scene as built already lacks what a rule needs";
        DriveEveryScreen(h);
        EXPECT_EQ(FirstMiss(), "") << Wiring::Misses().size() << " lookups found nothing";
        for (const auto& l : Log::Captured()) EXPECT_FALSE(IsUnansweredCall(l)) << l.text;

        // Every button of the scene calls a component that is there.
        for (auto* b : h.scene().FindObjectsOfType<Button>(true))
            for (const auto& call : b->onClick)
                EXPECT_TRUE(call.target) << b->gameObject().Path() << " calls " << call.op << " on nothing";
    }
    Log::StopCapture();
}

TEST(Wiring, AMissingChildIsReportedOnceByRuleAndPathAndTheRuleGoesOn) {
    Harness h({"", 1, [] { EncryptedPlayerPrefs::SetInt("Coins", 1000); }});
    h.Frames(2);
    GameObject& panel = *h.gm().GameOver;
    // The coin continue goes missing from the panel.
    h.scene().DestroyImmediate(*panel.GetChild(4));
    ASSERT_EQ(panel.childCount(), 4);
    Log::StartCapture();
    FailAttempt(h);
    EXPECT_TRUE(panel.activeSelf()) << "the panel opens as before";
    Press(h, "Canvas/Panels/GameOver/NoThanks");
    FailAttempt(h);  // the same rule misses the same child again: no second line
    auto lines = Log::StopCapture();
    int reports = 0;
    for (const auto& l : lines)
        if (l.text.find("wiring:") == 0) {
            ++reports;
            EXPECT_EQ(l.level, LogLevel::Warning);
            EXPECT_EQ(l.text,
                      "wiring: knife: game-over panel: Canvas/Panels/GameOver/CoinContinue (child 4) is not there");
        }
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(Wiring::Misses().size(), 1u);
}

TEST(Wiring, AReorderedPanelIsReportedWithWhatStandsAtTheIndex) {
    Harness h;
    h.Frames(2);
    GameObject& panel = *h.gm().GameOver;
    // Child 1 (the video continue) moves to the end: "Hint" is child 1 now.
    GameObject* video = panel.GetChild(1);
    video->SetParent(nullptr, false);
    video->SetParent(&panel, false);
    ASSERT_EQ(panel.GetChild(1)->name, "Hint");
    FailAttempt(h);
    ASSERT_FALSE(Wiring::Misses().empty());
    EXPECT_EQ(Wiring::Misses().front(),
              "knife: game-over panel: Canvas/Panels/GameOver/VideoContinue (child 1, found Hint)");
}

TEST(Wiring, AMissingSceneReferenceNamesTheField) {
    Harness h;
    h.Frames(2);
    h.gm().barTimer = nullptr;
    h.Tap();  // the first tap starts the timer through the scene controller's reference
    h.Frames(2);
    ASSERT_FALSE(Wiring::Misses().empty());
    EXPECT_EQ(Wiring::Misses().front(), "knife: start attempt: the scene reference barTimer");
}
