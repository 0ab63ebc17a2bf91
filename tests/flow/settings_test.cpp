/*
 * Works the settings panel through clicks and checks what its switches store, show and do to
 * sound, music, vibration and the feedback for a miss. Further tests cover the exit and quit
 * panels, the title screen and two small components that hide objects or mute them out of view. A
 * second launch is played by giving another Harness the same TempDir once the first one is gone.
 * Calls to the operating system are caught by a FakeOs installed before the Harness starts.
 */
#include "flow/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "flow/audio_cues.h"
#include "flow/auto_deactive.h"
#include "platform/os.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "state/encrypted_prefs.h"
#include "tests/support/harness.h"
#include "tests/support/write_watch.h"

using namespace zest;
using namespace zest::game;
using zest::test::Harness;
using zest::test::TempDir;

namespace {

// Opens the panel from the title and returns its component, which belongs to the scene of h and
// must not be used after h is gone. The click is checked with EXPECT because a fatal assertion
// cannot be used in a function that returns a value.
GameSettings& OpenSettings(Harness& h) {
    h.Frames(2);
    EXPECT_TRUE(h.Click("Canvas/Title/Buttons/SettingsButton"));
    h.Frames(2);
    return *h.Find("Canvas/Panels/Settings")->GetComponent<GameSettings>();
}

// Builds the path from the name, so "Sound" presses "SoundSwitch" on the card. One frame passes
// before the caller looks at the result.
void Toggle(Harness& h, const std::string& which) {
    ASSERT_TRUE(h.Click("Canvas/Panels/Settings/Card/" + which + "Switch"));
    h.Frames(1);
}

AudioSource& Music(Harness& h) { return *h.gm().BackgroundAudio->GetComponent<AudioSource>(); }
TimerController& Timer(Harness& h) { return *h.gm().barTimer->GetComponent<TimerController>(); }

}  // namespace

TEST(Settings, WithNothingStoredEverySwitchShowsOn) {
    Harness h;
    GameSettings& s = OpenSettings(h);
    EXPECT_TRUE(s.isMusicEnabled() && s.isSoundEnabled() && s.isVibrationEnabled() && s.areFlashesEnabled());
    // The markers stand for "disabled", so all switches on means all four are hidden and their
    // icons fully opaque.
    for (auto* marker :
         {s.MusicDisabled.get(), s.SoundDisabled.get(), s.VibrationDisabled.get(), s.FlashesDisabled.get()})
        EXPECT_FALSE(marker->activeSelf());
    for (auto* icon : {s.MusicIcon.get(), s.SoundIcon.get(), s.VibrationIcon.get(), s.FlashesIcon.get()})
        EXPECT_FLOAT_EQ(icon->color.a, 1.0f);
    EXPECT_EQ(s.GameVersion->text, "Version: " + Application::version());
}

TEST(Settings, SoundOffSilencesEffectsAndIsStored) {
    TempDir dir;
    Harness h({dir.path()});
    GameSettings& s = OpenSettings(h);
    // The confirmation sound sits on the same object as the icon.
    auto& confirm = *s.SoundIcon->gameObject().GetComponent<AudioSource>();
    Toggle(h, "Sound");
    EXPECT_FLOAT_EQ(h.scene().System<AudioSystem>().effectsVolumeDb(), -80.f);
    EXPECT_EQ(Prefs::GetInt("Sound"), 0);
    // The prefs being clean right after the press shows that the change was flushed and does not
    // wait for the game to close.
    EXPECT_FALSE(Prefs::dirty()) << "stored and flushed";
    EXPECT_EQ(confirm.playCount(), 0) << "no confirmation sound when switching off";
    EXPECT_TRUE(s.SoundDisabled->activeSelf());
    // A switched-off icon is dimmed to an alpha of 180 / 255, about 0.706.
    EXPECT_NEAR(s.SoundIcon->color.a, 180.f / 255.f, 1e-4);
    Toggle(h, "Sound");
    EXPECT_FLOAT_EQ(h.scene().System<AudioSystem>().effectsVolumeDb(), 0.f);
    EXPECT_EQ(confirm.playCount(), 1);
}

