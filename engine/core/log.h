#pragma once
// The engine log: one text line per entry, three levels, to stderr and an optional file.
// Tests capture the lines to assert the exact texts the game writes.
#include <string>
#include <string_view>
#include <vector>

namespace zest {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    // What only someone chasing a problem wants: written and captured only once debug lines
    // are asked for (SetDebug, or ZEST_LOG_DEBUG=1 in the environment).
    static void Debug(std::string_view text) {
        if (DebugOn()) Write(LogLevel::Debug, text);
    }
    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }
    static void Write(LogLevel level, std::string_view text);

    // Opens (appends to) a log file; empty path closes it. Returns false when it cannot be opened.
    static bool SetFile(const std::string& path);
    static void SetStderr(bool on);
    static void SetDebug(bool on);
    static bool DebugOn();

    // Capture keeps every line in memory until StopCapture (used by tests and the state dump).
    static void StartCapture();
    static std::vector<LogLine> StopCapture();
    static const std::vector<LogLine>& Captured();
    static bool Contains(std::string_view text, LogLevel level);
};

// "{0}"-style composite formatting for the game's quoted log texts.
std::string Format(std::string_view pattern, std::initializer_list<std::string> args);

}  // namespace zest
