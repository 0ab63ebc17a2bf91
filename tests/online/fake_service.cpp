/*
 * Runs an HTTP server on a local port inside the test process and plays the score service for the
 * game. A request is recorded, matched to a scripted answer, kept waiting if its key is held, and
 * then answered as text, silence, a slow trickle or a flood. Tests script and inspect from their
 * own thread while server threads handle requests, so the scripts, the holds and the record are
 * shared under mutex_, and wake_ rouses waiting handlers. An answer is picked before the wait, so
 * it must be set before the request arrives.
 */
#include "tests/online/fake_service.h"

namespace zest::test {

namespace {
constexpr const char* kBase = "/tandivo/Zestorama/";
}

FakeScoreService::FakeScoreService() {
    // Held and silent requests each block a worker, so there must be enough of them for other
    // requests to get through meanwhile. httplib takes ownership of the pool.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection, so an idle connection does not keep a worker busy.
    server_.set_keep_alive_max_count(1);
    // The captured part, such as PostScore.php, is the path under which answers, holds and records
    // are kept.
    server_.Post(R"(/tandivo/Zestorama/([A-Za-z]+\.php))",
                 [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res, req.matches[1]); });
    server_.Get(R"(/tandivo/Zestorama/avatars/([^/]+)\.jpg)",
                [this](const httplib::Request& req, httplib::Response& res) {
                    std::string name = req.matches[1];
                    Answer a{Kind::Text, "", 404};
                    {
                        std::unique_lock<std::mutex> lock(mutex_);
                        // Recorded before the wait, so a test can see that a download was asked
                        // for while its reply is still held.
                        received_.push_back({"avatars/" + name + ".jpg", {}, {}, ""});
                        // An answer set for "avatars" overrides every single picture. With
                        // neither, the 404 above stands.
                        if (auto it = answers_.find("avatars"); it != answers_.end())
                            a = it->second;
                        else if (auto pic = pictures_.find(name); pic != pictures_.end())
                            a = {Kind::Text, pic->second, 200};
                        // One key holds all pictures together. The lock is given up while waiting,
                        // so other handlers and the test can go on.
                        wake_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || !held_["avatars"]; });
                    }
                    if (a.kind == Kind::Text && a.status == 200) {
                        res.set_content(a.body, "image/jpeg");
                        return;
                    }
                    Respond(a, res);
                });
    // The system picks a free port, so test runs side by side do not collide. Binding comes before
    // the thread starts, so the port is known when the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the server accepts requests, for at most 500 * 2 ms = 1 second.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeScoreService::~FakeScoreService() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set and the waiters are woken before the server is stopped. The listening
        // thread ends after its workers do, so a handler still waiting would delay the join until
        // its timeout.
        stopping_ = true;
        for (auto& [k, v] : held_) v = false;
    }
    wake_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void FakeScoreService::Set(const std::string& path, Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(a);
}

void FakeScoreService::PageAnswer(const std::string& minScore, Answer a) {
    // The key is the text of minScore as sent, and an empty key matches a read without that field.
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[minScore] = std::move(a);
}

void FakeScoreService::Picture(const std::string& name, std::string jpeg) {
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_[name] = std::move(jpeg);
}

void FakeScoreService::Hold(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are "page:" plus minScore for GetScore.php, "avatars" for the pictures and the script's
    // name for the rest. A hold lasts until Release, the end of the service or the 30-second
    // limit.
    held_[key] = true;
}

void FakeScoreService::Release(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_[key] = false;
    }
    // Handlers with different keys wait on the same condition, so all are woken and each checks
    // its own key.
    wake_.notify_all();
}

std::vector<FakeScoreService::Received> FakeScoreService::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can go through it while new requests are
    // being recorded.
    return received_;
}

