// Hostile input: the service refuses or stores harmlessly, keeps its tables, and keeps answering.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "server/tests/support.h"

using namespace zest::scores;
using namespace zest::scores::testing;

namespace {

// Written in name order, because the test compares this list as a whole with TableNames(): a
// dropped table, an added one or a different order all fail it.
const std::vector<std::string> kTables = {"entries", "meta", "pictures", "schema_migrations", "score_counts"};

// The last string has a special part. Each one is posted in turn as the name of the same player,
// so the last is what stays stored. It has 27 characters and is expected back as its first 24,
// which ends just after the quote that follows the 1.
const std::vector<std::string> kInjections = {
    "'; DROP TABLE entries; --",
    "\" OR 1=1 --",
    "1 OR 1=1",
    "1); DELETE FROM entries; --",
    "' UNION SELECT value, value, 1, 1, 1, value FROM meta --",
    "0123456789abcdef' OR '1'='1",
};

// A raw TCP connection to the service, for bytes no HTTP client would send.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The limit holds for each recv, not for the whole reply. After five seconds without a
        // byte recv fails, so ReadResponse returns what it has instead of hanging the test.
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Success means the TCP handshake is done, which the kernel can finish before the service
        // accepts. A connection can therefore count as connected while it still waits for a
        // worker.
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Closing is what ends an idle connection from the service's side, so the scope of the object
    // decides how long it occupies the service.
    ~RawConnection() { close(fd_); }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take fewer bytes than offered, hence the offset. MSG_NOSIGNAL turns a write
            // to a closed connection into an error return; without it SIGPIPE would end the whole
            // test program.
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // Stopping quietly is right here: the service may refuse a request and close before it
            // has read it all. The caller judges by the reply, not by how much was sent.
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // One response (headers and the body its Content-Length announces), or whatever came
    // before the service closed the connection or went quiet.
    std::string ReadResponse() {
        std::string out;
        char buf[4096];
        for (;;) {
            auto head = out.find("\r\n\r\n");
            if (head != std::string::npos) {
                // find gives npos, the largest size_t, when the header is absent, so the
                // comparison with head fails and the length is 0. The same comparison ignores a
                // match that lies in the body.
                auto cl = out.find("Content-Length: ");
                std::size_t length = cl < head ? std::stoul(out.substr(cl + 16)) : 0;
                // The 4 is the blank line itself. With head at 80 and a length of 5, the response
                // is complete at 89 bytes; before that the loop reads on.
                if (out.size() >= head + 4 + length) return out;
            }
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value is a reset or the timeout. In both
            // cases the partial text is returned, so callers must accept an empty or cut response.
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A response without the blank line is returned whole. Half a header then counts as a body, and a
// check for an empty body fails on it.
std::string BodyOf(const std::string& response) {
    auto p = response.find("\r\n\r\n");
    return p == std::string::npos ? response : response.substr(p + 4);
}

}  // namespace

TEST(Injection, EveryFieldStoresHarmlessOrIsRefused) {
    RunningService svc;
    const std::string victim = DeviceId(1);
    // This row is the witness. Its 50 points beat the 10 of the other player, so it must still
    // lead the board, name and score unchanged, after the loop.
    ASSERT_EQ(svc.PostEntry(victim, "Victim", 50, 1, 2), "Done");
    for (const std::string& evil : kInjections) {
        // As a name it is just text (without its ';').
        EXPECT_EQ(svc.PostEntry(DeviceId(2), evil, 10), "Done") << evil;
        // Anywhere else it is refused.
        for (const char* field : {"idDevice", "score", "weapon", "indexAvatar"}) {
            // The form is valid as it stands, so the one field swapped below is the only reason to
            // refuse it. DeviceId(3) appears nowhere else, and an accepted form would raise the
            // final entry count to three.
            httplib::Params form = {
                {"idDevice", DeviceId(3)}, {"name", "x"}, {"score", "1"}, {"weapon", "0"}, {"indexAvatar", "1"}};
            // Params is a multimap: emplace alone would add a second value beside the good one,
            // and the service could read either. Erasing first leaves exactly one value for the
            // field.
            form.erase(field);
            form.emplace(field, evil);
            EXPECT_EQ(svc.Post("PostScore.php", form), "") << field << " = " << evil;
        }
        EXPECT_EQ(svc.Post("GetMyScore.php", {{"idDevice", evil}}), "") << evil;
        EXPECT_EQ(svc.Post("GetScore.php", {{"limit", "30"}, {"minScore", evil}}), "") << evil;
        EXPECT_EQ(svc.Post("GetScore.php", {{"limit", "30"}, {"maxScore", evil}}), "") << evil;
        // A limit that is not a number reads as the default.
        EXPECT_EQ(Lines(svc.Post("GetScore.php", {{"limit", evil}})).size(), 2u) << evil;
        EXPECT_EQ(svc.Upload(evil + ".jpg", MakeJpeg(16, 16))->body, "") << evil;
        EXPECT_EQ(svc.Picture(evil)->body, "") << evil;
    }
    EXPECT_EQ(svc.store().TableNames(), kTables);
    // The victim and DeviceId(2). Posting several names for one identifier updates its single row,
    // so the count does not grow with the number of strings.
    EXPECT_EQ(svc.store().EntryCount(), 2);
    // With neither bound given the page covers the whole board, and its first line is the leader.
    // Field 1 is the name and field 2 the score.
    auto top = Fields(Lines(svc.Page(std::nullopt, std::nullopt)).at(0));
    EXPECT_EQ(top[1], "Victim");
    EXPECT_EQ(top[2], "50");
    auto stored = Fields(svc.Own(DeviceId(2)));
    EXPECT_EQ(stored[1], "0123456789abcdef' OR '1'") << "the last name went in as written, cut to its cap";
    EXPECT_TRUE(svc.Healthy());
}

TEST(Traversal, PictureNamesAndUploadFileNamesCannotReachFiles) {
    RunningService svc;
    const auto dataDir = svc.dbPath().parent_path();
    // Counted after the service has started, so its own database files are already included. A
    // later difference is then a file that a request created or removed.
    auto filesBefore = std::distance(std::filesystem::directory_iterator(dataDir), {});
    const std::string jpeg = MakeJpeg(32, 32);
    for (const std::string& name : std::vector<std::string>{
             "../scores.db", "../../../../etc/passwd", "..%2f..%2fscores.db", "/etc/passwd", "a/b", "..\\..\\scores.db",
             DeviceId(1) + "/../" + DeviceId(2), "....//....//etc/passwd", "%2e%2e%2fscores.db", "."}) {
        auto up = svc.Upload(name + ".jpg", jpeg);
        // The result is false when no HTTP answer came at all, and it may only be dereferenced
        // after this check. ASSERT leaves the test at that point, where EXPECT would go on into
        // the dereference.
        ASSERT_TRUE(up) << name;
        EXPECT_EQ(up->body, "") << name;
        // The name goes into the path as written, with its dots, slashes and percent signs, so the
        // read side meets the same strings as the upload above.
        auto get = svc.Get("/tandivo/Zestorama/avatars/" + name + ".jpg");
        ASSERT_TRUE(get) << name;
        EXPECT_EQ(get->body, "") << name;
        EXPECT_NE(get->status, 200) << name;
    }
    // One of the names holds both identifiers around a "/../". Neither may have gained a picture,
    // which shows that the service did not pick a valid identifier out of a longer path.
    EXPECT_FALSE(svc.store().Picture(DeviceId(1)));
    EXPECT_FALSE(svc.store().Picture(DeviceId(2)));
    // Only the database's own files are in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataDir), {}), filesBefore);
    EXPECT_TRUE(svc.Healthy());
}

TEST(Impersonation, APublicNameUsedAsAnIdentifierCannotReplaceThePicture) {
    RunningService svc;
    const std::string victim = DeviceId(1);
    // The two pictures differ in size, 64 by 64 here and 32 by 32 for the other player, so their
    // bytes differ and the comparisons below can tell which one was served.
    const std::string victimPicture = MakeJpeg(64, 64);
    ASSERT_EQ(svc.Upload(victim + ".jpg", victimPicture)->body, "Done");
    ASSERT_EQ(svc.PostEntry(victim, "Victim", 70, 0, 0), "Done");
    // Read while the victim is alone on the board, so row 0 is certainly the victim's. Field 5 is
    // the public name, and at() throws if the row or the field is missing.
    const std::string publicName = Fields(Lines(svc.Page(std::nullopt, std::nullopt)).at(0)).at(5);
    // Anyone reading the page sees the public name; using it as an identifier makes a new
    // player, and its picture never shows under the victim's name.
    ASSERT_EQ(svc.Upload(publicName + ".jpg", MakeJpeg(32, 32, 20))->body, "Done");
    ASSERT_EQ(svc.PostEntry(publicName, "Victim", 70, 0, 0), "Done");
    // The name now matches two pictures: the victim's by public name and the new player's by
    // identifier. The public name has to win, or the new picture would replace the victim's for
    // anyone viewing the board.
    EXPECT_EQ(svc.Picture(publicName)->body, victimPicture);
    EXPECT_EQ(svc.Picture(victim)->body, victimPicture);
    EXPECT_EQ(Fields(svc.Own(victim))[2], "70");
    // Two rows mean that the second post made an entry of its own. A count of one would mean that
    // it had been taken for the victim.
    EXPECT_EQ(svc.store().EntryCount(), 2);
}

TEST(Uploads, OnlyAJpegWithinTheLimitsIsStored) {
    ServiceConfig cfg = TestConfig();
    cfg.maxPictureBytes = 64 * 1024;
    // 262144 pixels. The claimed 1000 by 1000 is over this although each side is below 1024, while
    // 1100 by 8 is only 8800 pixels but breaks the side limit, so each case trips one limit alone.
    cfg.maxPicturePixels = 512 * 512;
    cfg.maxPictureSide = 1024;
    RunningService svc(cfg);
    const std::string id = DeviceId(1);
    const std::string good = MakeJpeg(128, 192);
    // A frame header that claims a huge picture: the pixel limit goes by the header alone.
    std::string giant = good;
    // Starts after the two bytes of the start marker, and the bound keeps i + 8 inside the string.
    // If no frame header were found, giant would equal good, be accepted, and fail its case below.
    for (std::size_t i = 2; i + 9 < giant.size(); ++i) {
        // FF C0 opens a baseline frame header: two bytes of length and one of precision follow,
        // then height at offsets 5 and 6 and width at 7 and 8, high byte first. 0x03E8 is 1000.
        if (static_cast<unsigned char>(giant[i]) == 0xFF && static_cast<unsigned char>(giant[i + 1]) == 0xC0) {
            giant[i + 5] = giant[i + 7] = '\x03';  // 1000 by 1000: each side fits, the count does not
            giant[i + 6] = giant[i + 8] = '\xe8';
            break;
        }
    }
    std::string wide = MakeJpeg(1100, 8);  // within the pixel count, past the side limit
    std::string padded = good;
    // The first four bytes stay in front, so the data still begins like a JPEG and is not turned
    // down for its opening alone.
    padded.insert(4, std::string(70 * 1024, '\0'));  // past the size cap, whatever the rest is
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"PNG bytes", "\x89PNG\r\n\x1a\n" + std::string(200, 'x')},
        {"text", "<?php system($_GET['c']); ?>"},
        {"empty", ""},
        {"cut JPEG", good.substr(0, good.size() / 3)},
        {"too many pixels", giant},
        {"too wide", wide},
        {"too large", padded},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because a refusal must add exactly one log line: none would
        // hide it, and more would let a single upload swell the log.
        std::size_t logsBefore = svc.Logs().size();
        auto r = svc.Upload(id + ".jpg", c.bytes);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->body, "") << c.what;
        EXPECT_EQ(svc.Logs().size(), logsBefore + 1) << c.what;
        EXPECT_FALSE(svc.store().Picture(id)) << c.what << ": nothing stored";
    }
    // The same identifier and limits now succeed, so the refusals above came from the bytes and
    // left nothing behind that blocks a later upload.
    EXPECT_EQ(svc.Upload(id + ".jpg", good)->body, "Done");
    EXPECT_EQ(svc.store().Picture(id), good);
    EXPECT_TRUE(svc.Healthy());
}

