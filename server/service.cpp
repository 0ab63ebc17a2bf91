#include "server/service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "server/keys.h"
#include "server/validate.h"

namespace zest::scores {

namespace {

constexpr const char* kBase = "/tandivo/Zestorama/";

// Set while a connection is being turned away because every worker is busy.
thread_local bool tl_shedding = false;
// Set once a refusal of the current request has been logged, so the error handler does not log
// it a second time.
thread_local bool tl_logged = false;

// A fixed pool of workers with a bounded waiting line. httplib hands each accepted connection
// over as a job that owns the socket, so a job can never simply be dropped: past the bound it
// runs at once on the accepting thread, marked so the request is refused without work.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(int threads, std::size_t maxPending) : maxPending_(maxPending) {
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    }
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock lock(mutex_);
            if (jobs_.size() < maxPending_) {
                jobs_.push_back(std::move(fn));
                cond_.notify_one();
                return;
            }
        }
        tl_shedding = true;
        fn();
        tl_shedding = false;
    }

    void shutdown() override {
        {
            std::unique_lock lock(mutex_);
            stopping_ = true;
        }
        cond_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                cond_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
        }
    }

    std::size_t maxPending_;
    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable cond_;
    bool stopping_ = false;
};

void DefaultLog(const std::string& line) {
    // Workers log at the same time; one lock keeps each line whole.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::cerr << stamp << ' ' << line << '\n' << std::flush;
}

bool IsIpAddress(const std::string& s) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// A path as it may appear in a log line: printable ASCII only, short, and with picture names
// left out, since the owner fetches its own picture by its identifier.
std::string LoggablePath(const std::string& path) {
    std::string p = path;
    const std::string avatars = std::string(kBase) + "avatars/";
    if (p.rfind(avatars, 0) == 0) return avatars + "...";
    std::string out;
    for (char c : p.substr(0, 80)) out += (c > 0x20 && c < 0x7F) ? c : '?';
    if (p.size() > 80) out += "...";
    return out;
}

}  // namespace

class ScoreService::Handlers {
public:
    explicit Handlers(ScoreService& s) : s_(s) {}

    void Install(httplib::Server& http) {
        const std::string base = kBase;
        http.Post(base + "PostScore.php",
                  [this](const httplib::Request& req, httplib::Response& res) { PostScore(req, res); });
        http.Post(base + "UpAvatar.php",
                  [this](const httplib::Request& req, httplib::Response& res) { UpAvatar(req, res); });
        http.Post(base + "GetScore.php",
                  [this](const httplib::Request& req, httplib::Response& res) { GetScore(req, res); });
        http.Post(base + "GetMyScore.php",
                  [this](const httplib::Request& req, httplib::Response& res) { GetMyScore(req, res); });
        http.Get(base + R"(avatars/([^/]*)\.jpg)",
                 [this](const httplib::Request& req, httplib::Response& res) { GetPicture(req, res); });
        http.Get("/zestorama-scores/health",
                 [this](const httplib::Request& req, httplib::Response& res) { Health(req, res); });

        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            tl_logged = false;
            if (!tl_shedding) return httplib::Server::HandlerResponse::Unhandled;
            res.set_header("Connection", "close");
            Refuse(req, res, 503, "busy");
            return httplib::Server::HandlerResponse::Handled;
        });
        // Replies httplib makes by itself (no such path, a body too large, a request it could
        // not parse) are refusals too: empty, and logged once.
        http.set_error_handler(
            httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
                if (!tl_logged) Log(req, "refused", "status " + std::to_string(res.status));
                tl_logged = false;
                res.body.clear();
                res.set_header("Content-Type", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }));
        http.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(ep);
            } catch (const StoreUnavailable& e) {
                // The game reads an empty reply as no data and asks again on its next refresh.
                return Refuse(req, res, 503, e.what());
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            Refuse(req, res, 500, "internal error: " + what);
        });
    }