TEST(Settings, MusicOffStopsItAndOnStartsItOnlyIfNotPlaying) {
    Harness h;
    OpenSettings(h);
    ASSERT_TRUE(Music(h).isPlaying());
    // The music has been started before this point, so later counts are compared with this one and
    // not with a fixed number.
    int starts = Music(h).playCount();
    Toggle(h, "Music");
    EXPECT_FALSE(Music(h).isPlaying());
    EXPECT_EQ(Prefs::GetInt("Music"), 0);
    Toggle(h, "Music");
    EXPECT_TRUE(Music(h).isPlaying());
    EXPECT_EQ(Music(h).playCount(), starts + 1);
    auto& s = *h.Find("Canvas/Panels/Settings")->GetComponent<GameSettings>();
    // A restart would raise the play count; calling the update while the music plays must leave it
    // as it is.
    s.UpdateBackgroundMusic();
    EXPECT_EQ(Music(h).playCount(), starts + 1) << "already playing: nothing changes";
}

TEST(Settings, VibrationSwitchVibratesWhenTurnedOn) {
    auto fake = std::make_unique<platform::FakeOs>();
    // SetOs takes over the object, so the raw pointer is fetched before the move. It is not used
    // after SetOs(nullptr) at the end, which also keeps later tests from meeting this fake.
    platform::FakeOs* os = fake.get();
    platform::SetOs(std::move(fake));
    Harness h;
    OpenSettings(h);
    Toggle(h, "Vibration");
    // The first press switches vibration off and must be silent; only the press that turns it on
    // again gives a sample.
    EXPECT_EQ(os->vibrations, 0);
    EXPECT_EQ(Prefs::GetInt("Vibration"), 0);
    Toggle(h, "Vibration");
    EXPECT_EQ(os->vibrations, 1);
    platform::SetOs(nullptr);
}

TEST(Settings, SurviveASecondLaunch) {
    TempDir dir;
    {
        // The inner block closes the first game before the second opens the same directory, so the
        // second can only know the choices from what was stored.
        Harness h({dir.path()});
        OpenSettings(h);
        Toggle(h, "Music");
        Toggle(h, "Vibration");
    }
    Harness again({dir.path()});
    GameSettings& s = OpenSettings(again);
    EXPECT_FALSE(s.isMusicEnabled());
    EXPECT_TRUE(s.isSoundEnabled());
    EXPECT_FALSE(s.isVibrationEnabled());
    EXPECT_FALSE(Music(again).isPlaying()) << "the music stays off at start";
}

// Without an activity the fake cannot start an app, so each button logs an error and opens the web
// page instead. Each row gets its own fake and its own game, so the list of opened pages holds
// just one entry.
TEST(Settings, SocialLinkFallsBackToTheWebWithAnErrorLine) {
    struct {
        const char* button;
        const char* line;
        std::string web;
    } table[] = {{"Facebook", "Failed to open Facebook app: ", GameSettings::FB_WEB_URL()},
                 {"Instagram", "Failed to open Instagram app: ", GameSettings::IG_WEB_URL()}};
    for (auto& t : table) {
        auto fake = std::make_unique<platform::FakeOs>();
        platform::FakeOs* os = fake.get();
        platform::SetOs(std::move(fake));
        Harness h;
        OpenSettings(h);
        Log::StartCapture();
        ASSERT_TRUE(h.Click(std::string("Canvas/Panels/Settings/Card/") + t.button));
        h.Frames(1);
        auto lines = Log::StopCapture();
        bool logged = false;
        // Searching backwards from position 0 matches only at the start, so this asks whether the
        // line begins with the text; the detail after it is left open.
        for (auto& l : lines) logged |= l.level == LogLevel::Error && l.text.rfind(t.line, 0) == 0;
        EXPECT_TRUE(logged) << t.button;
        EXPECT_EQ(os->opened, std::vector<std::string>{t.web});
        platform::SetOs(nullptr);
    }
    // With an app to start, no fallback.
    auto fake = std::make_unique<platform::FakeOs>();
    platform::FakeOs* os = fake.get();
    // With an activity set, the intent can be sent, and the web page must stay unopened.
    os->activity = "main";
    platform::SetOs(std::move(fake));
    Harness h;
    OpenSettings(h);
    h.Click("Canvas/Panels/Settings/Card/Facebook");
    h.Frames(1);
    ASSERT_EQ(os->intents.size(), 1u);
    EXPECT_EQ(os->intents[0].uri, GameSettings::FB_APP_URL());
    EXPECT_EQ(os->intents[0].package, "com.facebook.katana");
    EXPECT_TRUE(os->opened.empty());
    platform::SetOs(nullptr);
}

