#include "app/run.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/autoplay.h"
#include "app/desktop_events.h"
#include "app/game.h"
#include "app/script.h"
#include "app/state_dump.h"
#include "app/stats.h"
#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/web/web.h"
#include "platform/games.h"

namespace zest::app {

namespace {

constexpr float kHeadlessStep = 1.0f / 60.0f;
constexpr double kDemoSeconds = 10;  // long enough for the privacy answer, throws, drinks and a level end

struct ScriptRunner {
    std::vector<ScriptStep> steps;
    size_t next = 0;
    // Runs every step due at scene time t.
    void Due(Game& game, double t) {
        while (next < steps.size() && steps[next].at <= t + 1e-5) {  // recorded times carry 6 decimals
            const ScriptStep& s = steps[next++];
            switch (s.kind) {
                case ScriptStep::Kind::Tap:
                    game.Tap();
                    break;
                case ScriptStep::Kind::Click:
                    game.Click(s.argument);
                    break;
                case ScriptStep::Kind::Key:
                    game.Key(s.argument);
                    break;
                case ScriptStep::Kind::Type:
                    game.TypeText(s.argument);
                    break;
                case ScriptStep::Kind::Drop:
                    game.DropFile(s.argument);
                    break;
                case ScriptStep::Kind::Screenshot:
                    if (game.Screenshot(s.argument)) Log::Info("screenshot written to " + s.argument);
                    break;
                case ScriptStep::Kind::Dump:
                    if (WriteStateDump(game.scene(), s.argument)) Log::Info("state written to " + s.argument);
                    break;
            }
        }
    }
    double lastTime() const { return steps.empty() ? 0 : steps.back().at; }
};

// Hands the window's pending events to the game: first those taken in while the last frame
// waited for its time, then the ones queued since.
void PumpEvents(Game& game, const EventClock& clock, GameControllers& pads, bool& quit,
                std::vector<SDL_Event>& waited) {
    auto hand = [&](SDL_Event& e) {
        HandleEvent(game, e, clock, pads, quit);
        if (e.type == SDL_DROPFILE && e.drop.file) SDL_free(e.drop.file);
    };
    for (SDL_Event& e : waited) hand(e);
    waited.clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) hand(e);
}

// Sleeps until `until` (a performance counter value) with the window's events taken in as they
// come, so each keeps the moment SDL stamped it with; the thread sleeps in the display
// connection between events instead of waking every millisecond.
void WaitForFrameTime(Uint64 until, Uint64 freq, std::vector<SDL_Event>& waited) {
    for (;;) {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (now + freq / 2000 >= until) return;  // within half a millisecond: close enough
        const int ms = std::max(1, int((until - now) * 1000 / freq));
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, ms)) waited.push_back(e);
    }
}

// Why a file cannot be written at path, or "" when it can (as far as can be told before writing).
std::string CannotWrite(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path);
    if (fs::is_directory(p, ec)) return "it is a folder";
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (!fs::exists(parent, ec)) return "folder " + parent.string() + " does not exist";
    if (!fs::is_directory(parent, ec)) return parent.string() + " is not a folder";
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return "folder " + parent.string() + " is not writable";
    if (fs::exists(p, ec) && ::access(p.c_str(), W_OK) != 0) return "the file is not writable";
    return {};
}

// Creates the data folder when missing; "" when it can hold the game's files, else why not.
std::string UnusableDataDir(const std::string& dir) {
    namespace fs = std::filesystem;
    if (dir.empty()) return "no folder name (set HOME or XDG_DATA_HOME, or pass --data-dir)";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return ec ? ec.message() : std::string("it is not a folder");
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return "it is not writable";
    return {};
}

// What --stats measures around the frame loop.
struct StatsProbe {
    using Clock = std::chrono::steady_clock;
    bool on = false;
    std::optional<double> every;  // game seconds between soak lines
    double nextLine = 0;
    Clock::time_point start = Clock::now();  // the program's start, as near as main gets
    double startupMs = 0, firstFrameMs = 0, exitMs = 0;
    long residentAtEnd = 0;
    FrameStats frames;
    FrameLog frameLog;  // --stats-frames

