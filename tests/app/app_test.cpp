#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/autoplay.h"
#include "app/options.h"
#include "app/script.h"
#include "app/state_dump.h"
#include "app/stats.h"
#include "engine/audio/audio.h"
#include "engine/prefs/prefs.h"
#include "play/stats.h"
#include "state/encrypted_prefs.h"
#include "tests/support/harness.h"

using namespace zest;
using namespace zest::app;
using zest::test::Harness;

TEST(Script, ParsesEveryCommandInTimeOrder) {
    std::string error;
    auto steps = ParseScript(
        "# a comment\n"
        "at 2.5 click Canvas/HUD/HomeButton\n"
        "\n"
        "at 1 tap\r\n"
        "at 3 key escape\n"
        "at 4 screenshot out dir/shot 1.png\n"
        "at 5 dump state.json\n",
        error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 5u);
    EXPECT_EQ((*steps)[0].kind, ScriptStep::Kind::Tap);
    EXPECT_EQ((*steps)[1].kind, ScriptStep::Kind::Click);
    EXPECT_EQ((*steps)[1].argument, "Canvas/HUD/HomeButton");
    EXPECT_EQ((*steps)[3].argument, "out dir/shot 1.png") << "arguments may hold spaces";
    EXPECT_EQ((*steps)[4].line, 7);

    // Every carriage return ending a line goes, and the longest time a run can take is kept.
    auto crs = ParseScript("at 1 click Canvas/HUD/HomeButton\r\r\nat 10000000 key Space\r\r\r\n", error);
    ASSERT_TRUE(crs) << error;
    EXPECT_EQ((*crs)[0].argument, "Canvas/HUD/HomeButton");
    EXPECT_EQ((*crs)[1].argument, "Space");
    EXPECT_EQ((*crs)[1].at, 1e7);
}

TEST(Script, TypedTextAndDroppedFilesKeepTheirSpaces) {
    std::string error;
    auto steps = ParseScript("at 1 type Mia K\nat 2 drop /tmp/my pictures/cat.png\n", error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].kind, ScriptStep::Kind::Type);
    EXPECT_EQ((*steps)[0].argument, "Mia K");
    EXPECT_EQ((*steps)[1].kind, ScriptStep::Kind::Drop);
    EXPECT_EQ((*steps)[1].argument, "/tmp/my pictures/cat.png");
    EXPECT_FALSE(ParseScript("at 1 type\n", error));
    EXPECT_NE(error.find("type needs an argument"), std::string::npos) << error;
}

TEST(Script, MalformedLinesAreNamed) {
    struct {
        const char* text;
        const char* fragment;
    } table[] = {
        {"at 1 tap\nwhen 2 tap\n", "script line 2"},
        {"at soon tap\n", "bad time"},
        {"at -1 tap\n", "bad time"},
        {"at 1 jump\n", "unknown command 'jump'"},
        {"at 1 click\n", "click needs an argument"},
        {"at 1 tap now\n", "tap takes no argument"},
        {"at 1 screenshot   \n", "screenshot needs an argument"},
        // Past what a run can count in frames: these used to run no frame at all, silently.
        {"at 1 tap\nat 1e18 tap\n", "script line 2: time past 10000000 seconds"},
        {"at inf tap\n", "time past"},
        {"at 10000000.5 tap\n", "time past"},
        {"at nan tap\n", "bad time"},
        {"at 1 key escape\nat 2 key jumpp\n", "script line 2: unknown key name 'jumpp'"},
    };
    for (auto& t : table) {
        std::string error;
        EXPECT_FALSE(ParseScript(t.text, error)) << t.text;
        EXPECT_NE(error.find(t.fragment), std::string::npos) << error;
    }
}