// Five seconds pass with the panel open and the time left must be exactly the same. After No the
// timer runs again, so that check allows for the frame already played.
TEST(ExitPanel, StayResumesTheTimerWhereItPaused) {
    Harness h;
    h.Frames(2);
    h.Tap();
    h.Advance(10);
    ASSERT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    ASSERT_TRUE(h.gm().ExitMen->activeSelf());
    float left = Timer(h).timeRun();
    h.Advance(5);
    EXPECT_FLOAT_EQ(Timer(h).timeRun(), left) << "paused while the panel is open";
    ASSERT_TRUE(h.Click("Canvas/Panels/ExitMenu/Card/No"));
    h.Frames(1);
    EXPECT_FALSE(h.gm().ExitMen->activeSelf());
    EXPECT_TRUE(Timer(h).running());
    EXPECT_NEAR(Timer(h).timeRun(), left, 0.05);
}

TEST(ExitPanel, LeaveEndsTheAttemptOnTheSameLevel) {
    Harness h({"", 1, [] { zest::test::AtLevel(3); }});
    h.Frames(2);
    h.Tap();
    h.Advance(4);
    h.gm().ScoreCount = 40;
    ASSERT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    ASSERT_TRUE(h.Click("Canvas/Panels/ExitMenu/Card/Yes"));
    h.Frames(1);
    EXPECT_FALSE(h.gm().ExitMen->activeSelf());
    EXPECT_EQ(h.gm().ScoreCount, 0);
    EXPECT_EQ(h.gm().Score->text, "0");
    EXPECT_FALSE(Timer(h).running());
    // Leaving does more than pause: about four seconds had been used, and the timer is back at the
    // full 150.
    EXPECT_FLOAT_EQ(Timer(h).timeRun(), 150) << "full and paused";
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("LevCount"), 3);
    EXPECT_EQ(KnifeScript::Current(h.scene())->Playable, 0);
    EXPECT_FALSE(h.gm().activeFruitCont);
    // The title needs some frames to come back, so it is checked last, apart from what the press
    // changes at once.
    h.Frames(30);
    EXPECT_TRUE(h.Find("Canvas/Title")->activeSelf()) << "back to the title";
}

// No attempt has been started here, so the home button opens the quit panel and not the exit panel
// it opens during play.
TEST(QuitPanel, QuitFlushesAndAsksTheAppToClose) {
    TempDir dir;
    Harness h({dir.path()});
    h.Frames(2);
    // An unsaved value makes the prefs dirty, so finding them clean later proves that quitting
    // flushed them.
    Prefs::SetInt("Probe", 7);
    ASSERT_TRUE(h.Click("Canvas/HUD/HomeButton"));
    h.Frames(1);
    ASSERT_TRUE(h.gm().QuitGame->activeSelf());
    ASSERT_TRUE(h.Click("Canvas/Panels/QuitMenu/Card/Yes"));
    h.Frames(1);
    EXPECT_TRUE(Application::quitRequested());
    EXPECT_FALSE(Prefs::dirty());
    // The request is kept outside the Harness, so it is cleared here or a later test would still
    // find it.
    Application::ResetQuit();
}

TEST(TitleScreen, GivesWayToTheHudOnTheFirstTap) {
    Harness h;
    h.Frames(2);
    EXPECT_TRUE(h.Find("Canvas/Title")->activeSelf());
    h.Tap();
    h.Advance(0.5);
    EXPECT_FALSE(h.Find("Canvas/Title")->activeSelf());
}

