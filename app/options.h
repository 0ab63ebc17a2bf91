#pragma once
// The command line.
#include <optional>
#include <string>

namespace zest::app {

struct Options {
    bool headless = false;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::optional<unsigned long long> seed;
    std::string dataDir;
    std::string screenshot;
    std::string dumpState;
    std::string logFile;
    std::string scoreUrl;
    std::string script;
    bool autoplay = false;
    bool signedOut = false;            // the game-services player stays signed out
    std::string recordScript;          // with --autoplay: write the bot's presses as a script
    bool stats = false;                // one JSON line of frame timings at exit
    std::optional<double> statsEvery;  // soak runs: a line every so many seconds of game time
    std::string statsFrames;           // a line per frame into this file (implies --stats)
    bool renderHeadless = false;       // headless: render every frame, as a window does
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad argument returns nullopt and fills `error` with a one-line message.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);
std::string UsageText();

}  // namespace zest::app