TEST(Uploads, FormMustBeOneFileUploadPart) {
    RunningService svc;
    auto client = svc.NewClient();
    const std::string jpeg = MakeJpeg(32, 32);
    const std::string file = DeviceId(1) + ".jpg";
    using Items = httplib::MultipartFormDataItems;
    // Each form breaks one condition: a wrong field name, the right part twice, an additional
    // field, and no part at all. The picture and file name are good throughout, so the shape of
    // the form decides.
    const std::vector<Items> forms = {
        {{"otherField", jpeg, file, "application/octet-stream"}},
        {{"fileUpload", jpeg, file, "application/octet-stream"}, {"fileUpload", jpeg, file, "image/jpeg"}},
        {{"fileUpload", jpeg, file, "application/octet-stream"}, {"extra", "1", "", ""}},
        {},
    };
    for (const auto& items : forms) {
        auto r = client->Post("/tandivo/Zestorama/UpAvatar.php", items);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "");
    }
    // The picture as a plain form field, not a file part.
    EXPECT_EQ(svc.Post("UpAvatar.php", {{"fileUpload", jpeg}}), "");
    EXPECT_FALSE(svc.store().Picture(DeviceId(1)));
    EXPECT_TRUE(svc.Healthy());
}

TEST(Malformed, BrokenRequestsLeaveTheServiceAnswering) {
    ServiceConfig cfg = TestConfig();
    // Below the 40000 bytes that the chunked upload sends, so that request runs past the cap of
    // 32768 while its chunk is still unfinished.
    cfg.maxPictureBytes = 32 * 1024;
    cfg.ioTimeoutSeconds = 1;  // some of these wait for a body that never comes
    RunningService svc(cfg);
    const std::string longForm = "limit=" + std::string(20000, '9');
    // Several of these announce more than they deliver. The broken multipart form declares 40
    // bytes and sends 31, and the chunked upload opens a chunk of FFFFF, or 1048575, bytes and
    // sends 40000. Others carry a length or chunk size that is no valid number, such as -5 or zz.
    const std::vector<std::string> requests = {
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 TLS hello bytes\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(10000, 'b') + "\r\n\r\n",
        "POST /tandivo/Zestorama/GetScore.php HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n",
        "POST /tandivo/Zestorama/GetScore.php HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "POST /tandivo/Zestorama/GetScore.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(longForm.size()) + "\r\nConnection: close\r\n\r\n" + longForm,
        "POST /tandivo/Zestorama/UpAvatar.php HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
        "boundary=zz\r\nContent-Length: 40\r\nConnection: close\r\n\r\n--zz\r\nbroken part with no end\r\n",
        "POST /tandivo/Zestorama/UpAvatar.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Type: "
        "multipart/form-data; boundary=zz\r\nConnection: close\r\n\r\n" +
            std::string("FFFFF\r\n") + std::string(40000, 'z') + "\r\n",
        "POST /tandivo/Zestorama/PostScore.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: "
        "close\r\n\r\nzz\r\nnot hex\r\n0\r\n\r\n",
    };
    for (const auto& req : requests) {
        RawConnection conn(svc.port());
        ASSERT_TRUE(conn.connected());
        conn.Send(req);
        // The service gives up on a missing body after one second, well within the five that this
        // read waits, so its answer or its close is normally what ends the read.
        std::string response = conn.ReadResponse();
        // No answer at all also passes, since closing the connection is a fair reply to such
        // input. What may not happen is a success status.
        EXPECT_EQ(response.find("HTTP/1.1 200"), std::string::npos) << req.substr(0, 60);
        if (!response.empty()) {
            EXPECT_EQ(BodyOf(response), "") << req.substr(0, 60);
        }
        // Checked inside the loop, so that a failure names the request after which the service
        // stopped answering.
        EXPECT_TRUE(svc.Healthy()) << "after " << req.substr(0, 60);
    }
    EXPECT_EQ(svc.store().EntryCount(), 0);
}

