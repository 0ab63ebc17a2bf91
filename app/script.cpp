/*
 * Reads a timed input script into a list of steps ordered by time. LoadScript fetches the file's
 * text and ParseScript does the rest, splitting each line into the word 'at', a time, a command
 * and the remaining text as its argument. The first bad line ends the parse, and no steps are
 * returned. ScriptRunner in app/run.cpp walks the list with one forward index, so it depends on
 * the order.
 */
#include "app/script.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zest::app {

namespace {
constexpr double kMaxScriptSeconds = 1e7;  // the longest --seconds takes, too
}  // namespace

std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string& error) {
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so the number matches the line in
        // the file.
        ++number;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        std::string at, when, verb;
        words >> at >> when >> verb;
        auto fail = [&](const std::string& why) {
            error = "script line " + std::to_string(number) + ": " + why + ": '" + line + "'";
            return std::nullopt;
        };
        if (at != "at") return fail("expected 'at <seconds> <command>'");
        char* end = nullptr;
        double seconds = std::strtod(when.c_str(), &end);
        if (when.empty() || *end != '\0' || !(seconds >= 0)) return fail("bad time");
        // The run counts frames in whole numbers; a time past what a run can reach would wrap.
        if (!(seconds <= kMaxScriptSeconds))
            return fail("time past " + std::to_string(long(kMaxScriptSeconds)) + " seconds");
        std::string rest;
        // The argument is the rest of the line, not one word, so inner spaces survive: 'at 2 click
        // Menu/Play Button' gives 'Menu/Play Button'.
        std::getline(words, rest);
        size_t b = rest.find_first_not_of(" \t");
        rest = b == std::string::npos ? "" : rest.substr(b);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
        ScriptStep s;
        s.at = seconds;
        s.line = number;
        s.argument = rest;
        if (verb == "tap") {
            if (!rest.empty()) return fail("tap takes no argument");
            s.kind = ScriptStep::Kind::Tap;
        } else if (verb == "click" || verb == "key" || verb == "type" || verb == "drop" || verb == "screenshot" ||
                   verb == "dump") {
            if (rest.empty()) return fail(verb + " needs an argument");
            if (verb == "key" && SDL_GetKeyFromName(rest.c_str()) == SDLK_UNKNOWN) {
                return fail("unknown key name '" + rest + "'");
            }
            s.kind = verb == "click"  ? ScriptStep::Kind::Click
                     : verb == "key"  ? ScriptStep::Kind::Key
                     : verb == "type" ? ScriptStep::Kind::Type
                     : verb == "drop" ? ScriptStep::Kind::Drop
                     : verb == "dump" ? ScriptStep::Kind::Dump
                                      : ScriptStep::Kind::Screenshot;
        } else {
            return fail("unknown command '" + verb + "'");
        }
        steps.push_back(std::move(s));
    }
    // Stable, so steps that share a time run in the order they were written.
    // ScriptRunner::lastTime also relies on the latest step being at the back.
    std::stable_sort(steps.begin(), steps.end(), [](const ScriptStep& a, const ScriptStep& b) { return a.at < b.at; });
    return steps;
}

std::optional<std::vector<ScriptStep>> LoadScript(const std::string& path, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read script " + path;
        return std::nullopt;
    }
    std::stringstream ss;
    // An empty file is no error: nothing is inserted, str() returns an empty text, and the result
    // is an empty list.
    ss << f.rdbuf();
    return ParseScript(ss.str(), error);
}

}  // namespace zest::app
