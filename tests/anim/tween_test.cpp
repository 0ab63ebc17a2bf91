/*
 * Runs tweens inside a small scene, stepping it a fixed number of frames at a time and checking
 * where the target stands, whether completions ran and how many tweens are still active. Tweens
 * move only when the scene's frames run, so each test starts them, advances the frames and then
 * looks. Frame counts follow from durations: at 1/60 s a frame, 0.5 s is 30 frames, 0.3 s is 18
 * and 0.1 s is 6. The easing curves are checked separately, without a scene.
 */
#include "engine/anim/tween.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/graphic.h"

using namespace zest;

namespace {
constexpr float kFrame = 1 / 60.f;

// Receives completions by name: "CoinDes" is counted and answered with true, and other names fall
// through to the base class.
struct Counter : ComponentOf<Counter> {
    int landed = 0;
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "CoinDes") return ++landed, true;
        return ComponentOf::CallOperation(op, arg);
    }
};

struct TweenScene : ::testing::Test {
    Scene scene;
    GameObject& holder = scene.CreateObject("Holder");
    // Must stay below holder: members are initialised in declaration order, and the coin takes its
    // parent's address.
    GameObject& coin = scene.CreateObject("Coin", &holder);
    void SetUp() override {
        // Offsets the parent so that world and local positions differ; the coin starts at world
        // (1, 2, 0).
        holder.localPosition = {1, 2, 0};
        Log::StartCapture();
    }
    void TearDown() override { Log::StopCapture(); }
    void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) scene.Frame(dt);
    }
};
}  // namespace

TEST(Ease, EndsAreFixedAndShapesDiffer) {
    struct Case {
        Ease e;
        float half;
    };
    // Hand-checkable midpoints: OutQuad gives 1 − 0.5² = 0.75, and OutBack's 1.0877 shows that a
    // curve may overshoot 1 before it ends there.
    const Case cases[] = {{Ease::Linear, 0.5f},
                          {Ease::OutQuad, 0.75f},
                          {Ease::OutBack, 1.0876975f},
                          {Ease::InOutSine, 0.5f},
                          {Ease::OutBounce, 0.765625f}};
    for (auto& c : cases) {
        EXPECT_NEAR(EaseValue(c.e, 0), 0, 1e-6f) << int(c.e);
        EXPECT_NEAR(EaseValue(c.e, 1), 1, 1e-6f) << int(c.e);
        EXPECT_NEAR(EaseValue(c.e, 0.5f), c.half, 1e-5f) << int(c.e);
    }
    EXPECT_NEAR(EaseValue(Ease::InOutSine, 0.25f), 0.1464466f, 1e-5f);  // slow start
}

TEST_F(TweenScene, MoveToLandsOnTheWorldTargetAtTheEndAndCompletesOnce) {
    int completions = 0;
    Tween::MoveTo(coin, {4, 6, 0}, 0.5f, Ease::Linear).OnComplete([&] { ++completions; });
    Frames(15);  // half way
    // Half of the world path from (1, 2, 0) to (4, 6, 0); mistaking the target for a local one
    // would give other numbers.
    EXPECT_TRUE(coin.Position() == Vec3(2.5f, 4, 0));
    Frames(14);
    EXPECT_FALSE(coin.Position() == Vec3(4, 6, 0));
    EXPECT_EQ(completions, 0);
    Frames(1);  // 0.5 s after it was made
    EXPECT_TRUE(coin.Position() == Vec3(4, 6, 0));
    EXPECT_EQ(completions, 1);
    Frames(30);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(scene.System<TweenSystem>().activeCount(), 0u);
}

