#pragma once
// Timed input for headless runs: one command per line,
//   at <seconds> tap | click <object path> | key <name> | type <text> | drop <file>
//                | screenshot <file> | dump <file>
// (type: text typed into the focused field; drop: a file dropped on the window)
// Blank lines and lines starting with '#' are ignored; carriage returns ending a line are dropped.
// A malformed line (a time that is not a number from 0 to 10^7 seconds, an unknown command or key
// name) is an error that names the line, reported before anything runs.
#include <optional>
#include <string>
#include <vector>

namespace zest::app {

struct ScriptStep {
    double at = 0;
    enum class Kind { Tap, Click, Key, Type, Drop, Screenshot, Dump } kind = Kind::Tap;
    std::string argument;
    int line = 0;
};

std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string& error);
std::optional<std::vector<ScriptStep>> LoadScript(const std::string& path, std::string& error);

}  // namespace zest::app
