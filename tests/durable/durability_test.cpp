// The real game, killed with SIGKILL at random moments, round after round on one data folder.
// After each kill: the preferences load without being set aside, the file on disk is the last
// write the game reported as on disk (or one newer, when the kill fell between the write and its
// log line), and coins never fall unless the bot pressed something that spends them.
//
// ZEST_DURABILITY_SEED replays a run (each run prints its seed); ZEST_DURABILITY_ROUNDS runs
// longer than the few rounds kept for every test run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/core/log.h"
#include "engine/prefs/prefs.h"
#include "state/encrypted_prefs.h"
#include "state/settings.h"
#include "tests/durable/game_process.h"
#include "tests/support/harness.h"

using namespace zest;
namespace fs = std::filesystem;

namespace {

unsigned long long EnvNumber(const char* name, unsigned long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::strtoull(v, nullptr, 10);
}

// Waits until the log holds `text` or `limit` has passed.
void WaitForLine(const std::string& log, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(log) && test::ReadText(log).find(text) != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What the logs so far say may be on disk: the last write reported, and one announced after it
// whose report a kill cut off.
struct Writes {
    int saved = 0;
    std::optional<uint64_t> last, pending;

    void Read(const std::string& log) {
        static const std::regex line(
            R"(\[info\] Preferences (writing|saved to) .* \(\d+ bytes, checksum ([0-9a-f]{16})\))");
        std::istringstream in(log);
        std::smatch m;
        for (std::string l; std::getline(in, l);) {
            if (!std::regex_match(l, m, line)) continue;
            const uint64_t sum = std::stoull(m[2].str(), nullptr, 16);
            if (m[1] == "writing") {
                pending = sum;
            } else {
                ++saved;
                last = sum;
                pending.reset();
            }
        }
    }
};

TEST(Durability, KilledAtRandomMomentsTheGameKeepsWhatItReportedOnDisk) {
    const unsigned long long seed = EnvNumber("ZEST_DURABILITY_SEED", std::random_device{}());
    const int rounds = int(EnvNumber("ZEST_DURABILITY_ROUNDS", 10));
    std::printf("durability: seed %llu, %d rounds (replay with ZEST_DURABILITY_SEED=%llu)\n", seed, rounds, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);

    game::Settings settings;
    settings.ApplyEnvironment();  // the game reads its guard keys the same way
    game::Settings::Current() = settings;
    test::TempDir work;
    const std::string data = work.File("data");
    const std::string file = data + "/prefs.json";

    Writes writes;
    int coinsBefore = 0, unreportedNewest = 0, wentBack = 0, spendRounds = 0;
    int level = 1, coins = 0, total = 0;  // as last found on disk
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        const std::string log = work.File("round-" + std::to_string(round) + ".log");
        test::GameProcess game({"--headless", "--autoplay", "--seed", std::to_string(rng() % 100000), "--seconds",
                                "1000000", "--data-dir", data, "--log-file", log},
                               work.path());
        // Odd rounds count the moment of the kill from the launch, so some kills land in the start
        // itself; even rounds count it from the moment the game says it is up, so a slow start (a
        // sanitizer build on a busy machine) cannot leave every round without any play at all.
        if (round % 2 == 0) WaitForLine(log, "Zestorama ", std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 1200));
        game.Kill(SIGKILL);
        const test::Exit end = game.Wait(20);
        ASSERT_EQ(end.signal, SIGKILL) << "the game ended before it was killed:\n" << game.Stderr();

        const std::string text = test::ReadText(log);
        writes.Read(text);
        const bool spent = text.find("which may spend coins") != std::string::npos;
        spendRounds += spent;
        if (!fs::exists(file)) {
            ASSERT_FALSE(writes.last) << "a reported write is gone";
            continue;
        }

        // The file is the last reported write, or the one the kill caught between its start and its
        // report (which may hold the same bytes as an earlier write: a spend and a reward can cancel).
        const uint64_t onDisk = Prefs::Checksum(test::ReadText(file));
        if (writes.pending && onDisk == *writes.pending) {
            ++unreportedNewest;
        } else if (onDisk != writes.last) {
            ++wentBack;
            ADD_FAILURE() << "the file on disk is not the last write the game reported:\n"
                          << test::ReadText(file) << "\nthe round's log ends:\n"
                          << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
        }

        // It loads as it stands: not set aside, not a word.
        Log::SetStderr(false);
        Log::StartCapture();
        Prefs::Open(data);
        const auto lines = Log::StopCapture();
        Log::SetStderr(true);
        for (auto& l : lines) ADD_FAILURE() << "loading the file said: " << l.text;
        for (auto& e : fs::directory_iterator(data))
            EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
        coins = game::EncryptedPlayerPrefs::GetInt("Coins", 0);
        level = game::EncryptedPlayerPrefs::GetInt("LevCount", 1);
        total = game::EncryptedPlayerPrefs::GetInt("TotScore", 0);
        Prefs::OpenInMemory();
        if (coins < coinsBefore) {
            EXPECT_TRUE(spent) << "coins fell from " << coinsBefore << " to " << coins << " without a spend";
        }
        coinsBefore = coins;
    }
    std::printf(
        "durability: %d rounds, %d writes reported, %d kills between a write and its report, %d rounds with "
        "spends, %d rounds that went back past a reported write\n",
        rounds, writes.saved, unreportedNewest, spendRounds, wentBack);
    std::printf("durability: on disk at the end: level %d, %d coins, total score %d\n", level, coins, total);
    // Every round ended in a kill, never a quit: whatever progress is on disk was saved during play.
    EXPECT_TRUE(level > 1 || coins > 0 || total > 0) << "no progress survived the kills";
}

}  // namespace
