// A thrown knife must reach every fruit and bomb on its path, however fast it flies: Box2D's
// continuous collision does not cover sensors, so the system sweeps fast bodies itself.
#include "tests/physics/fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

enum class Path { Rising, Sideways, Spinning };

struct Throw {
    Path path;
    float speed;
};

std::string Name(const testing::TestParamInfo<std::tuple<Path, float>>& info) {
    const char* names[] = {"Rising", "Sideways", "Spinning"};
    return std::string(names[int(std::get<0>(info.param))]) + "At" + std::to_string(int(std::get<1>(info.param)));
}

class KnifeTest : public PhysicsScene, public testing::WithParamInterface<std::tuple<Path, float>> {};

TEST_P(KnifeTest, HitsEveryTargetOnItsPathOnce) {
    auto [path, speed] = GetParam();
    // Irregular spacing, so the targets sit at every phase of a step.
    const float along[] = {1.0f, 2.7f, 4.1f, 6.35f, 8.0f, 9.93f};
    const float radii[] = {0.35f, 0.15f, 0.5f, 0.2f, 0.35f, 0.45f};
    Vec2 dir = path == Path::Sideways ? Vec2{1, 0} : Vec2{0, 1};
    Vec2 side = path == Path::Sideways ? Vec2{0, 1} : Vec2{1, 0};

    GameObject& knife = Object("Knife", dir * -2);
    auto& rb = Body(knife, BodyType::Kinematic, 0);  // held, then thrown
    Box(knife, {0.25f, 1.4f}, true);
    auto& knifeLog = Listen(knife);

    std::vector<TriggerLog*> targets;
    for (int i = 0; i < 6; ++i) {
        std::string name = (i == 3 ? "Bomb" : "Fruit") + std::to_string(i);
        GameObject& t = Object(name, dir * along[i]);
        bool sensor = i % 2 == 0;
        Circle(t, radii[i], sensor);
        if (path == Path::Spinning) {
            // Fruit on a hinged dynamic body turned by a motor, as on a wheel.
            Body(t);
            auto& h = t.AddComponent<HingeJoint2D>();
            h.useMotor = true;
            h.SetMotor({i % 2 ? 200.f : -150.f, 1000});
        }
        targets.push_back(&Listen(t));
    }
    // Beside the path: close, but never touched (the knife is 0.25 wide and 1.4 long).
    float clear = path == Path::Sideways ? 0.7f + 0.35f + 0.1f : 0.125f + 0.35f + 0.1f;
    GameObject& aside = Object("Aside", dir * 5 + side * clear);
    Circle(aside, 0.35f, true);
    auto& asideLog = Listen(aside);

    Frames(2);
    rb.bodyType = BodyType::Dynamic;  // thrown
    rb.bullet = true;
    rb.SetVelocity(dir * speed);
    Frames(int(std::ceil(15 / speed * 60)) + 5);
    ASSERT_GT(knife.Position().xy().x * dir.x + knife.Position().xy().y * dir.y, 11);

    for (int i = 0; i < 6; ++i) EXPECT_EQ(targets[i]->calls, 1) << targets[i]->gameObject().name;
    EXPECT_EQ(asideLog.calls, 0);
    ASSERT_EQ(knifeLog.calls, 6);
    std::vector<std::string> order;
    for (auto& l : log)
        if (l.rfind("Knife<-", 0) == 0) order.push_back(l.substr(7));
    std::vector<std::string> want{"Fruit0", "Fruit1", "Fruit2", "Bomb3", "Fruit4", "Fruit5"};
    EXPECT_EQ(order, want) << "delivered in the order the knife reached them";
}

INSTANTIATE_TEST_SUITE_P(Speeds, KnifeTest,
                         testing::Combine(testing::Values(Path::Rising, Path::Sideways, Path::Spinning),
                                          testing::Values(5.f, 15.f, 25.f, 40.f, 60.f)),
                         Name);

TEST_F(PhysicsScene, FastKnifeThatIsNotABulletIsSweptToo) {
    // Moving more than half its thinnest side per step is enough to be swept.
    GameObject& knife = Object("Knife", {-2, 0});
    auto& rb = Body(knife, BodyType::Dynamic, 0);
    Box(knife, {0.25f, 1.4f}, true);
    auto& knifeLog = Listen(knife);
    for (float x : {1.f, 2.3f, 3.9f}) Circle(Object("Pip", {x, 0}), 0.1f);
    rb.SetVelocity({50, 0});
    Frames(20);
    EXPECT_EQ(knifeLog.calls, 3);
}

}  // namespace

namespace {

TEST_F(PhysicsScene, FastSolidBodiesAreSweptThroughSensorsTheirLayerMeets) {
    // A solid ball too fast for Box2D to see it cross a thin sensor gate in one step.
    physics.IgnoreLayerCollision(3, 4);
    struct Case {
        int ballLayer, gateLayer;
        int calls;
    } cases[] = {{0, 0, 1}, {3, 3, 1}, {3, 4, 0}, {4, 3, 0}, {3, 0, 1}};
    float y = 0;
    std::vector<TriggerLog*> gates;
    for (auto& c : cases) {
        GameObject& gate = Object("Gate", {0, y});
        gate.layer = c.gateLayer;
        Box(gate, {0.1f, 1}, true);
        gates.push_back(&Listen(gate));
        GameObject& ball = Object("Ball", {-3, y});
        ball.layer = c.ballLayer;
        auto& rb = Body(ball, BodyType::Dynamic, 0);
        Circle(ball, 0.1f);
        rb.SetVelocity({60, 0});
        y += 5;
    }
    Frames(10);
    for (size_t i = 0; i < gates.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "ball on " << cases[i].ballLayer << ", gate on " << cases[i].gateLayer);
        EXPECT_EQ(gates[i]->calls, cases[i].calls);
    }
}

}  // namespace
