// --stats through the real binary: one JSON line at exit with the frame figures, and soak lines
// at the asked interval, as a script reading the output would meet them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
        // With exceptions off, a line that is not JSON parses to a discarded value, which is no
        // object, so ordinary log output between the stats lines is passed over.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("stats")) lines.push_back(j);
    }
    return lines;
}

// Checks that j[key] holds the four figures as numbers and that they rise from median to worst,
// starting at zero or above. A failed ASSERT leaves only this helper; the calling test goes on.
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

// One way of running the game: args are added after the common ones, frames is the exact count the
// summary must report, and rendered says whether drawing is expected in a headless run.
struct Run {
    std::vector<std::string> args;
    long frames;
    bool rendered;
};

class Stats : public ::testing::TestWithParam<Run> {};

// Runs the game to a normal exit and checks the single summary line against the parameter: frame
// count, flags, the spread of each timing, and the worst frame, which must agree with the frame_ms
// figures.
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
    // A headless run draws only with --render. Without it the render time must be exactly zero in
    // its worst frame, and so in all of them.
    if (GetParam().rendered) {
        EXPECT_GT(j["render_ms"]["worst"].get<double>(), 0);
    } else {
        EXPECT_EQ(j["render_ms"]["worst"], 0.0) << "nothing was rendered";
    }
    // Frames are numbered from 1, so the last possible value is the frame count itself.
    const long worst = j["worst_frame"]["number"];
    EXPECT_GE(worst, 1);
    EXPECT_LE(worst, GetParam().frames);
    EXPECT_EQ(j["worst_frame"]["ms"], j["frame_ms"]["worst"]);
    for (const char* k : {"startup_ms", "first_frame_ms", "exit_ms", "resident_kib"})
        EXPECT_TRUE(j.contains(k) && j[k].is_number() && j[k].get<double>() > 0) << k;
    EXPECT_GE(j["first_frame_ms"].get<double>(), j["startup_ms"].get<double>());
}

// The last run gives seconds instead of frames: at 60 frames to the game second, 2 seconds make
// 120.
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
    // Three seconds at an interval of one give three interval lines, the last at the very end of
    // the run, and then the summary.
    ASSERT_EQ(lines.size(), 4u) << game.Stdout();
    long counted = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& j = lines[i];
        EXPECT_EQ(j["stats"], "interval");
        // The tolerance is a little more than one frame at 60 a second (about 0.0167).
        EXPECT_NEAR(j["game_seconds"].get<double>(), double(i + 1), 0.02);
        EXPECT_GT(j["resident_kib"].get<long>(), 0);
        EXPECT_EQ(j["frames"], 60) << "each line covers its own second";
        ExpectSpread(j, "frame_ms");
        // The worst frame is numbered within the whole run, not within its interval. counted holds
        // the frames of the earlier lines, so the second line, with counted at 60, must name a
        // frame from 61 to 120.
        const long worst = j["worst_frame"]["number"];
        EXPECT_GT(worst, counted);
        EXPECT_LE(worst, counted + 60);
        counted += j["frames"].get<long>();
    }
    EXPECT_EQ(lines[3]["stats"], "summary");
    // The intervals add up to the whole run, 180 frames, so none is lost or counted twice between
    // lines.
    EXPECT_EQ(lines[3]["frames"], counted);
}

// Each bad value must end the game with code 2 and a message naming the option. The code alone is
// enough to check: it stays -1 if the process was killed, and a failed start gives 126 or 127.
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

// --stats-frames: a header, then one tab-separated line per frame, numbered from 1 with none
// missing, its parts adding up to its total, and what was on screen.
struct FrameLine {
    // Fields in the order of the file's columns; the times are in milliseconds.
    long number;
    double total, update, physics, render;
    std::string up;
};

std::vector<FrameLine> ReadFrameLines(const std::string& path, std::string& header) {
    std::vector<FrameLine> lines;
    std::ifstream in(path);
    std::getline(in, header);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        FrameLine f;
        // Extraction skips the tabs between the numbers but stops right after the last one,
        // leaving the next tab in the stream.
        fields >> f.number >> f.total >> f.update >> f.physics >> f.render;
        fields.ignore(1);  // the tab before the screens, which may hold spaces ("Label x3")
        std::getline(fields, f.up);
        // An empty last column also fails the read, but at the end of the line, so it is let
        // through here and caught by the caller's check that up is not empty.
        if (!fields && !fields.eof()) ADD_FAILURE() << "unreadable line: " << line;
        lines.push_back(f);
    }
    return lines;
}

struct FramesRun {
    std::vector<std::string> args;
    long frames;
    bool rendered;
};

class StatsFrames : public ::testing::TestWithParam<FramesRun> {};

