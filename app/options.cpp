#include "app/options.h"

#include <charconv>
#include <cstring>

namespace zest::app {

namespace {
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}
}  // namespace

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
           "  --help              this text\n"
           "  --version           the game's version\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= argc) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--signed-out") {
            o.signedOut = true;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--frames") {
            long n = 0;
            if (!value(v)) return std::nullopt;
            if (!ParseNumber(v, n) || n < 0) {
                error = "--frames needs a whole number of frames, got '" + v + "'";
                return std::nullopt;
            }
            o.frames = n;
        } else if (a == "--seconds") {
            if (!value(v)) return std::nullopt;
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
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
            o.seed = n;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--dump-state") {
            if (!value(o.dumpState)) return std::nullopt;
        } else if (a == "--log-file") {
            if (!value(o.logFile)) return std::nullopt;
        } else if (a == "--score-url") {
            if (!value(o.scoreUrl)) return std::nullopt;
        } else if (a == "--record-script") {
            if (!value(o.recordScript)) return std::nullopt;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else {
            error = "unknown option '" + a + "' (see --help)";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace zest::app
