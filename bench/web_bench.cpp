// What the per-frame web pump costs while requests are in flight: a loopback listener that
// takes connections and never answers holds every request open (a score service that hangs,
// or a full leaderboard refresh of 121 pictures waiting on a slow network).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/web/web.h"

namespace {

// Listens on 127.0.0.1 and never accepts: connections complete in the kernel's backlog and the
// requests sent on them are never read, so each stays in flight.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1024) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Arguments: requests in flight, connections allowed per host.
void BM_PumpWithRequestsInFlight(benchmark::State& state) {
    SilentListener listener;
    if (!listener.port()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    zest::Web::CancelAll();
    zest::Web::settings() = zest::Web::Settings{};
    zest::Web::settings().maxConnectionsPerHost = long(state.range(1));
    zest::Web::settings().maxConnections = long(state.range(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.port()) + "/avatars/";
    std::vector<zest::WebRequestRef> requests;
    for (int i = 0; i < state.range(0); ++i)
        requests.push_back(zest::Web::Get(base + std::to_string(i) + ".jpg", zest::WebKind::Picture));
    for (int i = 0; i < 50; ++i) zest::Web::Pump();  // connected and sent: now they only wait
    if (zest::Web::inFlight() != requests.size()) {
        state.SkipWithError("not every request is waiting on the listener");
        zest::Web::CancelAll();
        return;
    }
    for (auto _ : state) zest::Web::Pump();
    size_t done = 0;
    for (auto& r : requests) done += r->isDone();
    state.counters["in_flight"] = double(zest::Web::inFlight());
    state.counters["done"] = double(done);
    zest::Web::CancelAll();
    zest::Web::settings() = zest::Web::Settings{};
}
BENCHMARK(BM_PumpWithRequestsInFlight)
    ->Args({0, 6})
    ->Args({8, 6})
    ->Args({121, 6})
    ->Args({121, 121})
    ->Args({500, 24})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
