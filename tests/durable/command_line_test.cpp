// The game as started from a shell: mistakes on the command line are reported before anything
// runs, a missing display is an error rather than an invisible game, and a file-size limit makes
// saving fail rather than killing the game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/durable/game_process.h"
#include "tests/support/harness.h"

using namespace zest;
namespace fs = std::filesystem;

namespace {

TEST(CommandLine, UnusableFoldersAndOutputsAreRefusedBeforeTheRun) {
    test::TempDir work;
    std::ofstream(work.File("plain")) << "x";
    fs::create_directories(work.File("locked"));
    ::chmod(work.File("locked").c_str(), 0555);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string data = work.File("data");
    const Case cases[] = {
        {{"--data-dir", ""}, "option --data-dir needs a file or folder name, got an empty one"},
        {{"--data-dir", work.File("plain")}, "data folder '" + work.File("plain") + "' cannot be used"},
        {{"--data-dir", work.File("plain") + "/below"}, "cannot be used"},
        {{"--data-dir", data, "--screenshot", work.File("nowhere/shot.png")},
         "--screenshot " + work.File("nowhere/shot.png") + " cannot be written: folder " + work.File("nowhere") +
             " does not exist"},
        {{"--data-dir", data, "--dump-state", work.path()}, "cannot be written: it is a folder"},
        {{"--data-dir", data, "--log-file", work.File("plain") + "/log"}, "cannot open log file"},
        {{"--data-dir", data, "--record-script", work.File("bot.txt")}, "needs --autoplay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"--headless", "--frames", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        const test::Exit e = test::RunGame(args, work.path(), &err);
        EXPECT_TRUE(e.exited);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("[info]"), std::string::npos) << "nothing may run first:\n" << err;
    }
    // Root may write anywhere; only an unprivileged run can meet a locked folder.
    if (::geteuid() != 0) {
        std::string err;
        const test::Exit e =
            test::RunGame({"--headless", "--frames", "5", "--data-dir", work.File("locked/data")}, work.path(), &err);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(err.find("cannot be used"), std::string::npos) << err;
    }
    ::chmod(work.File("locked").c_str(), 0755);
}

TEST(CommandLine, ScriptMistakesNameTheirLineBeforeTheRun) {
    test::TempDir work;
    std::ofstream(work.File("s.txt")) << "at 1 tap\nat 1e18 tap\n";
    std::string err;
    const test::Exit e =
        test::RunGame({"--headless", "--data-dir", work.File("d"), "--script", work.File("s.txt")}, work.path(), &err);
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(err.find("script line 2: time past 10000000 seconds"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(work.File("d"))) << "nothing ran";
}

TEST(CommandLine, NoDisplayWithoutHeadlessIsAnErrorThatPointsToHeadless) {
    test::TempDir work;
    std::string err;
    const test::Exit e = test::RunGame({"--frames", "30", "--data-dir", work.File("d")}, work.path(), &err, 30, [] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
    });
    EXPECT_TRUE(e.exited);
    EXPECT_NE(e.code, 0);
    EXPECT_NE(err.find("No display was found"), std::string::npos) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
}

// prlimit --fsize: the signal the kernel sends for an oversized write must not end the game; the
// save fails (once in the log), the old file survives, and the game plays on to its end.
TEST(CommandLine, AFileSizeLimitFailsTheSaveNotTheGame) {
    test::TempDir work;
    const std::string data = work.File("d");
    {
        std::string err;
        ASSERT_EQ(test::RunGame({"--headless", "--seconds", "1", "--data-dir", data}, work.path(), &err).code, 0)
            << err;
    }
    const std::string before = test::ReadText(data + "/prefs.json");
    ASSERT_FALSE(before.empty());
    // The limit holds for every regular file the game writes, its log too: the log goes through a
    // pipe, which no size limit touches.
    const std::string fifo = work.File("err.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string err;
    std::thread reader([&] { err = test::ReadText(fifo); });
    const test::Exit e =
        test::RunGame({"--headless", "--autoplay", "--seconds", "90", "--seed", "4", "--data-dir", data}, work.path(),
                      nullptr, 60, [&fifo] {
                          const int fd = ::open(fifo.c_str(), O_WRONLY);
                          if (fd >= 0) ::dup2(fd, 2);
                          rlimit small{64, 64};  // below any preferences file
                          ::setrlimit(RLIMIT_FSIZE, &small);
                      });
    reader.join();
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.code, 0);
    size_t failures = 0;
    for (size_t at = 0; (at = err.find("[error] Preferences could not be saved", at)) != std::string::npos; ++at)
        ++failures;
    EXPECT_EQ(failures, 1u) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("the previous file is intact"), std::string::npos) << err;
    EXPECT_EQ(test::ReadText(data + "/prefs.json"), before);
}

