/*
 * Runs the real score service as a child process with its own temporary directory for the database
 * and log. The constructor asks for port 0, so the system picks a free one, and learns the number
 * from the first line the child prints. The destructor stops the child before removing the
 * directory it writes to.
 */
#include "tests/online/real_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

extern char** environ;

namespace zest::test {

RealScoreService::RealScoreService(int demoEntries) {
    std::string base = std::filesystem::temp_directory_path().string() + "/zest-scores-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return;
    dir_ = buf.data();

    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ + "/service.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args{ZEST_SCORES_BINARY, "--listen", "127.0.0.1:0", "--db", dir_ + "/scores.db"};
    if (demoEntries > 0) args.insert(args.end(), {"--demo-entries", std::to_string(demoEntries)});
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that exits early ends the read below at once
    // instead of using up the ten seconds.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;

    // "listening on 127.0.0.1:PORT", within ten seconds.
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && text.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char chunk[256];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, size_t(n));
    }
    close(out[0]);
    auto colon = text.rfind(':', text.find('\n'));
    if (text.rfind("listening on ", 0) == 0 && colon != std::string::npos) port_ = std::atoi(text.c_str() + colon + 1);
}

RealScoreService::~RealScoreService() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Up to 200 waits of 10 ms give the child about two seconds to stop by itself. Once it has
        // been reaped, the next waitpid returns -1, not 0, so no SIGKILL follows.
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace zest::test