TEST(CommandLine, OptionsAndErrors) {
    const char* good[] = {"zestorama", "--headless",   "--frames", "120",         "--seed",
                          "9",         "--data-dir",   "/tmp/x",   "--autoplay",  "--screenshot",
                          "a.png",     "--dump-state", "s.json",   "--score-url", "http://s/"};
    std::string error;
    auto o = ParseOptions(int(std::size(good)), good, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless && o->autoplay);
    EXPECT_EQ(*o->frames, 120);
    EXPECT_EQ(*o->seed, 9u);
    EXPECT_EQ(o->dataDir, "/tmp/x");
    EXPECT_EQ(o->scoreUrl, "http://s/");
    struct {
        std::vector<const char*> args;
        const char* fragment;
    } bad[] = {{{"zestorama", "--frames"}, "needs a value"},
               {{"zestorama", "--frames", "ten"}, "whole number"},
               {{"zestorama", "--seconds", "-3"}, "number of seconds"},
               {{"zestorama", "--fly"}, "unknown option"},
               // An empty name used to mean the player's own save folder.
               {{"zestorama", "--data-dir", ""}, "--data-dir needs a file or folder name"},
               {{"zestorama", "--screenshot", ""}, "--screenshot needs a file or folder name"},
               {{"zestorama", "--record-script", "bot.txt"}, "needs --autoplay"}};
    for (auto& b : bad) {
        std::string e;
        EXPECT_FALSE(ParseOptions(int(b.args.size()), b.args.data(), e));
        EXPECT_NE(e.find(b.fragment), std::string::npos) << e;
    }
}

TEST(StateDump, NamesModulesPrefsAndObjects) {
    Harness h;
    h.Frames(2);
    auto j = DumpState(h.scene());
    EXPECT_EQ(j["modules"]["timeWatchAdAllow"], 15);
    EXPECT_EQ(j["modules"]["boxFailed"], "Canvas/Panels/GameOver");
    EXPECT_TRUE(j["modules"]["listCocktailNow"].is_array());
    EXPECT_EQ(j["prefs"]["ints"]["LevCount"], 1);
    bool level = false, slider = false;
    for (auto& o : j["objects"]) {
        if (o["path"] == "Canvas/HUD/LevelText") level = o["text"] == "LEVEL 1";
        if (o["path"] == "Canvas/HUD/LevelSlider") slider = o.contains("value");
    }
    EXPECT_TRUE(level);
    EXPECT_TRUE(slider);
}

// Three minutes of the bot: it makes drinks and completes the first level. Not asked to record,
// it keeps none of its presses (a soak run of hours makes tens of thousands).
TEST(Autoplay, ThreeMinutesMakeDrinksAndCompleteLevelOne) {
    Harness h({"", 4});
    game::PlayStats::Reset();
    Autoplay bot(4);
    for (int i = 0; i < 180 * 60; ++i) {
        bot.Frame(h.game());
        h.Frames(1);
    }
    const auto& s = game::PlayStats::Get();
    EXPECT_GE(s.levelsCompleted, 1);
    EXPECT_GT(s.drinks, 3);
    EXPECT_GT(s.cuts, s.misses) << "the bot aims";
    EXPECT_GE(game::EncryptedPlayerPrefs::GetInt("LevCount"), 2);
    std::string summary = bot.Summary(h.game());
    EXPECT_EQ(summary.rfind("autoplay: 180.0 s, throws ", 0), 0u) << summary;
    EXPECT_TRUE(bot.recorded().empty()) << bot.recorded().size() << " presses kept";
}

// What the bot did can be replayed exactly from its recorded presses.
TEST(Autoplay, RecordedPressesReplayTheSameRun) {
    std::vector<std::string> lines;
    nlohmann::json first;
    {
        Harness h({"", 6});
        Autoplay bot(6, Autoplay::Record::Yes);
        for (int i = 0; i < 40 * 60; ++i) {
            bot.Frame(h.game());
            h.Frames(1);
        }
        lines = bot.recorded();
        first = DumpState(h.scene())["prefs"];
    }
    std::string text;
    for (auto& l : lines) text += l + "\n";
    std::string error;
    auto steps = ParseScript(text, error);
    ASSERT_TRUE(steps) << error;
    Harness h({"", 6});
    size_t next = 0;
    for (int i = 0; i < 40 * 60; ++i) {
        double t = h.scene().time.unscaledTimeSinceLevelLoad;
        while (next < steps->size() && (*steps)[next].at <= t + 1e-5) {
            auto& st = (*steps)[next++];
            if (st.kind == ScriptStep::Kind::Tap)
                h.Tap();
            else
                h.Click(st.argument);
        }
        h.Frames(1);
    }
    auto now = DumpState(h.scene())["prefs"]["ints"];
    // The guarded entries' key index is drawn anew by each write; the values must match.
    for (const char* key : {"Coins", "LevCount", "TotScore", "first", "IndexAvatar"})
        EXPECT_EQ(now[key], first["ints"][key]) << key;
    EXPECT_GT(first["ints"]["LevCount"].get<int>(), 1) << "the replayed run got somewhere";
}