// "--headless" and nothing else is the demo a newcomer without a display sees: some seconds of
// the bot playing, said so in the log, rather than an idle title.
TEST(CommandLine, HeadlessOnItsOwnPlaysAShortDemo) {
    test::TempDir work;
    std::string err;
    const test::Exit e = test::RunGame(
        {"--headless", "--data-dir", work.File("d"), "--dump-state", work.File("state.json")}, work.path(), &err);
    ASSERT_EQ(e.code, 0) << err;
    EXPECT_NE(err.find("Headless demo: the bot plays for 10 seconds"), std::string::npos) << err;
    const nlohmann::json state = nlohmann::json::parse(test::ReadText(work.File("state.json")), nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    EXPECT_NEAR(state.value("unscaledTime", 0.0), 10.0, 0.1);
    EXPECT_GT(state["stats"].value("throws", 0), 2) << "the bot played";
    EXPECT_GT(state["stats"].value("cuts", 0), 0);
}

// The run command's headless demo (its script, with the arguments scripts/play.sh gives it):
// every picture shows what its name says, checked from a state dump taken at the same moment.
TEST(CommandLine, TheDemoPicturesShowWhatTheirNamesSay) {
    test::TempDir work;
    const std::string script = std::string(ZEST_ASSET_DIR) + "/../scripts/demo.script";
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    std::ofstream withDumps(work.File("demo.script"));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        withDumps << line << "\n";
        std::istringstream words(line);
        std::string at, time, what, file;
        if (!(words >> at >> time >> what >> file) || at != "at" || what != "screenshot") continue;
        const std::string name = fs::path(file).stem().string();
        names.push_back(name);
        withDumps << "at " << time << " dump dumps/" << name << ".json\n";
    }
    withDumps.close();
    fs::create_directories(work.File("demo-shots"));
    fs::create_directories(work.File("dumps"));
    std::string err;
    const std::string dir = work.path();
    const test::Exit e = test::RunGame({"--headless", "--autoplay", "--seconds", "10", "--seed", "7", "--data-dir",
                                        work.File("d"), "--script", work.File("demo.script")},
                                       work.path(), &err, 60, [dir] { (void)::chdir(dir.c_str()); });
    ASSERT_EQ(e.code, 0) << err;

    using Json = nlohmann::json;
    auto active = [](const Json& state, const std::string& path) {
        for (const Json& o : state["objects"])
            if (o.value("path", "") == path) return o.value("active", false);
        return false;
    };
    auto present = [](const Json& state, const std::string& path) {
        for (const Json& o : state["objects"])
            if (o.value("path", "").rfind(path, 0) == 0) return true;
        return false;
    };
    const std::map<std::string, std::function<void(const Json&)>> says = {
        {"01-title",
         [&](const Json& s) {
             EXPECT_TRUE(active(s, "Canvas/Title"));
             EXPECT_FALSE(present(s, "AdsConsentForm")) << "the privacy form has been answered";
             EXPECT_EQ(s["stats"].value("throws", -1), 0);
         }},
        {"02-throw", [&](const Json& s) { EXPECT_GE(s["stats"].value("throws", 0), 1); }},
        {"03-cut", [&](const Json& s) { EXPECT_GE(s["stats"].value("cuts", 0), 1); }},
        {"04-drink", [&](const Json& s) { EXPECT_GE(s["stats"].value("drinks", 0), 1); }},
        {"05-level-end", [&](const Json& s) { EXPECT_TRUE(active(s, "Canvas/Panels/LevelComplete")); }},
    };
    EXPECT_EQ(names.size(), says.size()) << "a picture with no check, or a check with no picture";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(work.File("demo-shots/" + name + ".png")));
        const Json state = Json::parse(test::ReadText(work.File("dumps/" + name + ".json")), nullptr, false);
        ASSERT_FALSE(state.is_discarded());
        auto check = says.find(name);
        ASSERT_NE(check, says.end()) << "no check for this picture";
        check->second(state);
    }
}

}  // namespace