TEST(Flood, OneAddressIsServedUpToItsLimitThenRefused) {
    ServiceConfig cfg = TestConfig();
    cfg.perAddress = {40, 0};  // no refill, so the count is exact
    RunningService svc(cfg);
    // The board needs a row, because the loop takes an empty body as the sign of a refusal. This
    // post does not count against the address either, since 40 reads are still served after it.
    svc.PostEntry(DeviceId(1), "P", 5);
    auto client = svc.NewClient();
    int served = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        auto r = client->Post("/tandivo/Zestorama/GetScore.php", httplib::Params{{"limit", "30"}});
        ASSERT_TRUE(r);
        if (!r->body.empty()) {
            ++served;
            EXPECT_EQ(refused, 0) << "nothing is served again once the limit is reached";
        } else {
            ++refused;
            EXPECT_EQ(r->status, 429);
        }
    }
    EXPECT_EQ(served, 40);
    EXPECT_EQ(refused, 20);
    // Requests keyed by identifier have their own budget.
    EXPECT_EQ(svc.Own(DeviceId(1)).empty(), false);
    EXPECT_EQ(svc.PostEntry(DeviceId(1), "P", 6), "Done");
}

TEST(Flood, OneIdentifierIsServedUpToItsLimitThenRefused) {
    ServiceConfig cfg = TestConfig();
    cfg.perIdentifier = {10, 0};
    RunningService svc(cfg);
    int done = 0;
    // Each comparison adds 0 or 1. The scores rise from 1 to 15, so with ten posts accepted the
    // board must stand at exactly 10, and a refused post that was stored anyway would show as a
    // higher score.
    for (int i = 0; i < 15; ++i) done += svc.PostEntry(DeviceId(1), "P", i + 1) == "Done";
    EXPECT_EQ(done, 10);
    EXPECT_EQ(svc.Own(DeviceId(1)), "") << "reads by that identifier share its budget";
    EXPECT_EQ(Fields(Lines(svc.Page(std::nullopt, std::nullopt))[0])[2], "10") << "the refused posts changed nothing";
    EXPECT_EQ(svc.PostEntry(DeviceId(2), "Other", 3), "Done") << "another player is not held back";
    EXPECT_EQ(svc.Upload(DeviceId(1) + ".jpg", MakeJpeg(16, 16))->body, "") << "uploads count for the identifier too";
    EXPECT_TRUE(svc.Healthy());
}

