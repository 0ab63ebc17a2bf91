// The program as a launcher meets it: command line, start-up line, demo entries, a taken port,
// and a clean stop on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "server/service.h"
#include "server/tests/support.h"

// Starts the service program as a separate process and judges it from outside, by exit status,
// output streams and HTTP replies. A test that needs a serving child reads its first output line
// with FirstLine, takes the port from it with PortOf, sends requests there, then calls Signal and
// Wait. The order matters because the port is chosen at start-up and learned from that line.
// FirstLine gathers standard output only, while Wait gathers both streams, so err() stays empty
// until Wait has run. Tests that need a live PostgreSQL server skip themselves when none is
// configured.
extern char** environ;

using namespace zest::scores;
using namespace zest::scores::testing;

namespace {

// The service program as a child process, with its standard output and error captured.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child carries these actions out in the order they are added: first the pipes' write
        // ends become descriptors 1 and 2, then the read ends, which only the parent uses, are
        // closed.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        // The program name has to go in before the pointers are collected below, since an
        // insertion can move the strings and leave earlier pointers dangling.
        args.insert(args.begin(), ZEST_SCORES_BINARY);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // posix_spawn returns an error number directly instead of setting errno, so any value but
        // 0 is a failure.
        if (posix_spawn(&pid_, ZEST_SCORES_BINARY, &fa, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("spawn");
        }
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up its copies of the write ends. While it held them, the pipes would
        // not report end of file after the child had exited.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        // A child already collected by Wait must not be signalled, because its process number may
        // have been given to another process. Otherwise SIGKILL cannot be caught, so the blocking
        // waitpid ends and leaves no zombie behind.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // Reads standard output until it holds a full line or `seconds` pass.
    std::string FirstLine(double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // A quiet spell is not the end: the program may still be filling its database.
        while (stdout_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            ReadSome(out_, stdout_, 100);
        }
        // If time runs out before a newline arrives, find gives npos and the whole partial text is
        // returned, which PortOf turns into 0. The text also stays in stdout_ for out().
        return stdout_.substr(0, stdout_.find('\n'));
    }

    // Waits for the exit (at most `seconds`) and returns the exit status, or -1.
    int Wait(double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // Both pipes are drained while waiting, because a child blocked on writing to a full
            // pipe would not get as far as exiting.
            ReadSome(out_, stdout_, 10);
            ReadSome(err_, stderr_, 10);
            int status = 0;
            // With WNOHANG the call returns 0 while the child still runs, so the loop goes on to
            // the next short read.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Output written just before the exit can still sit in the pipes. It is taken in
                // pieces, without waiting, until nothing is left.
                while (ReadSome(out_, stdout_, 0)) {
                }
                while (ReadSome(err_, stderr_, 0)) {
                }
                // A death by signal is reported the way a shell does: SIGTERM is 15, so an
                // unhandled one gives 143. A test expecting 0 therefore proves that the program
                // handled the signal and ended normally.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        // On a timeout exited_ stays false, so the destructor still kills the child.
        return -1;
    }
    // Call this only before Wait has returned a status; after that the process number is no longer
    // the child's.
    void Signal(int sig) { kill(pid_, sig); }
    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

private:
    // Does at most one read and returns true only if bytes were added. Timeout, error and end of
    // file all give false, which lets callers loop on the result.
    static bool ReadSome(int fd, std::string& into, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // The pipe is in blocking mode, so read is reached only once poll reports something; this
        // keeps the callers' time limits working.
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string stdout_, stderr_;
};

int PortOf(const std::string& listeningLine) {
    std::smatch m;
    if (!std::regex_match(listeningLine, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) return 0;
    return std::stoi(m[1]);
}

std::string Page(int port, const httplib::Params& form) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post("/tandivo/Zestorama/GetScore.php", form);
    // A failed connection gets a text of its own, so that it cannot be mistaken for "null", the
    // reply for a page without entries.
    return r ? r->body : "<no reply>";
}

}  // namespace

TEST(CommandLine, HelpAndBadArguments) {
    Child help({"--help"});
    // Help is a success and goes to standard output, whereas the mistakes below exit with 2 and
    // explain themselves on standard error.
    EXPECT_EQ(help.Wait(), 0);
    for (const char* word : {"--listen ADDR:PORT", "--db FILE", "--demo-entries N", "--trusted-proxy",
                             "--db-connections N", "--db-deadline-ms N", "--import-sqlite FILE"}) {
        EXPECT_NE(help.out().find(word), std::string::npos) << word;
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row holds one mistake. Port 99999 is well formed but above 65535, the highest port
    // there is, so it gets the same message as a missing port.
    const Case cases[] = {
        {{}, "--db FILE is required"},
        {{"--db"}, "needs a value"},
        {{"--db", "x.db", "--listen", "127.0.0.1"}, "--listen wants ADDR:PORT"},
        {{"--db", "x.db", "--listen", "127.0.0.1:99999"}, "--listen wants ADDR:PORT"},
        {{"--db", "x.db", "--demo-entries", "many"}, "--demo-entries wants a number"},
        {{"--db", "x.db", "--bogus"}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        Child child(c.args);
        EXPECT_EQ(child.Wait(), 2) << c.message;
        EXPECT_NE(child.err().find(c.message), std::string::npos) << child.err();
    }
}

TEST(CommandLine, ServesDemoEntriesInEveryBandAndStopsOnSigterm) {
    TempDir dir;
    const std::string db = (dir.path() / "scores.db").string();
    // Port 0 lets the system pick a free port, so the test cannot collide with another program.
    Child svc({"--listen", "127.0.0.1:0", "--db", db, "--demo-entries", "60"});
    int port = PortOf(svc.FirstLine());
    ASSERT_GT(port, 0) << svc.out() << svc.err();
    httplib::Client c("127.0.0.1", port);
    auto health = c.Get("/zestorama-scores/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, kHealthMarker);
    std::size_t total = 0;
    // The four bands meet without overlapping, since the lower bound is included and the upper one
    // is not: a score of 500 belongs to the second page alone. The limit of 100 exceeds the 60
    // entries, so no page is cut short and the line counts can be added up.
    const std::vector<httplib::Params> pages = {{{"limit", "100"}, {"minScore", "1000"}},
                                                {{"limit", "100"}, {"minScore", "500"}, {"maxScore", "1000"}},
                                                {{"limit", "100"}, {"minScore", "100"}, {"maxScore", "500"}},
                                                {{"limit", "100"}, {"minScore", "0"}, {"maxScore", "100"}}};
    for (const auto& form : pages) {
        std::string body = Page(port, form);
        ASSERT_NE(body, "null");
        auto lines = Lines(body);
        EXPECT_GE(lines.size(), 10u);
        for (const auto& l : lines) {
            auto f = Fields(l);
            ASSERT_EQ(f.size(), 6u) << l;
            EXPECT_GE(std::stoi(f[4]), 1) << "demo players use built-in avatars";
        }
        total += lines.size();
    }
    EXPECT_EQ(total, 60u);
    svc.Signal(SIGTERM);
    EXPECT_EQ(svc.Wait(), 0);

    // A second start on the same database adds no more players.
    Child again({"--listen", "127.0.0.1:0", "--db", db, "--demo-entries", "60"});
    int port2 = PortOf(again.FirstLine());
    ASSERT_GT(port2, 0);
    // Had the second start added another 60, the 120 entries would fill the page to its limit of
    // 100 and the check would still fail.
    EXPECT_EQ(Lines(Page(port2, {{"limit", "100"}})).size(), 60u);
    again.Signal(SIGINT);
    EXPECT_EQ(again.Wait(), 0);
}

TEST(CommandLine, TakenPortIsAClearFailure) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port is left at 0 from the initialisation, so bind picks a free one and getsockname then
    // reads back which it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    TempDir dir;
    Child svc({"--listen", "127.0.0.1:" + port, "--db", (dir.path() / "s.db").string()});
    EXPECT_EQ(svc.Wait(), 1);
    EXPECT_NE(svc.err().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << svc.err();
    // The socket has to stay open until the child has exited, since closing it earlier would free
    // the port.
    close(fd);
}

// A second service started on the port of a running one is refused, rather than let in to share
// the port and take half of its requests.
TEST(CommandLine, ASecondServiceCannotShareThePort) {
    RunningService first;
    TempDir dir;
    Child svc({"--listen", "127.0.0.1:" + std::to_string(first.port()), "--db", (dir.path() / "s.db").string()});
    EXPECT_EQ(svc.Wait(), 1);
    EXPECT_NE(svc.err().find("cannot listen on"), std::string::npos) << svc.err();
    // The refused start must also leave the running service undisturbed.
    EXPECT_TRUE(first.Healthy());
}

TEST(CommandLine, UnopenableDatabaseIsAClearFailure) {
    TempDir dir;
    // The parent folders are not created, so SQLite has nowhere to make the file.
    Child svc({"--listen", "127.0.0.1:0", "--db", (dir.path() / "no" / "such" / "folder.db").string()});
    EXPECT_EQ(svc.Wait(), 1);
    EXPECT_NE(svc.err().find("cannot open"), std::string::npos) << svc.err();
    // A PostgreSQL address where no server is: said plainly.
    const std::string uri = "postgresql://zest@/scores?host=" + (dir.path() / "nowhere").string();
    Child pg({"--listen", "127.0.0.1:0", "--db", uri});
    EXPECT_EQ(pg.Wait(), 1);
    EXPECT_NE(pg.err().find("cannot connect to PostgreSQL"), std::string::npos) << pg.err();
}

// A password on the command line is visible to every user of the machine: refused before
// anything is tried, in either of libpq's spellings, and never repeated back.
TEST(CommandLine, APasswordInTheDatabaseAddressIsRefused) {
    for (const std::string uri :
         {"postgresql://zest:SecretPw@/scores?host=/nowhere", "postgresql:///scores?host=/nowhere&password=SecretPw"}) {
        Child pg({"--listen", "127.0.0.1:0", "--db", uri});
        // Status 2 is the one for command line mistakes. A failed connection exits with 1, as in
        // the test above, so this also shows that the address was refused before any attempt to
        // connect.
        EXPECT_EQ(pg.Wait(), 2) << uri;
        EXPECT_NE(pg.err().find("PGPASSFILE"), std::string::npos) << pg.err();
        EXPECT_EQ(pg.err().find("SecretPw"), std::string::npos) << pg.err();
        // No start-up line was printed either.
        EXPECT_EQ(pg.out(), "");
    }
}

TEST(CommandLine, ServesFromPostgres) {
    const char* pg = std::getenv("ZEST_SCORES_PG_TEST");
    // An empty variable counts as unset.
    if (!pg || !*pg) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
    Child svc({"--listen", "127.0.0.1:0", "--db", pg, "--demo-entries", "8"});
    int port = PortOf(svc.FirstLine());
    ASSERT_GT(port, 0) << svc.err();
    httplib::Client c("127.0.0.1", port);
    auto health = c.Get("/zestorama-scores/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, kHealthMarker);
    EXPECT_NE(Page(port, {{"limit", "5"}}), "null");
    svc.Signal(SIGTERM);
    EXPECT_EQ(svc.Wait(), 0);
}

namespace {
// The five requests of one refresh, as one text to compare between services.
std::string Answers(int port, const std::string& id, const std::string& picture) {
    // Collects seven replies in a fixed order: the five score pages, the entry of `id`, and the
    // picture. A missing reply leaves a marker, so the others keep their positions in the text.
    httplib::Client c("127.0.0.1", port);
    std::string all;
    for (const httplib::Params& form :
         std::vector<httplib::Params>{{{"limit", "30"}, {"minScore", "1000"}},
                                      {{"limit", "30"}, {"minScore", "500"}, {"maxScore", "1000"}},
                                      {{"limit", "30"}, {"minScore", "100"}, {"maxScore", "500"}},
                                      {{"limit", "30"}, {"minScore", "0"}, {"maxScore", "100"}},
                                      {{"limit", "1"}}}) {
        auto r = c.Post("/tandivo/Zestorama/GetScore.php", form);
        all += (r ? r->body : "<no reply>") + "\n--\n";
    }
    auto own = c.Post("/tandivo/Zestorama/GetMyScore.php", httplib::Params{{"idDevice", id}});
    all += (own ? own->body : "<no reply>") + "\n--\n";
    auto pic = c.Get("/tandivo/Zestorama/avatars/" + picture + ".jpg");
    all += pic ? pic->body : "<no reply>";
    return all;
}
}  // namespace

// Two service processes started at the same moment on one empty database: the schema is made
// once (the second waits for the first), both serve, and they answer byte for byte alike, the
// picture names included, since the key is shared through the database.
TEST(CommandLine, TwoServicesOnOnePostgresStartTogetherAndAgree) {
    StoreBackend place("postgres");
    if (!place.available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
    const std::string db = place.DbArgument();
    // The constructor returns as soon as the process is spawned, so both are starting up before
    // either start-up line is read.
    Child a({"--listen", "127.0.0.1:0", "--db", db});
    Child b({"--listen", "127.0.0.1:0", "--db", db});
    int pa = PortOf(a.FirstLine()), pb = PortOf(b.FirstLine());
    ASSERT_GT(pa, 0) << a.err();
    ASSERT_GT(pb, 0) << b.err();
    auto store = place.Open();
    // Read after both are serving: a migration recorded twice or left out would change this list.
    EXPECT_EQ(place.Migrations(*store), (std::vector<int>{1, 2}));

    httplib::Client ca("127.0.0.1", pa), cb("127.0.0.1", pb);
    const std::string jpeg = MakeJpeg(32, 32);
    ASSERT_EQ(
        ca.Post("/tandivo/Zestorama/UpAvatar.php",
                httplib::MultipartFormDataItems{{"fileUpload", jpeg, DeviceId(1) + ".jpg", "application/octet-stream"}})
            ->body,
        "Done");
    for (int i = 0; i < 30; ++i) {
        httplib::Client& c = i % 2 ? ca : cb;  // the writes spread over both
        // The scores are all different, because 53 shares no factor with 1500, so the order of the
        // rows does not depend on ties. They reach all four bands: player 2 has 106, player 10 has
        // 530, player 19 has 1007. Player 1 gets 53, which is why its row is looked up in the
        // lowest band below.
        auto r = c.Post("/tandivo/Zestorama/PostScore.php", httplib::Params{{"idDevice", DeviceId(i)},
                                                                            {"name", "P" + std::to_string(i)},
                                                                            {"score", std::to_string(i * 53 % 1500)},
                                                                            {"weapon", std::to_string(i % 10)},
                                                                            {"indexAvatar", i == 1 ? "0" : "2"}});
        ASSERT_TRUE(r && r->body == "Done");
    }
    // Player 1's picture is named on its row (avatar 0); look it up from one service's page.
    std::string picture;
    for (const auto& line : Lines(Page(pa, {{"limit", "30"}, {"minScore", "0"}, {"maxScore", "100"}}))) {
        auto f = Fields(line);
        if (f.size() == 6 && f[1] == "P1") picture = f[5];
    }
    ASSERT_FALSE(picture.empty());
    const std::string fromA = Answers(pa, DeviceId(1), picture);
    EXPECT_EQ(fromA, Answers(pb, DeviceId(1), picture));
    // Two services failing alike would also give equal texts, so the picture's own bytes must be
    // present.
    EXPECT_NE(fromA.find(jpeg), std::string::npos);
}

// The import command moves an SQLite store whole: afterwards a service on PostgreSQL answers
// exactly as the one on the SQLite file did.
TEST(CommandLine, ImportMovesAnSqliteStoreIntoPostgres) {
    StoreBackend place("postgres");
    if (!place.available()) GTEST_SKIP() << "no PostgreSQL server given in ZEST_SCORES_PG_TEST";
    TempDir dir;
    const std::string file = (dir.path() / "old.db").string();
    std::string before;
    std::string picture;
    {
        // This service lives in an inner block and is stopped and collected at its end, so the
        // import reads a file that no process is still writing.
        Child old({"--listen", "127.0.0.1:0", "--db", file, "--demo-entries", "200"});
        int port = PortOf(old.FirstLine());
        ASSERT_GT(port, 0) << old.out() << old.err();
        httplib::Client c("127.0.0.1", port);
        c.Post("/tandivo/Zestorama/UpAvatar.php",
               httplib::MultipartFormDataItems{
                   {"fileUpload", MakeJpeg(24, 24), DeviceId(7) + ".jpg", "application/octet-stream"}});
        c.Post("/tandivo/Zestorama/PostScore.php", httplib::Params{{"idDevice", DeviceId(7)},
                                                                   {"name", "Mover"},
                                                                   {"score", "2600"},
                                                                   {"weapon", "3"},
                                                                   {"indexAvatar", "0"}});
        for (const auto& line : Lines(Page(port, {{"limit", "30"}, {"minScore", "1000"}}))) {
            auto f = Fields(line);
            if (f.size() == 6 && f[1] == "Mover") picture = f[5];
        }
        ASSERT_FALSE(picture.empty());
        // Taken while the old service still runs, and after the upload and the post, so it
        // includes the new row and its picture.
        before = Answers(port, DeviceId(7), picture);
        old.Signal(SIGTERM);
        ASSERT_EQ(old.Wait(), 0);
    }
    Child import({"--db", place.DbArgument(), "--import-sqlite", file});
    ASSERT_EQ(import.Wait(30), 0) << import.err();
    // The 200 demo entries and "Mover" make 201.
    EXPECT_NE(import.out().find("imported 201 entries and 1 pictures"), std::string::npos) << import.out();
    // A second import into the now filled database is refused, so it cannot mix with what is
    // there.
    Child again({"--db", place.DbArgument(), "--import-sqlite", file});
    EXPECT_EQ(again.Wait(30), 1);
    EXPECT_NE(again.err().find("already holds"), std::string::npos) << again.err();

    Child svc({"--listen", "127.0.0.1:0", "--db", place.DbArgument()});
    int port = PortOf(svc.FirstLine());
    ASSERT_GT(port, 0) << svc.err();
    // The rows carry the public picture names, so equality also requires those names to come
    // through the move unchanged.
    EXPECT_EQ(Answers(port, DeviceId(7), picture), before);
}