// The object stays for about 0.3 s: it is still there after 17 frames of 1/60 s and gone after 19
// (0.317 s). The second round shows that the time is counted afresh for each activation.
TEST(Cues, AutoDeactiveHidesItsObjectAfterEachActivation) {
    Scene scene;
    GameObject& flash = scene.CreateObject("flash");
    flash.SetActive(false);
    flash.AddComponent<AutoDeactive>();
    for (int round = 0; round < 2; ++round) {
        flash.SetActive(true);
        for (int i = 0; i < 17; ++i) scene.Frame(1 / 60.f);  // 0.283 s
        EXPECT_TRUE(flash.activeSelf()) << round;
        scene.Frame(1 / 60.f);
        scene.Frame(1 / 60.f);
        EXPECT_FALSE(flash.activeSelf()) << round;
    }
}

TEST(Cues, SoundOnlyWhileOnScreen) {
    Harness h;
    h.Frames(2);
    GameObject& thing = h.scene().CreateObject("thing");
    auto& sr = thing.AddComponent<SpriteRenderer>();
    sr.sprite = Sprites::Get("coin");
    auto& src = thing.AddComponent<AudioSource>();
    thing.AddComponent<CheckAudioInCam>().myAudio = Ref<AudioSource>(&src);
    h.Frames(2);
    EXPECT_TRUE(src.enabled());
    // Moves the object far above the camera's view, which must switch its audio source off;
    // bringing it back switches it on.
    thing.localPosition = {0, 20, 0};
    h.Frames(1);
    EXPECT_FALSE(src.enabled());
    thing.localPosition = {0, 0, 0};
    h.Frames(1);
    EXPECT_TRUE(src.enabled());
}

namespace {

// A miss with the settings as stored: how far the camera strays from its rest at most, how
// opaque the red edge of the screen gets while "MISSED" shows, and the most it changes from one
// frame to the next (a flash is a sudden change).
struct MissFeedback {
    // Length of the camera's offset plus a tenth of its rotation, taken together as one number.
    float shake = 0;
    float edge = 0;
    float edgeStep = 0;
};

// Throws a knife that cannot hit and watches the camera and the red edge for 90 frames, keeping
// the largest values seen. It runs the same way for both settings, so the two results can be
// compared.
MissFeedback Miss(Harness& h) {
    h.Frames(2);
    KnifeScript::Current(h.scene())->Playable = 1;  // the attempt is under way, no container in the way
    Camera& cam = *h.scene().FindWithTag("MainCamera")->GetComponent<Camera>();
    GameObject& vignette = *KnifeScript::Current(h.scene())->Vignette;
    h.Tap();
    MissFeedback seen;
    float last = 0;
    for (int i = 0; i < 90; ++i) {
        h.Frames(1);
        const Vec3 p = cam.shakeOffset;
        // Offset and rotation are joined so that softening only one of them cannot hide the other:
        // an offset of (0.03, 0.04) with a rotation of 0.5 counts as 0.05 + 0.05 = 0.1.
        seen.shake = std::max(seen.shake, std::hypot(p.x, p.y) + std::fabs(cam.shakeRotation) * 0.1f);
        // A hidden edge counts as 0 whatever alpha its image still has, so an edge that appears at
        // full strength gives a step of 1.
        const float edge = vignette.activeInHierarchy() ? vignette.GetComponent<Image>()->color.a : 0.f;
        seen.edge = std::max(seen.edge, edge);
        seen.edgeStep = std::max(seen.edgeStep, std::fabs(edge - last));
        last = edge;
    }
    return seen;
}

}  // namespace

