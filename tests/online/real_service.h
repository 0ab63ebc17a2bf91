#pragma once
// The real score service, zestorama-scores, as a child process on a free loopback port with a
// fresh database; stopped (and waited for) with the object.
#include <string>

namespace zest::test {

class RealScoreService {
public:
    // demoEntries > 0 fills the fresh database with made-up players across the four bands.
    explicit RealScoreService(int demoEntries = 0);
    ~RealScoreService();
    RealScoreService(const RealScoreService&) = delete;
    RealScoreService& operator=(const RealScoreService&) = delete;

    bool running() const { return port_ > 0; }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string dir_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace zest::test
