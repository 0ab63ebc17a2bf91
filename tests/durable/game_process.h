#pragma once
// The real game as a child process, for tests that must see what a player's machine sees: a
// kill at any moment, a file-size limit, no display.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/harness.h"  // ReadText

namespace zest::test {

struct Exit {
    bool exited = false;  // false: killed by a signal (or still running at the time-out)
    int code = -1;        // exit code when exited
    int signal = 0;       // the signal that ended it otherwise
    bool timedOut = false;
};

class GameProcess {
public:
    // Starts the game binary with args (no program name); stdout and stderr go to files in outDir.
    // `inChild` runs in the child before the game starts (environment, limits).
    GameProcess(const std::vector<std::string>& args, const std::string& outDir,
                const std::function<void()>& inChild = nullptr);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t pid() const { return pid_; }
    void Kill(int signal);
    // Waits for the end, killing the game after timeoutSeconds.
    Exit Wait(double timeoutSeconds);
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    std::string out_, err_;
    bool reaped_ = false;
};

// Runs the game to its end (or the time-out) and returns how it ended.
Exit RunGame(const std::vector<std::string>& args, const std::string& outDir, std::string* err = nullptr,
             double timeoutSeconds = 60, const std::function<void()>& inChild = nullptr);

}  // namespace zest::test