// Takes three launches on one directory: the first measures a miss in full, the second turns the
// switch off, and the third measures again with the stored choice.
TEST(Settings, TheFlashesSwitchSoftensTheMissFlashAndTheShakeAndIsKept) {
    TempDir dir;
    MissFeedback full, calm;
    {
        Harness h({dir.path()});
        full = Miss(h);
    }
    {
        Harness h({dir.path()});
        GameSettings& s = OpenSettings(h);
        EXPECT_TRUE(s.areFlashesEnabled());
        Toggle(h, "Flashes");
        EXPECT_FALSE(s.areFlashesEnabled());
        // The stored value is the reverse of the switch: 1 means reduced flashing, which the panel
        // shows as flashes off.
        EXPECT_EQ(Prefs::GetInt(GameSettings::REDUCED_FLASHING_PREF_KEY), 1);
        EXPECT_FALSE(Prefs::dirty()) << "stored and flushed";
        EXPECT_TRUE(s.FlashesDisabled->activeSelf());
    }
    {
        Harness h({dir.path()});  // the next launch keeps it
        GameSettings& s = OpenSettings(h);
        EXPECT_FALSE(s.areFlashesEnabled());
        EXPECT_TRUE(s.FlashesDisabled->activeSelf());
        // The panel is closed first so that the tap inside Miss goes to the game.
        ASSERT_TRUE(h.Click("Canvas/Panels/Settings/Card/Close"));
        calm = Miss(h);
        EXPECT_EQ(KnifeScript::Current(h.scene())->Vignette->GetComponent<AutoDeactive>()->textShow->text, "MISSED")
            << "the words stay";
    }
    EXPECT_FLOAT_EQ(full.edge, 1.0f);
    EXPECT_FLOAT_EQ(full.edgeStep, 1.0f) << "in full the edge comes at once";
    EXPECT_GT(full.shake, 0.05f);
    // The softened edge has limits on both sides: above 0.2 so that the miss is still noticed, at
    // most 0.35 so that it stays mild. The shake must be there too, but under 40 percent of the
    // full one.
    EXPECT_GT(calm.edge, 0.2f) << "the miss still shows";
    EXPECT_LE(calm.edge, 0.35f);
    EXPECT_LT(calm.edgeStep, 0.1f) << "it swells and fades rather than flashing";
    EXPECT_GT(calm.shake, 0.0f);
    EXPECT_LT(calm.shake, full.shake * 0.4f);
}

// In a game drawn for someone to watch, a switch is saved behind the frames: the press does not
// wait for the disk, and quitting waits for the save, so the choice is there at the next launch.
TEST(Settings, InADrawnGameASwitchIsSavedBehindTheFramesAndKeptAtQuit) {
    TempDir dir;
    // Declared before the Harness, so it outlives the game whose writes it holds back.
    test::WriteWatch watch;
    Harness::Setup setup;
    setup.dataDir = dir.path();
    setup.rendered = true;
    const std::string file = dir.File("prefs.json");
    {
        Harness h(setup);
        OpenSettings(h);
        ASSERT_TRUE(Prefs::Flush());  // the first start's own save out of the way
        // Baseline of the writes to this file made by the frame thread. It must be unchanged after
        // the press, while the total goes up by one.
        const int onFrameThread = watch.OnThisThread(file);
        const size_t before = watch.writes().size();
        watch.Hold();
        Toggle(h, "Music");
        // Waits until the save has been started elsewhere. It is still held at that point, so the
        // frames that follow run with the write unfinished.
        watch.WaitForWrites(before + 1);
        h.Frames(2);  // play goes on while it is on its way
        EXPECT_EQ(watch.OnThisThread(file), onFrameThread) << "the press wrote nothing itself";
        // Memory already has the new value although the file does not.
        EXPECT_NE(Prefs::GetInt("Music", 1), 1);
        // Shutdown waits for the held save, so the release has to come from another thread; on
        // this one it would never be reached. The 50 ms make it likely that Shutdown is already
        // waiting by then.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            watch.Release();
        });
        h.game().Shutdown();
        // Joined before the scope ends, because destroying a thread that is still joinable
        // terminates the program.
        release.join();
        // Read while the Harness still exists, so the saved choice is owed to Shutdown and not to
        // the destructor.
        EXPECT_EQ(nlohmann::json::parse(test::ReadText(file))["ints"]["Music"], 0);
    }
}
