/*
 * Turns the argument vector into an Options value in one pass from left to right, and holds the
 * help text. Each argument is matched against a chain of names: a flag sets its field at once,
 * while an option with a value takes the next argument through one of two helpers that move the
 * loop index on. The first bad argument stops the pass with a message and no Options, so the
 * caller never gets a half-filled result. An option given twice keeps its last value. A rule that
 * ties two options together waits until the loop is over.
 */
#include "app/options.h"

#include <charconv>
#include <cstring>

namespace zest::app {

namespace {
// Succeeds only when the whole text is one number that fits T: from_chars reports overflow through
// ec, and p stops short of e when anything trails, as at the 'x' of '12x'. Empty text, a leading
// space and a leading '+' fail too, and so does a minus sign when T is unsigned.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}
}  // namespace

// Plain text, not derived from the chain in ParseOptions, so an option added there needs its line
// here too.
std::string UsageText() {
    return "Usage: zestorama [options]\n"
           "  --headless          no window: offscreen render, silent audio, fixed 1/60 s step\n"
           "  --frames N          run N frames, then quit\n"
           "  --seconds S         run S seconds (a sponsor break holds only the game clock), then quit\n"
           "  --seed N            seed the random generator (repeatable runs)\n"
           "  --data-dir DIR      where preferences and local services live\n"
           "                      (default $XDG_DATA_HOME/zestorama)\n"
           "  --script FILE       timed input: 'at <s> tap|click <path>|key <name>|screenshot <file>|dump <file>'\n"
           "  --autoplay          a bot plays the game\n"
           "  --record-script FILE  with --autoplay: write the bot's presses as a replayable script\n"
           "  --screenshot FILE   save the last frame as PNG\n"
           "  --dump-state FILE   write the game state as JSON at exit\n"
           "  --score-url URL     root address of the score service\n"
           "  --signed-out        the game-services sign-in is declined (no scores or achievements kept)\n"
           "  --log-file FILE     also write the log to FILE\n"
           "  --stats             at exit, one JSON line on stdout: frame count, median, p95, p99 and\n"
           "                      worst frame time, split into update, physics and render, the worst\n"
           "                      frame's number, start-up, first frame and exit times\n"
           "  --stats-every S     soak runs: also a JSON line of the same figures, with the resident\n"
           "                      memory, for every S seconds of game time (implies --stats)\n"
           "  --stats-frames FILE a line per frame into FILE: its number, its total, update, physics\n"
           "                      and render times, and the screens and panels shown (implies --stats)\n"
           "  --render            headless: render every frame as a window would (for --stats)\n"
           "  --help              this text\n"
           "  --version           the game's version\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i past the value so the loop does not read it as an option. Whatever follows is
        // taken as it stands, dashes included: '--script --autoplay' names a script called
        // '--autoplay'.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= argc) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // A path option given an empty name would quietly mean the default (or nothing).
        auto path = [&](std::string& out) -> bool {
            if (!value(out)) return false;
            if (out.empty()) {
                error = "option " + a + " needs a file or folder name, got an empty one";
                return false;
            }
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--signed-out") {
            o.signedOut = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--render") {
            o.renderHeadless = true;
        } else if (a == "--stats-every") {
            if (!value(v)) return std::nullopt;
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            // The negated test also refuses NaN, which strtod accepts by name and 's <= 0' would
            // let through. Zero is refused because Run adds this interval to the mark for its next
            // line; a mark that never moved would print a line every frame.
            if (v.empty() || *end != '\0' || !(s > 0) || s > 1e7) {
                error = "--stats-every needs a positive number of seconds, got '" + v + "'";
                return std::nullopt;
            }
            o.statsEvery = s;
            o.stats = true;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--help" || a == "-h") {
            // The pass goes on, so a bad argument later on the line still ends in an error instead
            // of the help text.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--frames") {
            long n = 0;
            if (!value(v)) return std::nullopt;
            // A windowed run reads a negative limit as no limit, so none may come from here. Zero
            // is accepted.
            if (!ParseNumber(v, n) || n < 0) {
                error = "--frames needs a whole number of frames, got '" + v + "'";
                return std::nullopt;
            }
            o.frames = n;
        } else if (a == "--seconds") {
            if (!value(v)) return std::nullopt;
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            // Zero is allowed here, unlike for --stats-every. The cap keeps the frame count in
            // range: at 60 steps a second, 1e7 seconds is about 600 million frames, which fits
            // even a 32-bit long.
            if (v.empty() || *end != '\0' || !(s >= 0) || s > 1e7) {
                error = "--seconds needs a number of seconds, got '" + v + "'";
                return std::nullopt;
            }
            o.seconds = s;
        } else if (a == "--seed") {
            unsigned long long n = 0;
            if (!value(v)) return std::nullopt;
            if (!ParseNumber(v, n)) {
                error = "--seed needs a whole number, got '" + v + "'";
                return std::nullopt;
            }
            // Held in an optional, so a seed of 0 still counts as given.
            o.seed = n;
        } else if (a == "--data-dir") {
            if (!path(o.dataDir)) return std::nullopt;
        } else if (a == "--screenshot") {
            if (!path(o.screenshot)) return std::nullopt;
        } else if (a == "--dump-state") {
            if (!path(o.dumpState)) return std::nullopt;
        } else if (a == "--log-file") {
            if (!path(o.logFile)) return std::nullopt;
        } else if (a == "--score-url") {
            // Goes through value, not path: an empty address is accepted, and Run then leaves the
            // score setting as it was.
            if (!value(o.scoreUrl)) return std::nullopt;
        } else if (a == "--record-script") {
            if (!path(o.recordScript)) return std::nullopt;
        } else if (a == "--stats-frames") {
            if (!path(o.statsFrames)) return std::nullopt;
            o.stats = true;
        } else if (a == "--script") {
            if (!path(o.script)) return std::nullopt;
        } else {
            error = "unknown option '" + a + "' (see --help)";
            return std::nullopt;
        }
    }
    // Tested after the loop so the two options may come in either order. The headless demo's own
    // bot does not count; the flag itself must be given.
    if (!o.recordScript.empty() && !o.autoplay) {
        error = "--record-script writes the bot's presses and needs --autoplay";
        return std::nullopt;
    }
    return o;
}

}  // namespace zest::app
