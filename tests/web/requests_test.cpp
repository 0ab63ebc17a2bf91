// Web requests against a real HTTP server on the loopback address.
#include <SDL.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/harness.h"
#include "tests/web/web_fixture.h"

namespace zest::test {
namespace {

// Runs the web client against a real in-process HTTP server and checks what comes back, including
// the failures. SetUp registers the shared routes on the server, then each test starts requests
// with Web::Get or Web::Post and pumps until they finish, since replies are delivered by pumping.
// The route handlers run on the server's threads while the test body pumps on its own, so what
// they share is atomic or, for the peak count, locked as it is updated. Tests that need other
// limits change Web::settings() in their body, before making a request.
class Requests : public WebFixture {
protected:
    void SetUp() override {
        // Comes first because it cancels leftover requests and puts the default limits back; a
        // test's own limits are set later, in its body.
        WebFixture::SetUp();
        auto& s = local.server();
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "\n" + req.body, "text/plain");
        });
        s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            std::string out = req.get_header_value("Content-Type") + "\n";
            // One line per part, as name|filename|type|size. A plain field has no filename or
            // type, so "note" holding "hi" comes out as "note|||2".
            for (auto& [name, f] : req.files)
                out += name + "|" + f.filename + "|" + f.content_type + "|" + std::to_string(f.content.size()) + "\n";
            res.set_content(out, "text/plain");
        });
        s.Get("/done", [](const httplib::Request&, httplib::Response& res) { res.set_content("Done", "text/plain"); });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("the kitchen is on fire", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/done");
            res.set_content("moved", "text/plain");
        });
        // `n` bytes in chunks of 4 KiB, with no length announced.
        s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            size_t total = std::stoul(req.matches[1]);
            // Called again and again with the count of body bytes sent so far, until sink.done()
            // ends the body. For 20001 bytes it sends four chunks of 4096 (16384), then one of
            // 3617.
            res.set_chunked_content_provider("text/plain", [total](size_t offset, httplib::DataSink& sink) {
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                std::string chunk(std::min<size_t>(4096, total - offset), 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'y'), "text/plain");
        });
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait, so a test can tell that its requests have reached the
            // server and not merely been queued by the client.
            ++hanging;
            local.WaitForRelease(10);
            res.set_content("late", "text/plain");
        });
        // Announces 1000 bytes, sends 10, then nothing.
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call sends the 10 bytes; the next arrives with offset 10, waits for
                // release or ten seconds, and returns false to abandon the transfer 990 bytes
                // short.
                if (offset == 0) return sink.write("0123456789", 10);
                local.WaitForRelease(10);
                return false;
            });
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            int now = ++concurrent;
            {
                // Taking the maximum is a read followed by a write, so handlers running at once
                // could lose the higher value without the lock.
                std::lock_guard<std::mutex> lock(peakLock);
                peak = std::max(peak, now);
            }
            // Holds the request open long enough for others to overlap it; an instant answer could
            // hide a breach of the connection cap.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            --concurrent;
            res.set_content("ok", "text/plain");
        });
    }

    LocalServer local;
    // Requests that have entered /hang; it counts up and is not lowered when they leave.
    std::atomic<int> hanging{0};
    std::atomic<int> concurrent{0};
    std::mutex peakLock;
    int peak = 0;
};

TEST_F(Requests, AFormPostSendsItsFieldsInOrderUrlEncoded) {
    WebForm form;
    form.AddField("idDevice", "0123abcd");
    form.AddField("name", "Zé & co=1;x+y");
    form.AddField("score", 42);
    form.AddField("weapon", -3);
    auto r = Web::Post(local.Url("/echo"), form);
    ASSERT_TRUE(PumpUntilDone(r));
    EXPECT_FALSE(r->isError()) << r->error();
    // Everything but plain letters and digits is percent-encoded in these values: é goes out as
    // its two UTF-8 bytes, a space as %20 and not "+", and a real "+" as %2B so that it can't be
    // read back as a space.
    EXPECT_EQ(r->text(),
              "application/x-www-form-urlencoded\n"
              "idDevice=0123abcd&name=Z%C3%A9%20%26%20co%3D1%3Bx%2By&score=42&weapon=-3");
}

TEST_F(Requests, TheServerReadsBackExactlyTheValuesSent) {
    std::string seen;
    local.server().Post("/params", [&](const httplib::Request& req, httplib::Response& res) {
        // Written on a server thread before the reply is sent, so the test reads it only once the
        // request is done.
        seen = req.get_param_value("name") + "|" + req.get_param_value("empty") + "|" + req.get_param_value("limit");
        res.set_content("Done", "text/plain");
    });
    WebForm form;
    form.AddField("name", "O'Brien;\n\"Ü\"");
    form.AddField("empty", "");
    form.AddField("limit", 30);
    auto r = Web::Post(local.Url("/params"), form);
    ASSERT_TRUE(PumpUntilDone(r));
    EXPECT_EQ(r->text(), "Done");
    EXPECT_EQ(seen, "O'Brien;\n\"Ü\"||30");
}

