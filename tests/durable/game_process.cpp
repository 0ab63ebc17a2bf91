/*
 * Forks and execs the game with its stdout and stderr sent to files, then polls for its end and
 * turns the wait status into an Exit. Kill, Wait and the destructor share pid_ and reaped_: a
 * signal goes out only while the child is unreaped, because the system may give its pid to another
 * process afterwards. The output files can be read while the game still runs. RunGame does the
 * whole sequence in one call.
 */
#include "tests/durable/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace zest::test {

GameProcess::GameProcess(const std::vector<std::string>& args, const std::string& outDir,
                         const std::function<void()>& inChild) {
    static int serial = 0;
    // Process id and serial keep runs that share a folder apart: the third game started by process
    // 812 writes game-812-3.out and game-812-3.err.
    const std::string stem = outDir + "/game-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    out_ = stem + ".out";
    err_ = stem + ".err";
    std::vector<std::string> argv{ZEST_GAME_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 means the output files could not be opened, 127 below that the binary could not be
        // started.
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (inChild) inChild();
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
}

GameProcess::~GameProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void GameProcess::Kill(int signal) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

Exit GameProcess::Wait(double timeoutSeconds) {
    Exit e;
    if (pid_ <= 0 || reaped_) return e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The game may end by itself just before the kill, so timedOut can come with either an
            // exit code or a signal.
            e.timedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

std::string GameProcess::Stdout() const { return ReadText(out_); }
std::string GameProcess::Stderr() const { return ReadText(err_); }

Exit RunGame(const std::vector<std::string>& args, const std::string& outDir, std::string* err, double timeoutSeconds,
             const std::function<void()>& inChild) {
    GameProcess p(args, outDir, inChild);
    Exit e = p.Wait(timeoutSeconds);
    if (err) *err = p.Stderr();
    return e;
}

}  // namespace zest::test