private:
    std::string ClientAddress(const httplib::Request& req) const {
        const std::string& proxy = s_.config_.trustedProxy;
        if (!proxy.empty() && req.remote_addr == proxy && req.has_header("X-Forwarded-For")) {
            // The proxy appends the address it saw; anything before it came from the client.
            std::string xff = req.get_header_value("X-Forwarded-For");
            std::string last = xff.substr(xff.find_last_of(',') == std::string::npos ? 0 : xff.find_last_of(',') + 1);
            auto b = last.find_first_not_of(' ');
            auto e = last.find_last_not_of(' ');
            if (b != std::string::npos) last = last.substr(b, e - b + 1);
            if (IsIpAddress(last)) return last;
        }
        return req.remote_addr;
    }

    void Log(const httplib::Request& req, const std::string& what, const std::string& why) {
        // A request httplib could not parse has no method or path yet.
        std::string method = req.method.empty() ? "-" : LoggablePath(req.method);
        std::string path = req.path.empty() ? "-" : LoggablePath(req.path);
        std::string from = ClientAddress(req);
        s_.log_(what + ' ' + method + ' ' + path + " from " + (from.empty() ? "-" : from) + ": " + why);
    }

    void Refuse(const httplib::Request& req, httplib::Response& res, int status, const std::string& why) {
        Log(req, "refused", why);
        tl_logged = true;
        res.status = status;
        res.body.clear();
    }

    static void Reply(httplib::Response& res, const std::string& text) {
        res.set_content(text, "text/plain; charset=utf-8");
        res.set_header("Cache-Control", "no-store");
    }

    bool AllowAddress(const httplib::Request& req, httplib::Response& res) {
        if (s_.limiter_.Allow("addr " + ClientAddress(req), s_.config_.perAddress)) return true;
        Refuse(req, res, 429, "too many requests from this address");
        return false;
    }

    bool AllowIdentifier(const httplib::Request& req, httplib::Response& res, const std::string& id) {
        if (s_.limiter_.Allow("id " + id, s_.config_.perIdentifier)) return true;
        Refuse(req, res, 429, "too many requests for this identifier");
        return false;
    }

    // A form field that appears at most once. Absent reads as nullopt; twice is an error.
    static bool Field(const httplib::Request& req, const char* name, std::optional<std::string>& out) {
        std::size_t n = req.get_param_value_count(name);
        if (n > 1) return false;
        out = n == 1 ? std::optional(req.get_param_value(name)) : std::nullopt;
        return true;
    }

    // The identifier of a form, or a refusal (charged to the address, since it names nobody).
    std::optional<std::string> Identifier(const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> id;
        if (!Field(req, "idDevice", id) || !id || !IsValidIdentifier(*id)) {
            if (AllowAddress(req, res)) Refuse(req, res, 400, "bad idDevice");
            return std::nullopt;
        }
        if (!AllowIdentifier(req, res, *id)) return std::nullopt;
        return id;
    }

    void PostScore(const httplib::Request& req, httplib::Response& res) {
        auto id = Identifier(req, res);
        if (!id) return;
        std::optional<std::string> name, score, weapon, avatar;
        if (!Field(req, "name", name) || !Field(req, "score", score) || !Field(req, "weapon", weapon) ||
            !Field(req, "indexAvatar", avatar)) {
            return Refuse(req, res, 400, "a field given twice");
        }
        EntryUpdate e;
        e.id = *id;
        e.publicName = PublicPictureName(s_.pictureKey_, *id);
        e.name = CleanName(name.value_or(""));
        auto sc = score ? ParseInteger(*score, 0, kMaxScore) : std::nullopt;
        auto wp = weapon ? ParseInteger(*weapon, 0, 999) : std::nullopt;
        auto av = avatar ? ParseInteger(*avatar, -999, 999) : std::nullopt;
        if (!sc) return Refuse(req, res, 400, "bad score");
        if (!wp) return Refuse(req, res, 400, "bad weapon");
        if (!av) return Refuse(req, res, 400, "bad indexAvatar");
        e.score = *sc;
        e.weapon = static_cast<int>(*wp);
        e.avatar = static_cast<int>(*av);
        s_.store_.Post(e);
        Reply(res, "Done");
    }

    void UpAvatar(const httplib::Request& req, httplib::Response& res) {
        if (!req.is_multipart_form_data() || req.files.size() != 1 || !req.has_file("fileUpload")) {
            if (AllowAddress(req, res)) Refuse(req, res, 400, "not one fileUpload part");
            return;
        }
        const httplib::MultipartFormData file = req.get_file_value("fileUpload");
        auto id = IdentifierFromPictureFile(file.filename);
        if (!id) {
            if (AllowAddress(req, res)) Refuse(req, res, 400, "bad picture file name");
            return;
        }
        if (!AllowIdentifier(req, res, *id)) return;
        const ServiceConfig& c = s_.config_;
        if (file.content.size() > c.maxPictureBytes) return Refuse(req, res, 413, "picture too large");
        auto jpeg = InspectJpeg(file.content);
        if (!jpeg) return Refuse(req, res, 415, "not a JPEG picture");
        if (jpeg->width > c.maxPictureSide || jpeg->height > c.maxPictureSide ||
            std::int64_t{jpeg->width} * jpeg->height > c.maxPicturePixels) {
            return Refuse(req, res, 413,
                          "picture of " + std::to_string(jpeg->width) + "x" + std::to_string(jpeg->height) + " pixels");
        }
        s_.store_.PutPicture(*id, PublicPictureName(s_.pictureKey_, *id), file.content);
        Reply(res, "Done");
    }

    void GetScore(const httplib::Request& req, httplib::Response& res) {
        if (!AllowAddress(req, res)) return;
        std::optional<std::string> limitText, minText, maxText;
        if (!Field(req, "limit", limitText) || !Field(req, "minScore", minText) || !Field(req, "maxScore", maxText)) {
            return Refuse(req, res, 400, "a field given twice");
        }
        constexpr std::int64_t kBound = 1'000'000'000'000;
        Band band;
        if (minText) {
            band.minScore = ParseInteger(*minText, -kBound, kBound);
            if (!band.minScore) return Refuse(req, res, 400, "bad minScore");
        }
        if (maxText) {
            band.maxScore = ParseInteger(*maxText, -kBound, kBound);
            if (!band.maxScore) return Refuse(req, res, 400, "bad maxScore");
        }
        // A missing or unreadable limit is the game's page size; more than 100 rows is never sent.
        auto limit = limitText ? ParseInteger(*limitText, 1, kBound) : std::nullopt;
        int rows = limit ? static_cast<int>(std::min<std::int64_t>(*limit, 100)) : 30;
        std::string body;
        for (const PageRow& r : s_.store_.Page(band, rows)) {
            if (!body.empty()) body += '\n';
            body += std::to_string(r.rank) + ';' + r.name + ';' + std::to_string(r.score) + ';' +
                    std::to_string(r.weapon) + ';' + std::to_string(r.avatar) + ';' + r.publicName;
        }
        Reply(res, body.empty() ? "null" : body);
    }

    void GetMyScore(const httplib::Request& req, httplib::Response& res) {
        auto id = Identifier(req, res);
        if (!id) return;
        auto own = s_.store_.Own(*id);
        if (!own) return Reply(res, "null");
        Reply(res, std::to_string(own->rank) + ';' + own->name + ';' + std::to_string(own->score) + ';' +
                       std::to_string(own->rank) + ';' + std::to_string(own->avatar));
    }

    void GetPicture(const httplib::Request& req, httplib::Response& res) {
        if (!AllowAddress(req, res)) return;
        std::string name = req.matches[1];
        if (!IsValidIdentifier(name)) return Refuse(req, res, 400, "bad picture name");
        auto jpeg = s_.store_.Picture(name);
        if (!jpeg) {
            // Most players never upload: a missing picture is normal, not worth a log line each.
            tl_logged = true;
            res.status = 404;
            return;
        }
        res.set_content(std::move(*jpeg), "image/jpeg");
        res.set_header("Cache-Control", "no-cache");
    }

    void Health(const httplib::Request& req, httplib::Response& res) {
        if (!AllowAddress(req, res)) return;
        Reply(res, kHealthMarker);
    }

    ScoreService& s_;
};