TEST_F(TweenScene, LocalKindsReachTheirExactTargets) {
    auto& img = coin.AddComponent<SpriteRenderer>();
    Tween::MoveLocal(coin, {0.25f, -3, 0}, 0.3f, Ease::OutBack);
    Tween::ScaleTo(coin, 2.5f, 0.3f, Ease::OutBounce);
    Tween::RotateTo(coin, -270, 0.3f, Ease::InOutSine);
    Tween::FadeTo(coin, 0.2f, 0.3f);
    Frames(18);
    // Compared exactly, without tolerance: the last frame has to leave the target value itself,
    // not an interpolation that comes close.
    EXPECT_EQ(coin.localPosition.x, 0.25f);
    EXPECT_EQ(coin.localPosition.y, -3);
    EXPECT_EQ(coin.localScale.x, 2.5f);
    EXPECT_EQ(coin.localScale.z, 2.5f);
    // The angle stays as given and isn't wrapped to the equivalent 90.
    EXPECT_EQ(coin.localEuler.z, -270);
    EXPECT_EQ(img.color.a, 0.2f);
}

TEST_F(TweenScene, DelayHoldsAndTheStartIsTakenWhenItEnds) {
    coin.localPosition = {0, 0, 0};
    Tween::MoveLocal(coin, {10, 0, 0}, 0.5f, Ease::Linear).Delay(0.25f);
    Frames(10);
    EXPECT_EQ(coin.localPosition.x, 0);
    coin.localPosition.x = 5;  // moved by the game during the delay
    Frames(5 + 15);            // delay over, then half the run
    // From 5, half of the remaining way to 10 is 7.5; a start captured at creation would give 5.
    EXPECT_NEAR(coin.localPosition.x, 7.5f, 1e-4f);
    Frames(15);
    EXPECT_EQ(coin.localPosition.x, 10);
}

TEST_F(TweenScene, CompletionCallsANamedOperation) {
    auto& counter = holder.AddComponent<Counter>();
    Tween::MoveTo(coin, {0, 0, 0}, 0.1f).OnCompleteCall(counter, "CoinDes");
    Tween::MoveTo(coin, {0, 0, 0}, 0.1f).OnCompleteCall(counter, "CoinGone");
    Frames(10);
    EXPECT_EQ(counter.landed, 1);
    EXPECT_TRUE(Log::Contains("tween completion calls unknown operation CoinGone", LogLevel::Warning));
}

TEST_F(TweenScene, DestroyedTargetEndsQuietly) {
    int completions = 0;
    Tween::MoveTo(coin, {4, 6, 0}, 0.5f).OnComplete([&] { ++completions; });
    Tween::FadeTo(holder, 0, 0.5f).OnComplete([&] { ++completions; });  // no Graphic: harmless
    Frames(5);
    scene.Destroy(holder);  // takes the coin with it
    // Runs well past the 30 frames both tweens needed, so a late completion would show up.
    Frames(60);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(scene.System<TweenSystem>().activeCount(), 0u);
}

TEST_F(TweenScene, KillStopsWithoutCompletion) {
    int completions = 0;
    auto h = Tween::MoveLocal(coin, {9, 0, 0}, 0.5f).OnComplete([&] { ++completions; });
    Tween::ScaleTo(coin, 3, 0.5f).OnComplete([&] { ++completions; });
    Frames(5);
    EXPECT_TRUE(h.active());
    h.Kill();
    EXPECT_FALSE(h.active());
    float x = coin.localPosition.x;
    Frames(5);
    EXPECT_EQ(coin.localPosition.x, x);
    // The handle ended only the move; this ends the scale tween still running on the coin.
    Tween::Kill(coin);
    Frames(60);
    EXPECT_EQ(completions, 0);
    EXPECT_LT(coin.localScale.x, 3);
}

TEST_F(TweenScene, CompletionMayChainTheNextTween) {
    std::vector<int> done;
    Tween::MoveLocal(coin, {1, 0, 0}, 0.1f).OnComplete([&] {
        done.push_back(1);
        // Many at once, so the tween list grows while it is walked.
        for (int i = 0; i < 20; ++i) Tween::ScaleTo(coin, 2, 0.1f);
        Tween::MoveLocal(coin, {2, 0, 0}, 0.1f).OnComplete([&] { done.push_back(2); });
    });
    // Enough for both 6-frame moves in sequence, with frames to spare to catch a completion that
    // runs twice.
    Frames(30);
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_EQ(coin.localPosition.x, 2);
    EXPECT_EQ(coin.localScale.x, 2);
}
