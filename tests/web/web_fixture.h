#pragma once
// A score-service stand-in on 127.0.0.1 (cpp-httplib, in this process) for the web request
// tests, with routes that answer, fail, redirect, trickle, flood and hang.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/web.h"

namespace zest::test {

class LocalServer {
public:
    LocalServer() {
        // One request per connection: nothing idles open when a test ends.
        server_.set_keep_alive_max_count(1);
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        release = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    httplib::Server& server() { return server_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Hanging routes wait for this (or their own bound) before they answer.
    std::atomic<bool> release{false};
    void WaitForRelease(double maxSeconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Pumps the web requests (as frames would) until the request is done, for at most maxSeconds
// of real time.
inline bool PumpUntilDone(const WebRequestRef& r, double maxSeconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!r->isDone() && std::chrono::steady_clock::now() < until) {
        Web::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r->isDone();
}

inline bool PumpUntilAllDone(const std::vector<WebRequestRef>& rs, double maxSeconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    auto all = [&] {
        for (auto& r : rs)
            if (!r->isDone()) return false;
        return true;
    };
    while (!all() && std::chrono::steady_clock::now() < until) {
        Web::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return all();
}

// Each test starts with nothing in flight and the default limits.
class WebFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Web::CancelAll();
        Web::settings() = Web::Settings{};
    }
    void TearDown() override {
        Web::CancelAll();
        Web::settings() = Web::Settings{};
    }
};

}  // namespace zest::test