    // One frame: the game step (its fixed steps counted as physics), then the render if any.
    void Frame(Game& game, float dt, bool render) {
        auto t0 = Clock::now();
        game.Frame(dt);
        auto t1 = Clock::now();
        if (render) game.renderer().Render(game.scene());
        auto t2 = Clock::now();
        if (!on) return;
        FrameStats::Frame f;
        f.physics = game.scene().lastFixedStepSeconds() * 1000.0;
        f.update = std::max(0.0, std::chrono::duration<double, std::milli>(t1 - t0).count() - f.physics);
        // A frame that draws nothing has no render time (two clock reads apart can still differ).
        f.render = render ? std::chrono::duration<double, std::milli>(t2 - t1).count() : 0.0;
        frames.Add(f);
        frameLog.Add(frames.frames(), f, game.scene());
        if (frames.frames() == 1) firstFrameMs = MillisecondsSince(start);
        const double gameSeconds = game.scene().time.unscaledTimeSinceLevelLoad;
        if (every && gameSeconds >= nextLine) {
            nlohmann::json extra = {{"stats", "interval"},
                                    {"game_seconds", gameSeconds},
                                    {"wall_seconds", MillisecondsSince(start) / 1000.0},
                                    {"resident_kib", FrameStats::ResidentKiB()}};
            std::printf("%s\n", frames.IntervalLine(extra).c_str());
            std::fflush(stdout);
            nextLine += *every;
        }
    }
};

int RunGame(const Options& o, const Game::Config& cfg, ScriptRunner& script, StatsProbe& stats, bool headlessRender);

}  // namespace

int Run(const Options& o) {
    // Every output is checked before anything runs, so a long run cannot end in a lost result.
    const std::pair<const char*, const std::string*> outputs[] = {{"--screenshot", &o.screenshot},
                                                                  {"--dump-state", &o.dumpState},
                                                                  {"--record-script", &o.recordScript},
                                                                  {"--stats-frames", &o.statsFrames}};
    for (auto& [option, path] : outputs) {
        if (path->empty()) continue;
        const std::string why = CannotWrite(*path);
        if (!why.empty()) {
            std::fprintf(stderr, "zestorama: %s %s cannot be written: %s\n", option, path->c_str(), why.c_str());
            return 2;
        }
    }
    if (!o.logFile.empty() && !Log::SetFile(o.logFile)) {
        std::fprintf(stderr, "zestorama: cannot open log file %s\n", o.logFile.c_str());
        return 2;
    }
    ScriptRunner script;
    if (!o.script.empty()) {
        std::string error;
        auto steps = LoadScript(o.script, error);
        if (!steps) {
            std::fprintf(stderr, "zestorama: %s\n", error.c_str());
            return 2;
        }
        script.steps = std::move(*steps);
    }

    Game::Config cfg;
    cfg.headless = o.headless;
    cfg.renderEveryFrame = !o.headless || o.renderHeadless;
    cfg.dataDir = o.dataDir.empty() ? Application::DefaultDataDir() : o.dataDir;
    if (const std::string why = UnusableDataDir(cfg.dataDir); !why.empty()) {
        std::fprintf(stderr, "zestorama: data folder '%s' cannot be used: %s\n", cfg.dataDir.c_str(), why.c_str());
        return 2;
    }
    if (o.seed) {
        cfg.seed = *o.seed;
        cfg.seeded = true;
    }
    cfg.settings.ApplyEnvironment();
    if (!o.scoreUrl.empty()) {
        cfg.settings.scoreRootUrl = o.scoreUrl;
        if (cfg.settings.scoreRootUrl.back() != '/') cfg.settings.scoreRootUrl += '/';
    }

    // Read when the game first reaches the game services.
    platform::DesktopGamesDefaults().signedOut = o.signedOut;

    StatsProbe stats;
    stats.on = o.stats;
    stats.every = o.statsEvery;
    if (o.statsEvery) stats.nextLine = *o.statsEvery;
    if (!o.statsFrames.empty() && !stats.frameLog.Open(o.statsFrames)) {
        std::fprintf(stderr, "zestorama: --stats-frames %s cannot be written\n", o.statsFrames.c_str());
        return 2;
    }
    const bool headlessRender = o.headless && o.renderHeadless;
    int rc = RunGame(o, cfg, script, stats, headlessRender);
    if (!stats.frameLog.Close()) {
        std::fprintf(stderr, "zestorama: --stats-frames %s: the write failed\n", o.statsFrames.c_str());
        if (rc >= 0) rc = 1;
    }
    if (stats.on && rc >= 0) {
        nlohmann::json extra = {{"stats", "summary"},
                                {"headless", o.headless},
                                {"rendered", !o.headless || headlessRender},
                                {"startup_ms", stats.startupMs},
                                {"first_frame_ms", stats.firstFrameMs},
                                {"exit_ms", stats.exitMs},
                                {"resident_kib", stats.residentAtEnd},
                                {"web_started", Web::clientStarted()}};
        std::printf("%s\n", stats.frames.SummaryLine(extra).c_str());
    }
    return rc < 0 ? 1 : rc;
}