TEST(Flood, DefaultLimitsServeSeveralFullRefreshes) {
    ServiceConfig cfg = TestConfig();
    ServiceConfig defaults;
    // The two limits come from a plain ServiceConfig and the rest stays as TestConfig sets it, so
    // this test notices when a default becomes too tight for normal play.
    cfg.perIdentifier = defaults.perIdentifier;
    cfg.perAddress = defaults.perAddress;
    RunningService svc(cfg);
    const std::string me = DeviceId(0);
    const std::string jpeg = MakeJpeg(128, 128);
    std::vector<std::string> pictures;
    // Players 1 to 120 never upload, and the uploading player is number 0, so each of these names
    // must give 404. A 429 would mean the limit was hit.
    for (int i = 1; i <= 120; ++i) pictures.push_back(DeviceId(i));
    auto client = svc.NewClient();
    // One round is 129 requests: an upload, a post, an own read, five pages, 120 missing pictures
    // and one existing picture. Five rounds make 645 from one address with hardly a pause.
    for (int refresh = 0; refresh < 5; ++refresh) {
        // What the game sends for one refresh of the leaderboard and the top-player card.
        EXPECT_EQ(svc.Upload(me + ".jpg", jpeg)->body, "Done");
        EXPECT_EQ(svc.PostEntry(me, "Me", 100 + refresh, 0, 0), "Done");
        EXPECT_NE(svc.Own(me), "");
        // A second value of -1 means no upper bound. The player's 100 to 104 points fall into one
        // band only; the other pages hold no players, yet must differ from the empty body of a
        // refusal.
        for (auto band : {std::pair<int, int>{1000, -1}, {500, 1000}, {100, 500}, {0, 100}}) {
            EXPECT_NE(svc.Page(band.first, band.second < 0 ? std::nullopt : std::optional<std::int64_t>(band.second)),
                      "");
        }
        EXPECT_NE(svc.Page(std::nullopt, std::nullopt, "1"), "");
        for (const auto& name : pictures) {
            auto r = client->Get(("/tandivo/Zestorama/avatars/" + name + ".jpg").c_str());
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 404) << "not refused, just no picture";
        }
        EXPECT_EQ(svc.Picture(me)->status, 200);
    }
}