// A window that loses focus stops the game like a backgrounded phone app: no time passes, the
// music pauses, the preferences are written; play resumes where it was.
TEST(Desktop, FocusLossStopsTheClockPausesMusicAndFlushes) {
    zest::test::TempDir dir;
    Harness h({dir.path()});
    h.Frames(2);
    h.Tap();
    h.Advance(1.0);
    auto& music = *h.gm().BackgroundAudio->GetComponent<AudioSource>();
    ASSERT_TRUE(music.isPlaying());
    double t = h.scene().time.timeSinceLevelLoad;
    int musicAt = music.timeSamples();
    Prefs::SetInt("Probe", 1);
    h.game().SetFocused(false);
    EXPECT_FALSE(Prefs::dirty()) << "flushed when the window lost focus";
    h.Advance(3.0);
    EXPECT_DOUBLE_EQ(h.scene().time.timeSinceLevelLoad, t) << "no game time passes";
    EXPECT_EQ(music.timeSamples(), musicAt);
    h.game().SetFocused(true);
    h.Advance(0.5);
    EXPECT_NEAR(h.scene().time.timeSinceLevelLoad, t + 0.5, 1e-3);
    EXPECT_GT(music.timeSamples(), musicAt) << "the music goes on from where it was";
}

// Headless, no audio device is opened (no audio thread, nothing to wait for at exit), and the
// sound bookkeeping runs just the same: the music plays and its clock moves, sources output
// nowhere.
TEST(Headless, OpensNoAudioDeviceYetEverySoundKeepsItsClock) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's silent driver is not a device asked for
    Harness h;
    auto& audio = h.scene().System<AudioSystem>();
    EXPECT_FALSE(audio.deviceOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the audio subsystem is not even started";
    h.Frames(2);
    auto& music = *h.gm().BackgroundAudio->GetComponent<AudioSource>();
    ASSERT_TRUE(music.isPlaying());
    const int at = music.timeSamples();
    h.Advance(1.0);
    EXPECT_NEAR(music.timeSamples() - at, 44100, 44100 / 30) << "a second of music, by our own clock";
    EXPECT_EQ(music.outputChannel(), -1);
}

// The stats' percentiles come from buckets: within 1 % of the exact nearest-rank value, never
// above the worst, which is exact; the worst frame's number is the frame that had it.
TEST(FrameStats, PercentilesWithinOnePercentAndTheWorstExact) {
    zest::app::FrameStats stats;
    std::vector<double> totals;
    for (int i = 1; i <= 1000; ++i) {
        zest::app::FrameStats::Frame f;
        f.update = 0.001 * i;              // 1 µs .. 1 ms
        f.render = i == 700 ? 12.5 : 0.5;  // one hitch, at frame 700
        stats.Add(f);
        totals.push_back(f.total());
    }
    const auto j = nlohmann::json::parse(stats.SummaryLine({{"stats", "summary"}}));
    EXPECT_EQ(j["frames"], 1000);
    EXPECT_NEAR(j["update_ms"]["median"].get<double>(), 0.5, 0.5 * 0.01 + 0.001);
    EXPECT_NEAR(j["update_ms"]["p99"].get<double>(), 0.99, 0.99 * 0.01 + 0.001);
    EXPECT_EQ(j["update_ms"]["worst"], 1.0);
    EXPECT_EQ(j["worst_frame"]["number"], 700);
    EXPECT_EQ(j["worst_frame"]["ms"], 12.5 + 0.7);
    EXPECT_EQ(j["frame_ms"]["worst"], 13.2);
    EXPECT_LE(j["frame_ms"]["p99"].get<double>(), j["frame_ms"]["worst"].get<double>());
    EXPECT_EQ(j["physics_ms"]["worst"], 0.0);
    // An interval line covers its own frames only, numbered within the whole run.
    stats.IntervalLine({});
    zest::app::FrameStats::Frame late;
    late.update = 3;
    stats.Add(late);
    const auto interval = nlohmann::json::parse(stats.IntervalLine({}));
    EXPECT_EQ(interval["frames"], 1);
    EXPECT_EQ(interval["worst_frame"]["number"], 1001);
    EXPECT_EQ(interval["frame_ms"]["median"], 3.0);
}
