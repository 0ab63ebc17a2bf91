// Hinge joints: motors in degrees per second, carrying a child, re-connecting, clones.
#include <box2d/box2d.h>

#include <functional>

#include "tests/physics/fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

using JointsTest = PhysicsScene;

// Compares x and y only, since xy() drops the depth: (3, 1, 0) and (0, -3, 5) are 5 apart.
float Distance(Vec3 a, Vec3 b) { return std::sqrt((a - b).xy().x * (a - b).xy().x + (a - b).xy().y * (a - b).xy().y); }

TEST_F(JointsTest, MotorTurnsAtTheGivenDegreesPerSecond) {
    struct Case {
        float speed;  // positive = counter-clockwise on screen
    } cases[] = {{90}, {-90}, {240}, {-300}};
    std::vector<GameObject*> wheels;
    for (auto& c : cases) {
        // The x comes from the number of wheels made so far, so they stand at 0, 5, 10 and 15.
        // With a radius of 1 they never touch, and no contact can disturb a motor.
        GameObject& w = Object("Wheel", {float(wheels.size()) * 5, 0});
        Body(w);
        Circle(w, 1);
        auto& h = w.AddComponent<HingeJoint2D>();
        h.useMotor = true;
        h.SetMotor({c.speed, 1000});
        wheels.push_back(&w);
    }
    Steps(1);  // the motor reaches its speed within the first step
    // The angles are taken after the first step, so the spin-up is left out of the measured turn.
    std::vector<float> start;
    for (auto* w : wheels) start.push_back(w->Rotation());
    Steps(25);  // half a second
    for (size_t i = 0; i < wheels.size(); ++i) {
        SCOPED_TRACE(cases[i].speed);
        // Folds the difference into -180..180, so a wrap of the angle does no harm: from 350 to 35
        // is -315, which becomes 45. This holds only while a wheel turns less than half a circle
        // between the readings; the fastest here turns 150 degrees.
        float turned = std::remainder(wheels[i]->Rotation() - start[i], 360.f);
        EXPECT_NEAR(turned, cases[i].speed * 0.5f, 0.5f);
        EXPECT_NEAR(wheels[i]->GetComponent<Rigidbody2D>()->angularVelocity(), cases[i].speed, 0.5f);
        EXPECT_NEAR(wheels[i]->GetComponent<HingeJoint2D>()->jointSpeed(), cases[i].speed, 0.5f);
        EXPECT_NEAR(wheels[i]->Position().y, 0, 1e-3f) << "pinned to the world where it was";
    }
    // A new motor at run time takes over.
    auto* h = wheels[0]->GetComponent<HingeJoint2D>();
    // The joint already exists and is turning at 90, so this checks that a running motor takes new
    // values, including a change of direction.
    h->SetMotor({-45, 1000});
    Steps(5);
    EXPECT_NEAR(h->jointSpeed(), -45, 0.5f);
}

