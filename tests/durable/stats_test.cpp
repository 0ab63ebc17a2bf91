// --stats through the real binary: one JSON line at exit with the frame figures, and soak lines
// at the asked interval, as a script reading the output would meet them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/durable/game_process.h"

using namespace zest;

namespace {

// Every line of stdout that reads as a JSON object with a "stats" member.
std::vector<nlohmann::json> StatsLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("stats")) lines.push_back(j);
    }
    return lines;
}

void ExpectSpread(const nlohmann::json& j, const char* key) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(j.contains(key));
    const auto& s = j[key];
    for (const char* k : {"median", "p95", "p99", "worst"}) ASSERT_TRUE(s.contains(k) && s[k].is_number()) << k;
    EXPECT_GE(s["median"].get<double>(), 0);
    EXPECT_LE(s["median"].get<double>(), s["p95"].get<double>());
    EXPECT_LE(s["p95"].get<double>(), s["p99"].get<double>());
    EXPECT_LE(s["p99"].get<double>(), s["worst"].get<double>());
}

struct Run {
    std::vector<std::string> args;
    long frames;
    bool rendered;
};

class Stats : public ::testing::TestWithParam<Run> {};

TEST_P(Stats, OneSummaryLineAtExitWithEveryFigure) {
    test::TempDir work;
    std::vector<std::string> args{"--headless", "--stats", "--data-dir", work.File("d")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    test::GameProcess game(args, work.path());
    const test::Exit e = game.Wait(60);
    ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
    const auto lines = StatsLines(game.Stdout());
    ASSERT_EQ(lines.size(), 1u) << game.Stdout();
    const nlohmann::json& j = lines[0];
    EXPECT_EQ(j["stats"], "summary");
    EXPECT_EQ(j["frames"], GetParam().frames);
    EXPECT_EQ(j["headless"], true);
    EXPECT_EQ(j["rendered"], GetParam().rendered);
    for (const char* k : {"frame_ms", "update_ms", "physics_ms", "render_ms"}) ExpectSpread(j, k);
    if (GetParam().rendered) {
        EXPECT_GT(j["render_ms"]["worst"].get<double>(), 0);
    } else {
        EXPECT_EQ(j["render_ms"]["worst"], 0.0) << "nothing was rendered";
    }
    const long worst = j["worst_frame"]["number"];
    EXPECT_GE(worst, 1);
    EXPECT_LE(worst, GetParam().frames);
    EXPECT_EQ(j["worst_frame"]["ms"], j["frame_ms"]["worst"]);
    for (const char* k : {"startup_ms", "first_frame_ms", "exit_ms", "resident_kib"})
        EXPECT_TRUE(j.contains(k) && j[k].is_number() && j[k].get<double>() > 0) << k;
    EXPECT_GE(j["first_frame_ms"].get<double>(), j["startup_ms"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Runs, Stats,
                         ::testing::Values(Run{{"--frames", "90"}, 90, false},
                                           Run{{"--frames", "45", "--render"}, 45, true},
                                           Run{{"--autoplay", "--seconds", "2"}, 120, false}));

TEST(StatsEvery, SoakLinesAtEachIntervalWithTheResidentMemoryThenTheSummary) {
    test::TempDir work;
    test::GameProcess game(
        {"--headless", "--autoplay", "--seconds", "3", "--stats-every", "1", "--data-dir", work.File("d")},
        work.path());
    const test::Exit e = game.Wait(60);
    ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
    const auto lines = StatsLines(game.Stdout());
    ASSERT_EQ(lines.size(), 4u) << game.Stdout();
    long counted = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& j = lines[i];
        EXPECT_EQ(j["stats"], "interval");
        EXPECT_NEAR(j["game_seconds"].get<double>(), double(i + 1), 0.02);
        EXPECT_GT(j["resident_kib"].get<long>(), 0);
        EXPECT_EQ(j["frames"], 60) << "each line covers its own second";
        ExpectSpread(j, "frame_ms");
        const long worst = j["worst_frame"]["number"];
        EXPECT_GT(worst, counted);
        EXPECT_LE(worst, counted + 60);
        counted += j["frames"].get<long>();
    }
    EXPECT_EQ(lines[3]["stats"], "summary");
    EXPECT_EQ(lines[3]["frames"], counted);
}

TEST(StatsEvery, ABadIntervalIsRefusedBeforeTheRun) {
    test::TempDir work;
    for (const char* bad : {"0", "-1", "soon", ""}) {
        SCOPED_TRACE(bad);
        std::string err;
        const test::Exit e =
            test::RunGame({"--headless", "--stats-every", bad, "--data-dir", work.File("d")}, work.path(), &err);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(err.find("--stats-every"), std::string::npos) << err;
    }
}

}  // namespace