TEST_F(Requests, AFilePartMakesAMultipartUpload) {
    WebForm form;
    form.AddField("note", "hi");
    form.AddBinaryData("fileUpload", std::vector<unsigned char>(3000, 0xAB), "0123456789abcdef0123456789abcdef.jpg",
                       "application/octet-stream");
    auto r = Web::Post(local.Url("/upload"), form);
    ASSERT_TRUE(PumpUntilDone(r));
    ASSERT_FALSE(r->isError()) << r->error();
    std::string first = r->text().substr(0, r->text().find('\n'));
    // rfind with position 0 tests only for a prefix. The boundary varies, so the next check asks
    // merely that there is one.
    EXPECT_EQ(first.rfind("multipart/form-data; boundary=", 0), 0u) << first;
    EXPECT_GT(first.size(), std::string("multipart/form-data; boundary=").size());
    // The newlines on both sides make this match a whole line of the listing, not a piece of a
    // longer one.
    EXPECT_NE(r->text().find("\nfileUpload|0123456789abcdef0123456789abcdef.jpg|application/octet-stream|3000\n"),
              std::string::npos)
        << r->text();
    EXPECT_NE(r->text().find("\nnote|||2\n"), std::string::npos) << r->text();
}

TEST_F(Requests, AGetReadsTheBody) {
    auto r = Web::Get(local.Url("/done"));
    EXPECT_FALSE(r->isDone());  // started, answered on a later pump
    ASSERT_TRUE(PumpUntilDone(r));
    EXPECT_FALSE(r->isError());
    EXPECT_EQ(r->text(), "Done");
    EXPECT_EQ(std::string(r->data().begin(), r->data().end()), "Done");
}

TEST_F(Requests, TheBodyOfAnErrorStatusIsTheReply) {
    auto r = Web::Get(local.Url("/broken"));
    ASSERT_TRUE(PumpUntilDone(r));
    // A 500 is still a completed exchange: isError() reports failed transfers, not HTTP statuses,
    // so callers must read the body to learn what the server said.
    EXPECT_FALSE(r->isError());
    EXPECT_EQ(r->text(), "the kitchen is on fire");
}

TEST_F(Requests, ARedirectIsNotFollowed) {
    auto r = Web::Get(local.Url("/moved"));
    ASSERT_TRUE(PumpUntilDone(r));
    // The 302's own body; following the Location header would have given "Done".
    EXPECT_EQ(r->text(), "moved");
}

TEST_F(Requests, ARefusedConnectionFailsWithAnEmptyReply) {
    // A port that was free a moment ago and has no listener now.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one and getsockname reads it back.
    // Listen is never called, so after the close a connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);

    WebForm form;
    form.AddField("idDevice", "x");
    auto r = Web::Post("http://127.0.0.1:" + std::to_string(port) + "/PostScore.php", form);
    ASSERT_TRUE(PumpUntilDone(r));
    EXPECT_TRUE(r->isError());
    EXPECT_FALSE(r->error().empty());
    EXPECT_EQ(r->text(), "");
    EXPECT_TRUE(r->data().empty());
}

TEST_F(Requests, OnlyHttpAndHttpsAreSpoken) {
    const char* urls[] = {"ftp://127.0.0.1/x", "file:///etc/hostname", "gopher://127.0.0.1/", "not a url"};
    for (const char* url : urls) {
        auto r = Web::Get(url);
        // Refused as it is made: no frame, no connection, the same in every run.
        EXPECT_TRUE(r->isDone()) << url;
        // Already done, so the helper returns at once without pumping.
        ASSERT_TRUE(PumpUntilDone(r)) << url;
        EXPECT_TRUE(r->isError()) << url;
        EXPECT_EQ(r->text(), "") << url;
    }
}

struct CapCase {
    const char* route;
    size_t bytes;
    bool fits;
};

TEST_F(Requests, TheTextCapHoldsForChunkedAndSizedReplies) {
    Web::settings().textCapBytes = 20000;
    // The cap is inclusive: 20000 bytes pass and 20001 fail. The chunked route announces no
    // length, so there the client has to count bytes as they arrive.
    const CapCase cases[] = {
        {"/chunked/", 20000, true}, {"/chunked/", 20001, false}, {"/chunked/", 100000, false},
        {"/sized/", 20000, true},   {"/sized/", 20001, false},
    };
    for (const CapCase& c : cases) {
        auto r = Web::Get(local.Url(c.route + std::to_string(c.bytes)));
        ASSERT_TRUE(PumpUntilDone(r)) << c.route << c.bytes;
        EXPECT_EQ(r->isError(), !c.fits) << c.route << c.bytes;
        // A reply over the cap leaves no text at all, not the first 20000 bytes.
        EXPECT_EQ(r->text().size(), c.fits ? c.bytes : 0u) << c.route << c.bytes;
    }
}