TEST_F(JointsTest, MotorChangesAtRunTimeReachAWheelThatFellAsleep) {
    // Each wheel stands still long enough for Box2D to put it to sleep; then one motor field
    // changes, and the wheel must wake and turn at the new speed.
    struct Case {
        const char* what;
        // Together with the first motor this must leave the wheel at rest: the motor is off, or
        // its speed is 0, or it has no torque. Otherwise the wheel would never fall asleep.
        bool motorFirst;
        JointMotor2D first;
        std::function<void(HingeJoint2D&)> change;
        float speed;  // degrees per second afterwards
    } cases[] = {
        {"switched on", false, {90, 1000}, [](HingeJoint2D& h) { h.useMotor = true; }, 90},
        {"new speed",
         true,
         {0, 1000},
         [](HingeJoint2D& h) {
             h.SetMotor({-120, 1000});
         },
         -120},
        {"torque given",
         true,
         {60, 0},
         [](HingeJoint2D& h) {
             h.SetMotor({60, 1000});
         },
         60},
    };
    // Without gravity nothing loads the hinges, so the wheels can come to rest.
    physics.SetGravity({0, 0});
    std::vector<HingeJoint2D*> hinges;
    for (auto& c : cases) {
        GameObject& w = Object(c.what, {float(hinges.size()) * 5, 0});
        Body(w);
        Circle(w, 1);
        auto& h = w.AddComponent<HingeJoint2D>();
        h.useMotor = c.motorFirst;
        h.SetMotor(c.first);
        hinges.push_back(&h);
    }
    // 60 steps of 0.02 s are 1.2 s, well past the half second of stillness Box2D wants before it
    // puts a body to sleep.
    Steps(60);
    // Guards the test itself: with a wheel still awake, the checks below could pass without any
    // waking.
    for (auto* h : hinges) ASSERT_FALSE(h->gameObject().GetComponent<Rigidbody2D>()->body()->IsAwake());
    for (size_t i = 0; i < hinges.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].change(*hinges[i]);
        Steps(5);
        EXPECT_NEAR(hinges[i]->jointSpeed(), cases[i].speed, 0.5f);
    }
    // And off again: the wheel is free, so a spin given to it stays.
    hinges[0]->useMotor = false;
    // The spin is far from the motor's 90, so a motor that was still running would show at once by
    // pulling the speed back.
    hinges[0]->gameObject().GetComponent<Rigidbody2D>()->SetAngularVelocity(-200);
    Steps(5);
    EXPECT_NEAR(hinges[0]->jointSpeed(), -200, 5);
}

TEST_F(JointsTest, WeakMotorCannotHoldAgainstALoad) {
    // The torque cap is real: a heavy off-centre fruit drags a weak motor around.
    GameObject& w = Object("Wheel", {0, 0});
    Body(w);
    Circle(w, 0.2f);
    GameObject& load = Object("Load", {2, 0}, &w);
    load.SetPosition({2, 0, 0});
    // The load has a collider but no Rigidbody2D of its own, so its weight can act only through
    // the wheel's body, two units off the axle.
    Circle(load, 0.4f);
    auto& h = w.AddComponent<HingeJoint2D>();
    h.useMotor = true;
    h.SetMotor({90, 0.5f});
    Steps(25);
    EXPECT_LT(w.Rotation(), 0) << "the load wins and turns it clockwise";
}

// The wheel turns 90 degrees per second for 50 steps, which is one second. The fruit starts two
// units to the right of the centre (1, 1) and so must end two units above it, at (1, 3).
TEST_F(JointsTest, HingeToAnotherBodyCarriesTheChildAlong) {
    GameObject& wheel = Object("Wheel", {1, 1});
    auto& wrb = Body(wheel, BodyType::Kinematic);
    Circle(wheel, 1);
    GameObject& fruit = Object("Fruit", {0, 0}, &wheel);
    // A world position: seen from the wheel at (1, 1) it is the local offset (2, 0), which must
    // still hold after the turn.
    fruit.SetPosition({3, 1, 0});
    Body(fruit);  // gravity pulls; the hinge holds
    Circle(fruit, 0.4f);
    auto& h = fruit.AddComponent<HingeJoint2D>();
    h.connectedBody = &wrb;
    wrb.SetAngularVelocity(90);
    Steps(50);
    EXPECT_NEAR(wheel.Rotation(), 90, 0.1f);
    EXPECT_NEAR(fruit.Position().x, 1, 0.05f);
    EXPECT_NEAR(fruit.Position().y, 3, 0.05f);
    EXPECT_NEAR(fruit.localPosition.x, 2, 0.05f) << "the child's local pose stays on the wheel";
    EXPECT_NEAR(fruit.localPosition.y, 0, 0.05f);
}

