/*
 * Steps a Scene by hand with fixed frame lengths and checks what becomes due on which frame: timed
 * calls by operation name, coroutines, delayed destruction and the frame clock, plus placeholder
 * formatting. Small components record what reaches them, and the tests compare those records with
 * the expected frame or game time. Nothing here waits for real time, since time advances only
 * through Frame().
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/scene.h"

using namespace zest;

namespace {

struct Clock : ComponentOf<Clock> {
    std::vector<std::pair<std::string, double>> calls;
    // Answers three operations and stores each with the game time of its arrival. Cancel stops the
    // repeating Tick from inside a timed call, so cancelling must work while calls are being
    // delivered. Other names go to the base class, whose answer the unknown-operation test relies
    // on.
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "Ping" || op == "Tick" || op == "Cancel") {
            calls.emplace_back(std::string(op), scene().time.timeSinceLevelLoad);
            if (op == "Cancel") CancelInvoke("Tick");
            return true;
        }
        return Component::CallOperation(op, arg);
    }
};

constexpr float kStep = 0.05f;

void RunFor(Scene& s, double seconds) {
    // Adding 0.5 rounds to the nearest frame count. As a float, 0.05 is slightly too large, so 1.5
    // / kStep falls just below 30 and plain truncation would run 29 frames.
    for (int i = 0; i < int(seconds / kStep + 0.5); ++i) s.Frame(kStep);
}

}  // namespace

TEST(TimedCalls, OnceRepeatingAndCancel) {
    Scene scene;
    auto& g = scene.CreateObject("g");
    auto& c = g.AddComponent<Clock>();
    c.Invoke("Ping", 0.2f);
    c.InvokeRepeating("Tick", 0.1f, 0.25f);
    c.Invoke("Cancel", 0.7f);
    EXPECT_TRUE(c.IsInvoking("Tick"));
    RunFor(scene, 1.5);
    std::vector<std::string> names;
    for (auto& [n, t] : c.calls) names.push_back(n);
    // Tick is due at 0.1, 0.35 and 0.6, Ping at 0.2 and Cancel at 0.7. The Tick due at 0.85 must
    // not come, although the run goes on to 1.5.
    std::vector<std::string> want{"Tick", "Ping", "Tick", "Tick", "Cancel"};
    EXPECT_EQ(names, want);
    EXPECT_NEAR(c.calls[1].second, 0.2, 1e-6);
    EXPECT_NEAR(c.calls[2].second, 0.35, 1e-6);
    EXPECT_FALSE(c.IsInvoking("Tick"));
}

TEST(TimedCalls, EndWithTheirObject) {
    Scene scene;
    auto& g = scene.CreateObject("g");
    auto& c = g.AddComponent<Clock>();
    c.InvokeRepeating("Tick", 0.1f, 0.1f);
    RunFor(scene, 0.2);
    size_t before = c.calls.size();
    EXPECT_GE(before, 1u);
    scene.Destroy(g);
    // From here the test looks at the log and no longer at c, a reference that must not be used
    // once its object is gone.
    Log::StartCapture();
    RunFor(scene, 1.0);
    auto lines = Log::StopCapture();
    EXPECT_TRUE(lines.empty()) << "no call reaches a removed component";
}

TEST(TimedCalls, UnknownOperationIsReported) {
    Scene scene;
    auto& c = scene.CreateObject("g").AddComponent<Clock>();
    c.Invoke("Nope", 0);
    Log::StartCapture();
    scene.Frame(kStep);
    EXPECT_TRUE(Log::Contains("timed call to unknown operation Nope", LogLevel::Warning));
    Log::StopCapture();
}

namespace {
struct Worker : ComponentOf<Worker> {
    std::vector<std::string> trace;
    bool flag = false;
    Routine Job() {
        trace.push_back("begin@" + std::to_string(scene().time.frameCount));
        co_await NextFrame();
        trace.push_back("next@" + std::to_string(scene().time.frameCount));
        co_await Wait(0.5f);
        trace.push_back("waited@" + std::to_string(scene().time.frameCount));
        // The lambda reads the flag through this, so the component has to outlive the wait.
        co_await Until([this] { return flag; });
        trace.push_back("until@" + std::to_string(scene().time.frameCount));
    }
};
}  // namespace

TEST(Routines, WaitNextFrameUntil) {
    Scene scene;
    auto& w = scene.CreateObject("w").AddComponent<Worker>();
    scene.Frame(0.1f);  // frame 1
    w.StartRoutine(w.Job());
    EXPECT_EQ(w.trace, (std::vector<std::string>{"begin@1"})) << "runs at once up to its first wait";
    scene.Frame(0.1f);  // 2
    EXPECT_EQ(w.trace.back(), "next@2");
    for (int i = 0; i < 4; ++i) scene.Frame(0.1f);  // 3..6: t = 0.6
    EXPECT_EQ(w.trace.back(), "next@2") << "0.5 s have not passed by frame 6 (t=0.6, waited from 0.2)";
    scene.Frame(0.1f);  // 7: t = 0.7
    EXPECT_EQ(w.trace.back(), "waited@7");
    scene.Frame(0.1f);
    EXPECT_EQ(w.trace.size(), 3u);
    // Set between frames 8 and 9, so frame 9 is the first that can see the condition hold.
    w.flag = true;
    scene.Frame(0.1f);
    EXPECT_EQ(w.trace.back(), "until@9");
}

namespace {
struct Ticker : ComponentOf<Ticker> {
    // Points at a counter outside the component, so the count can still be read after the object
    // is gone. It must be set before the routine starts, because Loop increments it at once.
    int* ticks = nullptr;
    Routine Loop() {
        for (;;) {
            ++*ticks;
            co_await NextFrame();
        }
    }
};
}  // namespace

TEST(Routines, EndWithTheirObject) {
    int ticks = 0;
    Scene scene;
    auto& g = scene.CreateObject("w");
    auto& t = g.AddComponent<Ticker>();
    t.ticks = &ticks;
    t.StartRoutine(t.Loop());
    scene.Frame(0.1f);
    scene.Frame(0.1f);
    // One tick from StartRoutine itself and one from each of the two frames.
    EXPECT_EQ(ticks, 3);
    scene.Destroy(g);
    scene.Frame(0.1f);  // the routine still runs in the frame its object is destroyed
    int atRemoval = ticks;
    for (int i = 0; i < 10; ++i) scene.Frame(0.1f);
    EXPECT_EQ(ticks, atRemoval) << "a routine ends with its object";
}

TEST(FrameTime, SmoothedDurationAndSceneClock) {
    Scene scene;
    scene.Frame(0.02f);
    EXPECT_FLOAT_EQ(scene.time.smoothDeltaTime, 0.02f);
    for (int i = 0; i < 50; ++i) scene.Frame(0.04f);
    EXPECT_NEAR(scene.time.smoothDeltaTime, 0.04f, 1e-4);
    // 0.02 + 50 * 0.04 = 2.02.
    EXPECT_NEAR(scene.time.timeSinceLevelLoad, 2.02, 1e-4);
    scene.Frame(5.0f);
    EXPECT_FLOAT_EQ(scene.time.deltaTime, scene.time.maximumDeltaTime) << "a stall counts as the maximum step";
}

TEST(LogFormat, CompositePlaceholders) {
    EXPECT_EQ(Format("Adapter {0} is {1}", {"a", "Ready"}), "Adapter a is Ready");
    EXPECT_EQ(Format("{1}{0}{1}", {"x", "y"}), "yxy");
    // An index with no matching argument leaves its placeholder in the text.
    EXPECT_EQ(Format("{2} stays", {"x"}), "{2} stays");
}

// A held clock (a full-screen break over the game): frames go on, game time does not.
TEST(TimedCalls, AHeldClockWaitsTimedCallsAndDelaysWhileTheUnscaledClockRuns) {
    Scene scene;
    auto& c = scene.CreateObject("g").AddComponent<Clock>();
    Ref<GameObject> doomed(&scene.CreateObject("doomed"));
    scene.Destroy(*doomed, 0.5f);
    c.Invoke("Ping", 0.3f);
    scene.After(0.4f, [&c] { c.calls.emplace_back("After", 0); });
    RunFor(scene, 0.1);
    scene.time.Hold();
    // Holds are counted, so game time resumes only after the second Release.
    scene.time.Hold();  // two holders
    RunFor(scene, 2.0);
    EXPECT_TRUE(c.calls.empty());
    EXPECT_TRUE(doomed);
    EXPECT_FLOAT_EQ(scene.time.deltaTime, 0);
    EXPECT_NEAR(scene.time.timeSinceLevelLoad, 0.1, 1e-6);
    // 0.1 s before the hold plus 2.0 s during it.
    EXPECT_NEAR(scene.time.unscaledTimeSinceLevelLoad, 2.1, 1e-4);
    EXPECT_FLOAT_EQ(scene.time.unscaledDeltaTime, kStep);
    scene.time.Release();
    RunFor(scene, 1.0);
    EXPECT_TRUE(c.calls.empty()) << "held while any holder holds";
    scene.time.Release();
    // Game time goes from 0.1 to 0.35: past Ping at 0.3, but short of the After callback at 0.4
    // and the destruction at 0.5. The next 0.5 s passes both.
    RunFor(scene, 0.25);
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_NEAR(c.calls[0].second, 0.3, kStep + 1e-4) << "on game time, within a frame";
    RunFor(scene, 0.5);
    EXPECT_EQ(c.calls.size(), 2u);
    EXPECT_FALSE(doomed);
}