std::vector<FakeScoreService::Received> FakeScoreService::received(const std::string& path) const {
    std::vector<Received> out;
    // Takes no lock of its own, because received() does; locking the mutex twice on one thread
    // would deadlock.
    for (auto& r : received())
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeScoreService::Handle(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    Received r{path, {}, {}, req.get_header_value("Content-Type")};
    // The fields in the order they were sent (the parsed params are sorted by name).
    if (r.contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
        size_t start = 0;
        // Each round takes the text up to the next '&' or the end. For "limit=1" the end is 7, so
        // start becomes 8 and the loop stops. An empty body gives no fields.
        while (start <= req.body.size() && !req.body.empty()) {
            size_t end = req.body.find('&', start);
            if (end == std::string::npos) end = req.body.size();
            std::string pair = req.body.substr(start, end - start);
            size_t eq = pair.find('=');
            // A pair without '=' becomes a key with an empty value.
            std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            // Passing true turns '+' into a space, so a name sent as "Mia+K" is recorded as "Mia
            // K".
            r.fields.emplace_back(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
            start = end + 1;
        }
    } else {
        for (auto& [k, v] : req.params) r.fields.emplace_back(k, v);
    }
    for (auto& [k, f] : req.files) r.files.push_back(f);
    std::string minScore = req.has_param("minScore") ? req.get_param_value("minScore") : "";
    Answer a{Kind::Text, "", 404};
    // For minScore 1000 the key is "page:1000"; without the field it is just "page:".
    std::string holdKey = path == "GetScore.php" ? "page:" + minScore : path;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        received_.push_back(std::move(r));
        // A reply for this very page wins over a general one for GetScore.php. The count checks
        // keep the lookup from adding empty answers to the maps.
        if (path == "GetScore.php" && pages_.count(minScore))
            a = pages_[minScore];
        else if (answers_.count(path))
            a = answers_[path];
        // Bounded: a held reply is released by the test or when the service stops.
        wake_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || !held_[holdKey]; });
    }
    // Called after the lock is released: the silent case locks the same mutex, and a slow reply
    // must not block other requests.
    Respond(a, res);
}

void FakeScoreService::Respond(const Answer& a, httplib::Response& res) {
    switch (a.kind) {
        case Kind::Text:
            res.status = a.status;
            res.set_content(a.body, "text/plain");
            return;
        case Kind::Silent: {
            // Never answers while the test runs; gives up when the service stops (or after a
            // minute, so a forgotten service cannot hang a run).
            ++openSilent_;
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::seconds(60), [&] { return stopping_; });
            // The counter covers the time of the wait, so it tells how many requests are being
            // left without an answer.
            --openSilent_;
            res.status = 200;
            return;
        }
        case Kind::Trickle: {
            // One byte every 50 ms: the body arrives, slowly, and then the reply ends.
            std::string body = a.body;
            // httplib calls the provider after this function has returned, so the body is captured
            // by copy, and the position lives in the lambda from one call to the next.
            res.set_chunked_content_provider("text/plain",
                                             [this, body, at = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                                 if (at >= body.size() || stopping_) {
                                                     // done() ends the chunked body. Stopping the service
                                                     // also ends it here, so a long text does not hold up
                                                     // the shutdown.
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                 sink.write(body.data() + at, 1);
                                                 ++at;
                                                 return true;
                                             });
            return;
        }
        case Kind::Huge: {
            // 64 MiB of a repeated line, made as it is sent.
            constexpr size_t kSize = size_t(64) << 20;
            std::string line = a.body.empty() ? std::string("x;Flood;1;0;1\n") : a.body;
            res.set_content_provider(kSize, "text/plain",
                                     [this, line](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Returning false breaks off the transfer, so stopping
                                         // need not wait for the full 64 MiB.
                                         if (stopping_) return false;
                                         std::string chunk;
                                         size_t n = std::min<size_t>(length, 64 * 1024);
                                         // Characters are picked by their offset in the whole
                                         // body, so lines run on across chunks. The default line
                                         // has 14 characters: a chunk starting at 65536 begins at
                                         // 65536 % 14 = 2, the F of Flood.
                                         chunk.reserve(n);
                                         while (chunk.size() < n) chunk += line[(offset + chunk.size()) % line.size()];
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                     });
            return;
        }
    }
}

}  // namespace zest::test