// Checks each line of the frame file by itself, then the file as a whole against the summary the
// same run printed.
TEST_P(StatsFrames, ALinePerFrameAddingUpToTheSummary) {
    test::TempDir work;
    std::vector<std::string> args{"--headless", "--stats-frames", work.File("frames.tsv"), "--data-dir",
                                  work.File("d")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    test::GameProcess game(args, work.path());
    const test::Exit e = game.Wait(60);
    ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
    const auto summaries = StatsLines(game.Stdout());
    ASSERT_EQ(summaries.size(), 1u) << "the frame file implies the summary: " << game.Stdout();
    const nlohmann::json& summary = summaries[0];

    std::string header;
    const auto lines = ReadFrameLines(work.File("frames.tsv"), header);
    EXPECT_EQ(header, "frame\ttotal_ms\tupdate_ms\tphysics_ms\trender_ms\tup");
    ASSERT_EQ(long(lines.size()), GetParam().frames);
    EXPECT_EQ(summary["frames"], GetParam().frames);
    // Points into lines, which does not change from here on. The assertion above has made sure
    // there is a first element.
    const FrameLine* worst = &lines[0];
    for (size_t i = 0; i < lines.size(); ++i) {
        const FrameLine& f = lines[i];
        SCOPED_TRACE(f.number);
        EXPECT_EQ(f.number, long(i + 1));
        // The total and its three parts can each be off by 0.0005 ms after rounding, 0.002 in all;
        // the rest is slack for floating point.
        EXPECT_NEAR(f.total, f.update + f.physics + f.render, 0.0025);  // each rounded to the microsecond
        for (double part : {f.update, f.physics, f.render}) EXPECT_GE(part, 0);
        if (!GetParam().rendered) {
            EXPECT_EQ(f.render, 0) << "nothing was drawn";
        }
        EXPECT_FALSE(f.up.empty());
        if (f.total > worst->total) worst = &f;
    }
    // The same frames as the summary's: its worst is the file's.
    EXPECT_NEAR(summary["frame_ms"]["worst"].get<double>(), worst->total, 0.0015);
    // Compares two truths: some frame took time to render exactly when the run was asked to draw.
    EXPECT_EQ(summary["render_ms"]["worst"].get<double>() > 0, GetParam().rendered);
}

INSTANTIATE_TEST_SUITE_P(Runs, StatsFrames,
                         ::testing::Values(FramesRun{{"--frames", "30"}, 30, false},
                                           FramesRun{{"--frames", "20", "--render"}, 20, true}));

// What each line says is up follows the game: the title first, then, on a first launch, the
// privacy form over it until the bot answers, then play with the title gone.
TEST(StatsFramesScreens, EachLineNamesTheScreensAndFormsShown) {
    test::TempDir work;
    test::GameProcess game({"--headless", "--autoplay", "--seconds", "4", "--stats-frames", work.File("frames.tsv"),
                            "--data-dir", work.File("d")},
                           work.path());
    const test::Exit e = game.Wait(60);
    ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
    std::string header;
    const auto lines = ReadFrameLines(work.File("frames.tsv"), header);
    ASSERT_EQ(lines.size(), 240u);
    // Splits the last column at commas only, so a name keeps its spaces and its count.
    auto names = [](const std::string& up) {
        std::vector<std::string> v;
        std::istringstream in(up);
        for (std::string n; std::getline(in, n, ',');) v.push_back(n);
        return v;
    };
    auto has = [&](const FrameLine& f, const std::string& n) {
        const auto v = names(f.up);
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    EXPECT_TRUE(has(lines[0], "Title")) << lines[0].up;
    EXPECT_TRUE(has(lines[0], "HUD")) << lines[0].up;
    EXPECT_FALSE(has(lines[0], "AdsConsentForm")) << lines[0].up;
    // Indexes into lines, with 0 standing for not seen yet. That works because the first frame is
    // checked above to be without the form. formFrom and formTo end as the first and last frame
    // showing it.
    size_t formFrom = 0, formTo = 0, playFrom = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (has(lines[i], "AdsConsentForm")) {
            if (!formFrom) formFrom = i;
            formTo = i;
        }
        // Takes the first frame without the title once the form has been seen. If the form showed
        // in frames 10 to 80 but the title went at 60, playFrom would be 60 and formTo 80, and the
        // check below would fail.
        if (formTo && !playFrom && !has(lines[i], "Title")) playFrom = i;
    }
    ASSERT_GT(formFrom, 0u) << "the privacy form never showed";
    EXPECT_GT(playFrom, formTo) << "play began with the form still up";
    // Only what is shown, each name once (a name met again is counted: "Label x3").
    for (const FrameLine& f : lines) {
        SCOPED_TRACE(f.up);
        auto v = names(f.up);
        EXPECT_EQ(std::count(v.begin(), v.end(), "Panels/CoinSpendSound"), 0) << "a sound holder is not a panel";
        // Sorting puts equal names side by side, which is what adjacent_find needs to notice a
        // repeat.
        std::sort(v.begin(), v.end());
        EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
    }
}

// The path lies in a folder that was never made, so the file cannot be opened. The data folder
// must not exist afterwards, which shows that the game stopped before it set anything up there.
TEST(StatsFramesScreens, AFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
    test::TempDir work;
    std::string err;
    const test::Exit e =
        test::RunGame({"--headless", "--stats-frames", work.File("nowhere/frames.tsv"), "--data-dir", work.File("d")},
                      work.path(), &err);
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(err.find("--stats-frames"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(work.File("d"))) << "the run began";
}

}  // namespace