TEST_F(Requests, ThePictureCapIsItsOwn) {
    Web::settings().textCapBytes = 1000;
    Web::settings().pictureCapBytes = 50000;
    // The same 30000 bytes fail as text (cap 1000) and pass as a picture (cap 50000), so the kind
    // of request picks the limit.
    auto text = Web::Get(local.Url("/chunked/30000"));
    auto picture = Web::Get(local.Url("/chunked/30000"), WebKind::Picture);
    auto tooBig = Web::Get(local.Url("/chunked/60000"), WebKind::Picture);
    ASSERT_TRUE(PumpUntilAllDone({text, picture, tooBig}));
    EXPECT_TRUE(text->isError());
    EXPECT_FALSE(picture->isError());
    EXPECT_EQ(picture->data().size(), 30000u);
    // Bytes that don't decode give a null texture without making the request an error, so callers
    // must check both.
    EXPECT_EQ(picture->texture(), nullptr);  // not a JPEG
    EXPECT_TRUE(tooBig->isError());
    EXPECT_TRUE(tooBig->data().empty());
}

TEST_F(Requests, ANeverAnsweringServerHoldsUpNoFrame) {
    std::vector<WebRequestRef> hung;
    for (int i = 0; i < 4; ++i) hung.push_back(Web::Get(local.Url("/hang")));
    // Frames go on while the server sits on every request: each pump comes back with the
    // replies still outstanding (a pump that waited for them could not return before release).
    for (int frame = 0; frame < 200 && hanging < 4; ++frame) {
        Web::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(hanging, 4);
    for (int frame = 0; frame < 60; ++frame) Web::Pump();
    EXPECT_FALSE(local.release);
    for (auto& r : hung) EXPECT_FALSE(r->isDone());
    EXPECT_EQ(Web::inFlight(), 4u);
    local.release = true;
    ASSERT_TRUE(PumpUntilAllDone(hung));
    for (auto& r : hung) EXPECT_EQ(r->text(), "late");
}

TEST_F(Requests, AStalledTransferFailsByItself) {
    Web::settings().stallSeconds = 1;
    Web::settings().stallBytesPerSecond = 100;
    auto r = Web::Get(local.Url("/trickle"));
    // The 8 second bound is shorter than the route's own 10 second wait, so a pass means the
    // client gave up, not that the server closed the connection. Ten bytes and then silence is
    // below 100 bytes per second for the one second allowed.
    ASSERT_TRUE(PumpUntilDone(r, 8));
    EXPECT_TRUE(r->isError());
    EXPECT_EQ(r->text(), "");
}

TEST_F(Requests, TheLimitsAreLongerThanTheGamesTenSecondsOfPolling) {
    // A fresh Settings, so the built-in defaults are checked and not values set by a test.
    Web::Settings s;
    EXPECT_GT(s.connectTimeoutSeconds, 10);
    EXPECT_GT(s.stallSeconds, 10);
}

TEST_F(Requests, ConnectionsPerHostAreCapped) {
    Web::settings().maxConnectionsPerHost = 2;
    std::vector<WebRequestRef> rs;
    // Six requests over two connections take at least three rounds of 150 ms; the extra ones must
    // wait their turn and still succeed.
    for (int i = 0; i < 6; ++i) rs.push_back(Web::Get(local.Url("/slow")));
    ASSERT_TRUE(PumpUntilAllDone(rs));
    for (auto& r : rs) EXPECT_EQ(r->text(), "ok");
    EXPECT_LE(peak, 2);
    EXPECT_GE(peak, 1);
}

TEST_F(Requests, CancellingFailsWhatIsInFlight) {
    auto r = Web::Get(local.Url("/hang"));
    Web::Pump();
    Web::CancelAll();
    // Checked with no pump after CancelAll: the cancelled request must be finished and failed by
    // the time that call returns.
    EXPECT_TRUE(r->isDone());
    EXPECT_TRUE(r->isError());
    EXPECT_EQ(Web::inFlight(), 0u);
}

// The game's frame loop pumps the requests: a reply arrives while the harness advances frames.
TEST_F(Requests, TheGamesFramesPumpTheRequests) {
    Harness h;
    auto r = Web::Get(local.Url("/done"));
    // The condition only looks at the request and never pumps, so the reply can arrive only
    // through the frames being advanced.
    EXPECT_TRUE(h.AdvanceUntil([&] { return r->isDone(); }, 10));
    EXPECT_EQ(r->text(), "Done");
}

}  // namespace
}  // namespace zest::test
