// The two analytics events: "level_start" on the tap that starts an attempt and "level_end"
// when the player gives up after a failed one, with 64-bit parameters; nothing else is logged.
#include "engine/prefs/prefs.h"
#include "play/knife.h"
#include "play/pressure.h"
#include "tests/services/services_fixture.h"

namespace zest::platform {
inline void PrintTo(const FakeAnalytics::Event& e, std::ostream* os) {
    *os << e.name << "(";
    for (const auto& p : e.parameters) *os << p.name << "=" << p.value << " ";
    *os << ")";
}
}  // namespace zest::platform

namespace zest::test {
namespace {

using game::EncryptedPlayerPrefs;
using game::KnifeScript;
using Event = platform::FakeAnalytics::Event;

Event Start(int64_t level, int64_t score) { return {"level_start", {{"level", level}, {"score", score}}}; }
Event End(int64_t level) { return {"level_end", {{"level", level}, {"success", 0}}}; }

// A returning player whose stored keys are as given (absent when not set).
void Returning(std::optional<int> level, std::optional<int> totScore) {
    Prefs::SetInt("first", 1);
    if (level) EncryptedPlayerPrefs::SetInt("LevCount", *level);
    if (totScore) EncryptedPlayerPrefs::SetInt("TotScore", *totScore);
}

void FailAndGiveUp(Harness& h) {
    h.gm().lifeControl->GetComponent<game::LifeController>()->ReductLife(5);
    KnifeScript::Current(h.scene())->HandleOver(false, 1);
    h.Advance(0.6);
    ASSERT_TRUE(h.gm().GameOver->activeSelf());
    PressOn(h, "Canvas/Panels/GameOver/NoThanks");
}

TEST(AnalyticsEvents, LevelStartCarriesTheStoredLevelAndTotal) {
    struct Case {
        const char* name;
        std::optional<int> level, totScore;
        Event expected;
    } cases[] = {{"nothing stored", std::nullopt, std::nullopt, Start(1, 0)},
                 {"stored", 7, 1234, Start(7, 1234)},
                 {"large total", 250, 2000000000, Start(250, 2000000000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesLaunch launch([&](auto&) { Returning(c.level, c.totScore); });
        launch.h().Frames(3);
        EXPECT_TRUE(launch.analytics().events.empty()) << "nothing before the first tap";
        launch.h().Tap();
        launch.h().Frames(2);
        ASSERT_EQ(launch.analytics().events.size(), 1u);
        EXPECT_EQ(launch.analytics().events[0], c.expected);
        EXPECT_TRUE(Logged("Start game", LogLevel::Info));
    }
}

TEST(AnalyticsEvents, LevelEndWhenThePlayerGivesUp) {
    struct Case {
        const char* name;
        std::optional<int> level;
        int64_t expectedLevel;
    } cases[] = {{"stored", 6, 6}, {"nothing stored", std::nullopt, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesLaunch launch([&](auto&) { Returning(c.level, 55); });
        launch.h().Frames(3);
        launch.h().Tap();
        launch.h().Frames(2);
        FailAndGiveUp(launch.h());
        ASSERT_EQ(launch.analytics().events.size(), 2u);
        EXPECT_EQ(launch.analytics().events[1], End(c.expectedLevel));
    }
}

TEST(AnalyticsEvents, AWholeStoryLogsOnlyStartsAndTheGivingUp) {
    ServicesLaunch launch([](auto&) { Returning(7, 0); });  // level 8 brings nothing to announce
    auto& h = launch.h();
    h.Frames(3);
    h.Tap();  // starts level 7
    h.Frames(2);
    h.Tap();  // a throw logs nothing (at most one miss: the attempt goes on)
    h.Advance(2.0);
    ASSERT_FALSE(h.gm().GameOver->activeSelf());
    h.gm().ScoreCount = 900;
    CompleteLevel(h);  // a completed level logs nothing
    NextLevel(h);
    h.Frames(3);
    h.Tap();  // starts level 8 with the total stored at the completion
    h.Frames(2);
    FailAndGiveUp(h);
    EXPECT_EQ(launch.analytics().events, (std::vector<Event>{Start(7, 0), Start(8, 900), End(8)}));
}

}  // namespace
}  // namespace zest::test
