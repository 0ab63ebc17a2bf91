// The HTTP client is set up by the first request that goes out over the network: a run whose
// score service is no web address never sets it up, and one that has a service sends it the
// player's entry as before.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/durable/game_process.h"
#include "tests/web/web_fixture.h"

using namespace zest;

namespace {

nlohmann::json Summary(const std::string& out) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("stats", "") == "summary") return j;
    }
    return {};
}

}  // namespace

TEST(NetworkStart, OnlyARunThatTalksToItsServiceSetsUpTheClient) {
    test::LocalServer service;
    std::mutex lock;
    std::vector<std::string> posted;  // the device field of each entry posted
    service.server().Post("/tandivo/Zestorama/PostScore.php", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard hold(lock);
        posted.push_back(req.get_param_value("idDevice"));
        res.set_content("Done", "text/plain");
    });
    struct Case {
        const char* what;
        std::string scoreUrl;
        bool started;
    } cases[] = {
        {"a service that is no web address", "offline://scores/", false},
        {"a service on this machine", service.Url("/"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard hold(lock);
            posted.clear();
        }
        test::TempDir work;
        test::GameProcess game({"--headless", "--autoplay", "--seconds", "30", "--stats", "--score-url", c.scoreUrl,
                                "--data-dir", work.File("d")},
                               work.path());
        const test::Exit e = game.Wait(60);
        ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
        const nlohmann::json j = Summary(game.Stdout());
        ASSERT_TRUE(j.contains("web_started")) << game.Stdout();
        EXPECT_EQ(j["web_started"], c.started);
        std::lock_guard hold(lock);
        if (!c.started) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ASSERT_FALSE(posted.empty()) << "the player's entry reached the service";
        EXPECT_FALSE(posted.front().empty());
    }
}