TEST(Flood, ForwardedAddressesCountOnlyBehindTheTrustedProxy) {
    ServiceConfig cfg = TestConfig();
    cfg.perAddress = {3, 0};
    // The test client connects over loopback, so the service sees it as this proxy and goes by the
    // forwarded address.
    cfg.trustedProxy = "127.0.0.1";
    RunningService svc(cfg);
    auto client = svc.NewClient();
    auto read = [&](const std::string& forwarded) {
        httplib::Headers h = {{"X-Forwarded-For", forwarded}};
        auto r = client->Post("/tandivo/Zestorama/GetScore.php", h, httplib::Params{{"limit", "5"}});
        return r && !r->body.empty();
    };
    // Uses up the three requests of this address. With no refill, the next one is refused however
    // slowly the test runs.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(read("198.51.100.7"));
    EXPECT_FALSE(read("198.51.100.7"));
    EXPECT_TRUE(read("198.51.100.8")) << "another client behind the proxy";
    // The proxy appends the address it saw; what the client wrote before it does not count.
    EXPECT_FALSE(read("203.0.113.1, 198.51.100.7"));
    EXPECT_TRUE(read("garbage")) << "an unreadable header counts as the proxy itself";

    ServiceConfig untrusted = TestConfig();
    untrusted.perAddress = {3, 0};
    RunningService direct(untrusted);
    auto c2 = direct.NewClient();
    int served = 0;
    // Six different addresses: if the header counted, each would have a budget of its own and all
    // six reads would be served. Three served means that they share the one real address.
    for (int i = 0; i < 6; ++i) {
        httplib::Headers h = {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}};
        auto r = c2->Post("/tandivo/Zestorama/GetScore.php", h, httplib::Params{{"limit", "5"}});
        served += r && !r->body.empty();
    }
    EXPECT_EQ(served, 3) << "without a trusted proxy the header is ignored";
}

TEST(Busy, ConnectionsPastTheWaitingLineAreTurnedAway) {
    ServiceConfig cfg = TestConfig();
    cfg.threads = 1;
    cfg.maxPending = 1;
    // The idle holder must outlast both pauses of 200 ms. A much shorter timeout could free the
    // worker before the third connection arrives, and that one would then be served.
    cfg.ioTimeoutSeconds = 3;
    RunningService svc(cfg);
    {
        // One idle connection holds the only worker, a second one waits for it.
        RawConnection holder(svc.port());
        // Gives the worker time to take the first connection. Without the pause both could be in
        // the waiting line at once, and the wrong one might be turned away.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RawConnection waiting(svc.port());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RawConnection third(svc.port());
        third.Send("GET /zestorama-scores/health HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string response = third.ReadResponse();
        EXPECT_NE(response.find("503"), std::string::npos) << response;
        EXPECT_EQ(BodyOf(response), "");
    }
    // Once they are gone (and the worker has seen them close) the service answers again.
    bool answered = false;
    // Up to fifty tries with 50 ms between them, about 2.5 seconds of pauses, because the moment
    // at which the worker notices the closed connections is not fixed. One good answer ends the
    // loop.
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        answered = svc.Healthy();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answered);
}
