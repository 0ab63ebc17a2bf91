#pragma once
// A score service a test scripts: an HTTP server on 127.0.0.1 (a free port) that answers each
// path the way the test says (a text reply, an HTTP status, never, a trickle, a huge body),
// serves pictures it is given, and records what it was sent.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zest::test {

class FakeScoreService {
public:
    enum class Kind { Text, Silent, Trickle, Huge };
    struct Answer {
        Kind kind = Kind::Text;
        std::string body;
        int status = 200;
    };
    struct Received {
        std::string path;  // after the service root, e.g. "PostScore.php"
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<httplib::MultipartFormData> files;
        std::string contentType;
        std::string Field(const std::string& name) const {
            for (auto& [k, v] : fields)
                if (k == name) return v;
            return {};
        }
        bool Has(const std::string& name) const {
            for (auto& [k, v] : fields)
                if (k == name) return true;
            return false;
        }
    };

    FakeScoreService();
    ~FakeScoreService();
    FakeScoreService(const FakeScoreService&) = delete;
    FakeScoreService& operator=(const FakeScoreService&) = delete;

    // The root the game's links are built on ("http://127.0.0.1:PORT/").
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // Answers for a path under the service ("PostScore.php", "GetScore.php", ...). A page
    // request may be told apart by its "minScore" with PageAnswer.
    void Set(const std::string& path, Answer a);
    void Reply(const std::string& path, const std::string& text, int status = 200) {
        Set(path, {Kind::Text, text, status});
    }
    void Silent(const std::string& path) { Set(path, {Kind::Silent, "", 200}); }
    // The page request whose "minScore" is `minScore` ("" for none).
    void PageAnswer(const std::string& minScore, Answer a);
    void PageReply(const std::string& minScore, const std::string& text) {
        PageAnswer(minScore, {Kind::Text, text, 200});
    }
    // A picture under avatars/ (name without ".jpg").
    void Picture(const std::string& name, std::string jpeg);
    // Replies held back until Release (for ordering tests); Hold before the requests come.
    void Hold(const std::string& key);
    void Release(const std::string& key);

    std::vector<Received> received() const;
    std::vector<Received> received(const std::string& path) const;
    int openSilent() const { return openSilent_; }  // requests being held open right now

private:
    void Handle(const httplib::Request& req, httplib::Response& res, const std::string& path);
    void Respond(const Answer& a, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Answer> answers_;
    std::map<std::string, Answer> pages_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, bool> held_;
    std::vector<Received> received_;
    std::atomic<int> openSilent_{0};
};

}  // namespace zest::test
