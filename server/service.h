#pragma once
// The HTTP front of the score service: the game's endpoints under "tandivo/Zestorama/", each
// request checked at the edge and refused with an empty body and one log line when it does not
// pass, then handed to the store.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "server/rate_limit.h"
#include "server/store.h"

namespace httplib {
class Server;
}

namespace zest::scores {

inline constexpr int kDefaultPort = 47615;
// What GET /zestorama-scores/health answers, so a launcher can tell this service from another
// program on the port.
inline constexpr const char* kHealthMarker = "zestorama-scores ok";

struct ServiceConfig {
    std::string host = "127.0.0.1";
    int port = kDefaultPort;  // 0 picks a free port
    int threads = 8;
    // Connections waiting for a worker; beyond this a new connection is refused at once.
    std::size_t maxPending = 128;
    // One leaderboard refresh is an upload, a post and five reads, plus up to 121 pictures from
    // one address; the defaults leave several refreshes a minute of room.
    RateRule perIdentifier{60, 60};
    RateRule perAddress{1000, 1000};
    // When the peer is this address, the client address is the last one in X-Forwarded-For.
    std::string trustedProxy;
    std::size_t maxPictureBytes = 256 * 1024;
    std::int64_t maxPicturePixels = 1024 * 1024;
    int maxPictureSide = 4096;
    int keepAliveSeconds = 2;
    int ioTimeoutSeconds = 5;
};

using LogSink = std::function<void(const std::string& line)>;

class ScoreService {
public:
    // `log` receives one line per event; the default writes to stderr with a time stamp.
    ScoreService(ScoreStore& store, ServiceConfig config, LogSink log = {});
    ~ScoreService();
    ScoreService(const ScoreService&) = delete;
    ScoreService& operator=(const ScoreService&) = delete;

    // Binds the listening socket; false (and a log line) when the address cannot be had.
    bool Bind();
    // The bound port (useful with port 0).
    int Port() const { return port_; }
    // Serves until Stop(); call after Bind().
    void Run();
    // True once Run() is accepting connections.
    bool Running() const;
    // Ends Run(); has no effect before Run() has started accepting.
    void Stop();

private:
    class Handlers;
    ScoreStore& store_;
    ServiceConfig config_;
    LogSink log_;
    std::string pictureKey_;
    RateLimiter limiter_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<Handlers> handlers_;
    int port_ = 0;
};

}  // namespace zest::scores