TEST_F(JointsTest, ConnectedBodyChangesAtRunTimeAndEmptyMeansTheWorld) {
    GameObject& cart = Object("Cart", {0, 0});
    auto& cart_rb = Body(cart, BodyType::Kinematic);
    Box(cart, {1, 1});
    GameObject& lamp = Object("Lamp", {0, 3});
    Body(lamp);
    Circle(lamp, 0.3f);
    auto& h = lamp.AddComponent<HingeJoint2D>();  // to the world, where the lamp hangs now
    cart_rb.SetVelocity({2, 0});
    Steps(25);
    EXPECT_NEAR(lamp.Position().x, 0, 1e-3f);
    EXPECT_NEAR(lamp.Position().y, 3, 1e-3f);
    h.SetConnectedBody(&cart_rb);  // from now on it rides on the cart
    Steps(25);
    // When the hinge changed over, the cart had moved 25 steps at 2 units per second, to x = 1,
    // while the lamp was still at 0. That offset of -1 is what the new joint must keep.
    EXPECT_NEAR(lamp.Position().x - cart.Position().x, -1, 0.02f);
    EXPECT_NEAR(lamp.Position().y, 3, 0.02f);
    // Connecting again replaces the old joint; a leftover one would still hold the lamp to the
    // world.
    EXPECT_EQ(physics.jointCount(), 1);
    h.connectedAnchor = Vec2{0, 0};  // an explicit point on the cart; applies when the joint is made again
    // Passing the same body again still makes the joint anew, and that is what brings the new
    // anchor into use.
    h.SetConnectedBody(&cart_rb);
    Steps(50);
    EXPECT_LT(Distance(lamp.Position(), cart.Position()), 0.05f) << "pulled onto the cart's anchor";
}

TEST_F(JointsTest, CloneOfATreeConnectsToTheCopy) {
    GameObject& wheel = Object("Wheel", {0, 0});
    auto& wrb = Body(wheel);
    Circle(wheel, 1);
    auto& axle = wheel.AddComponent<HingeJoint2D>();
    axle.useMotor = true;
    axle.SetMotor({180, 1000});
    GameObject& fruit = Object("Fruit", {0, 0}, &wheel);
    fruit.SetPosition({2, 0, 0});
    Body(fruit);
    Circle(fruit, 0.4f);
    fruit.AddComponent<HingeJoint2D>().connectedBody = &wrb;
    // One step gives the originals their joints, so the check below shows that the copy does not
    // take them over.
    Steps(1);

    GameObject& copy = scene.Instantiate(wheel, {10, 0, 0}, 0);
    GameObject* copyFruit = copy.GetChild(0);
    ASSERT_NE(copyFruit, nullptr);
    auto* copyHinge = copyFruit->GetComponent<HingeJoint2D>();
    // The reference inside the tree must move to the copied wheel, or the copied fruit would be
    // tied to the original ten units away.
    EXPECT_EQ(copyHinge->connectedBody.get(), copy.GetComponent<Rigidbody2D>());
    EXPECT_FALSE(copyHinge->hasJoint()) << "a copy makes its own joint";
    EXPECT_EQ(copy.GetComponent<HingeJoint2D>()->motor().motorSpeed, 180);
    Steps(25);
    // Two for each tree: the axle to the world and the fruit to its wheel.
    EXPECT_EQ(physics.jointCount(), 4);
    // 180 degrees per second for half a second, counted from zero: the 3.6 degrees the original
    // turned before the copy was made are not carried over.
    EXPECT_NEAR(copy.Rotation(), 90, 1);
    EXPECT_NEAR(Distance(copyFruit->Position(), {10, 0, 0}), 2, 0.05f);
    EXPECT_NEAR(copyFruit->Position().y, 2, 0.1f) << "the copy's fruit turns with the copy's wheel";
    EXPECT_NEAR(Distance(fruit.Position(), {0, 0, 0}), 2, 0.05f);
}

TEST_F(JointsTest, RemovingTheConnectedBodyLeavesTheHingeOnTheWorld) {
    GameObject& post = Object("Post", {0, 0});
    auto& prb = Body(post, BodyType::Kinematic);
    Box(post, {0.2f, 0.2f});
    GameObject& sign = Object("Sign", {0, -1});
    Body(sign);
    Box(sign, {1, 0.5f});
    sign.AddComponent<HingeJoint2D>().connectedBody = &prb;
    Steps(2);
    ASSERT_EQ(physics.jointCount(), 1);
    scene.Destroy(post);
    Steps(30);
    // Box2D destroys a body's joints along with the body, so this one joint is a new one. Without
    // it gravity would have pulled the sign well below -1 in these 30 steps.
    EXPECT_EQ(physics.jointCount(), 1);
    EXPECT_NEAR(sign.Position().y, -1, 0.02f);
}

}  // namespace