ScoreService::ScoreService(ScoreStore& store, ServiceConfig config, LogSink log)
    : store_(store), config_(std::move(config)), log_(log ? std::move(log) : LogSink(DefaultLog)) {
    pictureKey_ = store_.PictureKey(RandomBytes(32));
    http_ = std::make_unique<httplib::Server>();
    handlers_ = std::make_unique<Handlers>(*this);
    handlers_->Install(*http_);
    int threads = std::max(1, config_.threads);
    std::size_t pending = std::max<std::size_t>(1, config_.maxPending);
    // httplib takes ownership of the queue it is handed and deletes it when listening ends.
    http_->new_task_queue = [threads, pending] { return new BoundedPool(threads, pending); };
    // A reply goes out in more than one write; with Nagle's algorithm the second would wait for
    // the client's delayed acknowledgement, tens of milliseconds per request.
    http_->set_tcp_nodelay(true);
    // SO_REUSEADDR alone: a restart binds again while the last run's connections linger in
    // TIME_WAIT, and a second process still cannot bind the port beside a running service (the
    // library's own default, SO_REUSEPORT, would let it share the port and take its requests).
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_->set_keep_alive_timeout(config_.keepAliveSeconds);
    http_->set_keep_alive_max_count(200);
    http_->set_read_timeout(config_.ioTimeoutSeconds, 0);
    http_->set_write_timeout(config_.ioTimeoutSeconds, 0);
    // An upload is one picture plus its multipart framing; nothing else needs more than a form.
    http_->set_payload_max_length(config_.maxPictureBytes + 16 * 1024);
}

ScoreService::~ScoreService() { Stop(); }

bool ScoreService::Bind() {
    if (config_.port == 0) {
        port_ = http_->bind_to_any_port(config_.host);
        if (port_ > 0) return true;
    } else if (http_->bind_to_port(config_.host, config_.port)) {
        port_ = config_.port;
        return true;
    }
    log_("cannot listen on " + config_.host + ":" + std::to_string(config_.port) + " (address in use or not ours)");
    port_ = 0;
    return false;
}

void ScoreService::Run() { http_->listen_after_bind(); }

bool ScoreService::Running() const { return http_->is_running(); }

void ScoreService::Stop() {
    if (http_) http_->stop();
}

}  // namespace zest::scores
