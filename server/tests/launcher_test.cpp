// The run command's launcher (scripts/score_service.sh): it tells our service from another
// program on the port, reuses ours, refuses a taken port plainly, and stops what it started.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;

namespace {

struct Shell {
    int status = -1;
    std::string out;
};

// Runs `commands` in bash with the launcher's functions loaded, from the source tree.
Shell RunLauncher(const std::string& commands) {
    std::string script = "cd '" ZEST_SOURCE_DIR "' && export ZEST_SCORES_BIN='" ZEST_SCORES_BINARY
                         "' && source scripts/score_service.sh && " +
                         commands;
    std::string cmd = "bash -c \"" + script + "\" 2>&1";
    Shell r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Another program on a loopback port: it answers every connection with a web page of its own.
class OtherProgram {
public:
    OtherProgram() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) close(c);
                    return;
                }
                const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
                send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~OtherProgram() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port that nothing listens on (bound and released again).
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

TEST(Launcher, TellsOurServiceFromAnotherProgram) {
    RunningService ours;
    OtherProgram other;
    const int none = FreePort();
    EXPECT_EQ(RunLauncher("zest_scores_probe " + std::to_string(ours.port())).out, "ours\n");
    EXPECT_EQ(RunLauncher("zest_scores_probe " + std::to_string(other.port())).out, "other\n");
    EXPECT_EQ(RunLauncher("zest_scores_probe " + std::to_string(none)).out, "none\n");
}

TEST(Launcher, ReusesOursRefusesATakenPortAndStopsWhatItStarted) {
    TempDir dir;
    const std::string data = (dir.path() / "data").string();
    {
        RunningService ours;
        auto r = RunLauncher("export ZEST_SCORES_PORT=" + std::to_string(ours.port()) + "; zest_scores_start '" + data +
                             "' && echo pid=[\\$zest_scores_pid]");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("already running"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("pid=[]"), std::string::npos) << "nothing of its own to stop: " << r.out;
    }
    {
        OtherProgram other;
        auto r = RunLauncher("export ZEST_SCORES_PORT=" + std::to_string(other.port()) + "; zest_scores_start '" +
                             data + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("taken by another program"), std::string::npos) << r.out;
    }
    // A free port: started with its database in the data folder, answering, and gone after the stop.
    const int port = FreePort();
    const std::string p = std::to_string(port);
    auto r = RunLauncher("export ZEST_SCORES_PORT=" + p + " ZEST_SCORES_DEMO=4; zest_scores_start '" + data +
                         "' && zest_scores_probe " + p + " && zest_scores_stop && zest_scores_probe " + p);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Score service on 127.0.0.1:" + p), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ours\nnone\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "scores.db"));
    // Played again at once: the probes' connections still linger on the port in TIME_WAIT, and
    // the service binds it all the same.
    auto again = RunLauncher("export ZEST_SCORES_PORT=" + p + " ZEST_SCORES_DEMO=0; zest_scores_start '" + data +
                             "' && zest_scores_stop");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("Score service on 127.0.0.1:" + p), std::string::npos) << again.out;
}