namespace {

// The launch itself; -1 when the game could not start.
int RunGame(const Options& o, const Game::Config& cfg, ScriptRunner& script, StatsProbe& stats, bool headlessRender) {
    auto owned = std::make_unique<Game>();
    Game& game = *owned;
    if (!game.Init(cfg)) return -1;
    stats.startupMs = MillisecondsSince(stats.start);
    // Headless with nothing asked of it, the run is a short demo: the bot plays a few seconds,
    // so a newcomer without a display sees real play (and its summary) rather than an idle title.
    const bool demo = o.headless && !o.frames && !o.seconds && o.script.empty();
    std::optional<Autoplay> bot;
    if (o.autoplay || demo)
        bot.emplace(o.seed.value_or(1), o.recordScript.empty() ? Autoplay::Record::No : Autoplay::Record::Yes);
    Log::Info("Zestorama " + Application::version() + (o.headless ? " (headless)" : "") + ", data in " + cfg.dataDir);

    // How long to run: frames or seconds when asked; headless without either runs a short demo
    // (long enough for the script, if any); a window runs until closed.
    long frameLimit = -1;
    if (o.frames)
        frameLimit = *o.frames;
    else if (o.seconds)
        frameLimit = long(*o.seconds / kHeadlessStep + 0.5);
    else if (demo)
        frameLimit = long(kDemoSeconds / kHeadlessStep);
    else if (o.headless)
        frameLimit = long((std::max(5.0, script.lastTime() + 0.5)) / kHeadlessStep);
    if (demo)
        Log::Info("Headless demo: the bot plays for " + std::to_string(int(kDemoSeconds)) +
                  " seconds (--frames or --seconds choose the length, --screenshot keeps the last frame)");

    bool quit = false;
    long frames = 0;
    if (o.headless) {
        script.Due(game, 0);
        while (!quit && frames < frameLimit && !Application::quitRequested()) {
            if (bot) bot->Frame(game);
            stats.Frame(game, kHeadlessStep, headlessRender);
            ++frames;
            script.Due(game, game.scene().time.unscaledTimeSinceLevelLoad);
        }
    } else {
        Uint64 freq = SDL_GetPerformanceFrequency();
        Uint64 last = SDL_GetPerformanceCounter();
        double gameSeconds = 0;
        GameControllers pads;
        // Presses are placed in time by their events' own stamps, from the moment each frame
        // was taken at; a backgrounded game's clock stands still, so its mark moves on with it.
        EventClock clock;
        clock.Mark(0, SDL_GetTicks());
        std::vector<SDL_Event> waited;  // taken in while pacing, handed over with the next frame
        while (!quit && !Application::quitRequested()) {
            PumpEvents(game, clock, pads, quit, waited);
            Uint64 now = SDL_GetPerformanceCounter();
            const Uint32 nowTicks = SDL_GetTicks();
            float dt = float(double(now - last) / double(freq));
            last = now;
            if (game.focused()) {
                if (bot) bot->Frame(game);
                stats.Frame(game, dt, true);
                gameSeconds = game.scene().time.unscaledTimeSinceLevelLoad;
                clock.Mark(gameSeconds, nowTicks);
                script.Due(game, gameSeconds);
                ++frames;
            } else {
                clock.Mark(gameSeconds, nowTicks);
                SDL_Delay(50);  // backgrounded: nothing advances, nothing spins
            }
            if (frameLimit >= 0 && frames >= frameLimit) break;
            // Pace to the asked frame rate when vsync does not (software renderer, no vsync).
            int target = game.scene().time.targetFrameRate;
            if (target > 0) WaitForFrameTime(now + freq / Uint64(target), freq, waited);
        }
        for (SDL_Event& e : waited)
            if (e.type == SDL_DROPFILE && e.drop.file) SDL_free(e.drop.file);
    }

    int rc = 0;
    if (!o.screenshot.empty()) {
        if (game.Screenshot(o.screenshot))
            Log::Info("screenshot written to " + o.screenshot);
        else
            rc = 1;
    }
    if (!o.dumpState.empty() && !WriteStateDump(game.scene(), o.dumpState)) rc = 1;
    if (bot) {
        std::printf("%s\n", bot->Summary(game).c_str());
        if (!o.recordScript.empty()) {
            std::FILE* f = std::fopen(o.recordScript.c_str(), "w");
            if (!f) {
                Log::Error("cannot write " + o.recordScript);
                rc = 1;
            } else {
                for (auto& line : bot->recorded()) std::fprintf(f, "%s\n", line.c_str());
                std::fclose(f);
            }
        }
    }
    stats.residentAtEnd = FrameStats::ResidentKiB();
    // Exit: from the end of play to everything closed (preferences flushed, scene and devices gone).
    const auto exitFrom = std::chrono::steady_clock::now();
    AudioSystem::LeaveDeviceToProcessExit();  // the program ends next: no wait for the audio thread
    game.Shutdown();
    owned.reset();
    stats.exitMs = MillisecondsSince(exitFrom);
    return rc;
}

}  // namespace

}  // namespace zest::app
