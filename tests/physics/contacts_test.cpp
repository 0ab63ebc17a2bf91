// Contacts: the layer matrix, trigger flips, trigger delivery, removal during delivery, ray casts.
#include <box2d/box2d.h>

#include "tests/physics/fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

using ContactsTest = PhysicsScene;

TEST_F(ContactsTest, LayerMatrixDecidesWhoCollides) {
    physics.IgnoreLayerCollision(3, 4);
    physics.IgnoreLayerCollision(5, 5);
    EXPECT_TRUE(physics.GetIgnoreLayerCollision(4, 3)) << "the matrix is symmetric";
    EXPECT_FALSE(physics.GetIgnoreLayerCollision(3, 3));
    // The pair 3 and 4 is tried both ways round to show that order does not matter. Layer 5
    // ignores itself but still meets 31, the last bit of a 32-bit mask.
    struct Case {
        int groundLayer, ballLayer;
        bool lands;
    } cases[] = {{0, 0, true}, {3, 4, false}, {4, 3, false}, {3, 3, true}, {5, 5, false}, {5, 31, true}};
    std::vector<GameObject*> balls;
    for (auto& c : cases) {
        // Lanes are 4 apart and each ground is 2 wide, so a ball can only meet the ground of its
        // own case.
        float x = float(balls.size()) * 4;
        GameObject& g = Object("Ground", {x, -0.5f});
        g.layer = c.groundLayer;
        Box(g, {2, 1});
        GameObject& b = Object("Ball", {x, 1});
        b.layer = c.ballLayer;
        Body(b);
        Circle(b, 0.5f);
        balls.push_back(&b);
    }
    Frames(90);
    for (size_t i = 0; i < balls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].groundLayer << " vs " << cases[i].ballLayer);
        if (cases[i].lands)
            EXPECT_NEAR(balls[i]->Position().y, 0.5f, 0.02f);
        else
            EXPECT_LT(balls[i]->Position().y, -2);
    }
}

TEST_F(ContactsTest, ChangingLayerOrMatrixAtRunTimeTakesEffect) {
    Ground();
    GameObject& half = Object("Half", {0, 0.5f});
    Body(half);
    Box(half, {1, 1});
    GameObject& other = Object("Other", {3, 0.5f});
    Body(other);
    Box(other, {1, 1});
    Frames(30);
    ASSERT_NEAR(half.Position().y, 0.5f, 0.02f);
    physics.IgnoreLayerCollision(0, 8);
    // The box already rests on the ground, and Box2D keeps a touching contact until its fixtures
    // are filtered again, so the new layer must also reach contacts that exist. The second box
    // keeps layer and place.
    half.layer = 8;  // the cut half flies off through everything
    Frames(45);
    EXPECT_LT(half.Position().y, -1);
    EXPECT_NEAR(other.Position().y, 0.5f, 0.02f);
    // No object changes here, only the table, so bodies already in contact have to be filtered
    // again for the box to fall.
    physics.IgnoreLayerCollision(0, 0);  // now the matrix itself changes under a resting body
    Frames(45);
    EXPECT_LT(other.Position().y, -1);
}

TEST_F(ContactsTest, TriggerFlagFlipsAtRunTime) {
    Ground();
    GameObject& ghost = Object("Ghost", {0, 2});
    Body(ghost);
    auto& gc = Circle(ghost, 0.5f, true);
    GameObject& solid = Object("Solid", {4, 0.5f});
    Body(solid);
    auto& sc = Circle(solid, 0.5f, false);
    Frames(10);
    ASSERT_TRUE(ghost.Position().y > 0.5f);
    // The two flips cover both directions. The ghost is still in the air, so it needs a contact
    // that blocks when it lands, while the other already lies on the ground and must lose the
    // support it has.
    gc.isTrigger = false;  // becomes solid before it reaches the floor
    sc.isTrigger = true;   // and this one sinks through
    Frames(60);
    EXPECT_NEAR(ghost.Position().y, 0.5f, 0.03f);
    EXPECT_LT(solid.Position().y, -1);
}

TEST_F(ContactsTest, TriggersReachBothObjectsAfterTheStepOncePerBegin) {
    GameObject& zone = Object("Zone", {0, 0});
    Box(zone, {1, 1}, true);
    auto& zoneLog = Listen(zone);
    auto& quiet = zone.AddComponent<TriggerLog>();  // disabled components hear nothing
    quiet.SetEnabled(false);
    GameObject& ball = Object("Ball", {-3, 0});
    auto& rb = Body(ball, BodyType::Dynamic, 0);
    Circle(ball, 0.25f);
    auto& ballLog = Listen(ball);
    Vec2 seenAt, bodyAt;
    // The handler notes the object's pose and the body's pose during the call, because both will
    // have moved on by the time the frames are over.
    ballLog.onTrigger = [&](TriggerLog& self, GameObject&) {
        seenAt = self.gameObject().Position().xy();
        bodyAt = {rb.body()->GetPosition().x, rb.body()->GetPosition().y};
    };
    rb.SetVelocity({2, 0});
    Frames(150);  // through the zone (it stays inside for many steps) and out
    EXPECT_GT(ball.Position().x, 1);
    std::vector<std::string> once{"Zone<-Ball", "Ball<-Zone"};
    EXPECT_EQ(log, once);
    EXPECT_FALSE(zoneLog.worldLockedDuringCall || ballLog.worldLockedDuringCall);
    EXPECT_NEAR(seenAt.x, bodyAt.x, 1e-5f) << "poses are written before delivery";
    // The zone reaches to x -0.5 and the ball's radius is 0.25, so they first touch with the ball
    // at -0.75. The bound leaves 0.01 of slack.
    EXPECT_GT(seenAt.x, -0.76f) << "delivered when the shapes touch, not before";
    EXPECT_EQ(quiet.calls, 0);
    rb.SetVelocity({-2, 0});  // back in: a new begin
    Frames(150);
    // One call for each entry makes 2. Leaving the zone and staying in it add nothing.
    EXPECT_EQ(zoneLog.calls, 2);
    EXPECT_EQ(ballLog.calls, 2);
}

TEST_F(ContactsTest, DisablingTheOtherCollidersStopsLaterDeliveries) {
    // A wide blade reaches two fruits in the same step; the first fruit it meets switches the
    // blade's collider off, so the second contact of that step is not delivered. A second blade
    // far away, whose fruits do nothing, shows both contacts do begin in one step.
    struct Lane {
        TriggerLog* blade;
        BoxCollider2D* collider;
        std::vector<long long> fruitSteps;
    };
    Lane lanes[2];
    for (int lane = 0; lane < 2; ++lane) {
        float x0 = lane * 20.f;
        GameObject& blade = Object(lane ? "Control" : "Blade", {x0, 0});
        auto& rb = Body(blade, BodyType::Dynamic, 0);
        lanes[lane].collider = &Box(blade, {3, 0.2f}, true);
        lanes[lane].blade = &Listen(blade);
        rb.SetVelocity({0, 5});
        // Both fruits stand at the same height and within the blade's half width of 1.5, so a
        // blade rising straight up reaches them together.
        for (float x : {-0.8f, 0.8f}) {
            GameObject& fruit = Object(x < 0 ? "Left" : "Right", {x0 + x, 1});
            Circle(fruit, 0.3f);
            // The handler runs later, inside Frames, when the loop variable is gone. That is why
            // lane is copied, while lanes, declared outside the loop, is used by reference.
            Listen(fruit).onTrigger = [&, lane](TriggerLog&, GameObject& other) {
                lanes[lane].fruitSteps.push_back(physics.stepCount());
                if (lane == 0)
                    if (auto* c = other.GetComponent<Collider2D>()) c->SetEnabled(false);
            };
        }
    }
    Frames(30);
    // The control lane is asserted first: without two contacts in one step there, a single call in
    // the other lane would prove nothing.
    ASSERT_EQ(lanes[1].fruitSteps.size(), 2u);
    ASSERT_EQ(lanes[1].fruitSteps[0], lanes[1].fruitSteps[1]) << "both contacts begin in one step";
    EXPECT_FALSE(lanes[0].collider->enabled());
    EXPECT_EQ(lanes[0].blade->calls, 1);
    EXPECT_EQ(lanes[0].fruitSteps.size(), 1u) << "one pair, both of its sides";
}

TEST_F(ContactsTest, RemovalDuringDeliveryIsSafe) {
    enum class How { Destroy, DestroyImmediate, RemoveCollider, DeactivateSelf };
    for (How how : {How::Destroy, How::DestroyImmediate, How::RemoveCollider, How::DeactivateSelf}) {
        SCOPED_TRACE(int(how));
        // Each way of removal gets a new scene, so bodies left by one case cannot change the
        // counts of the next.
        Scene s;
        auto& phys = s.System<PhysicsSystem>();
        GameObject& knife = s.CreateObject("Knife");
        auto& rb = knife.AddComponent<Rigidbody2D>();
        rb.gravityScale = 0;
        knife.AddComponent<BoxCollider2D>().isTrigger = true;
        // The count lives outside the knife, because two of the cases destroy the knife and its
        // log component before the count is read.
        int knifeCalls = 0;
        auto& kl = knife.AddComponent<TriggerLog>();
        kl.onTrigger = [&](TriggerLog&, GameObject&) { ++knifeCalls; };
        // Two bombs reached in the same step; the first one handled blows the knife away.
        for (float x : {-0.3f, 0.3f}) {
            GameObject& bomb = s.CreateObject("Bomb");
            bomb.SetPosition({x, 1.2f, 0});
            bomb.AddComponent<CircleCollider2D>().radius = 0.2f;
            bomb.AddComponent<TriggerLog>().onTrigger = [&, how](TriggerLog& self, GameObject& other) {
                switch (how) {
                    case How::Destroy:
                        s.Destroy(other), s.Destroy(self.gameObject());
                        break;
                    case How::DestroyImmediate:
                        s.DestroyImmediate(other);
                        break;
                    case How::RemoveCollider:
                        other.RemoveComponent(other.GetComponent<Collider2D>());
                        break;
                    // The handler sits on a bomb, so other is the knife, and it is the knife that
                    // is switched off here.
                    case How::DeactivateSelf:
                        other.SetActive(false);
                        break;
                }
            };
        }
        rb.SetVelocity({0, 10});
        int before = -1;
        for (int i = 0; i < 40; ++i) {
            s.Frame(1 / 60.f);
            // The count is taken once, after the first frame, as the base for the subtractions
            // below; -1 marks that it is still to be taken.
            if (before < 0) before = phys.bodyCount();
        }
        EXPECT_EQ(knifeCalls, 1) << "the knife hears about the first bomb only";
        if (how == How::Destroy) {
            // Destroy was called for the knife and for the bomb that met it, so two bodies go. The
            // immediate case removes the knife alone, so one goes.
            EXPECT_EQ(phys.bodyCount(), before - 2);
        } else if (how == How::DestroyImmediate) {
            EXPECT_EQ(phys.bodyCount(), before - 1);
        } else if (how == How::DeactivateSelf) {
            // The rigidbody may be read here because the knife was only switched off. After the
            // destroying cases the reference would point to a component that is gone.
            EXPECT_FALSE(rb.body()->IsEnabled());
        }
    }
}

TEST_F(ContactsTest, RemovingObjectsGivesBodiesAndJointsBack) {
    GameObject& wheel = Object("Wheel", {0, 0});
    auto& wrb = Body(wheel, BodyType::Kinematic);
    Circle(wheel, 1);
    GameObject& fruit = Object("Fruit", {0, 2}, &wheel);
    Body(fruit);
    Circle(fruit, 0.4f);
    auto& hinge = fruit.AddComponent<HingeJoint2D>();
    hinge.connectedBody = &wrb;
    GameObject& lone = Object("Lone", {5, 0});
    Circle(lone, 0.5f);
    Steps(2);
    ASSERT_EQ(physics.bodyCount(), 3);
    ASSERT_EQ(physics.jointCount(), 1);
    scene.Destroy(wheel);
    Steps(2);
    // Destroying the wheel takes its child, the fruit, along with the fruit's body and hinge, so
    // only the lone static collider's body is left of the three.
    EXPECT_EQ(physics.bodyCount(), 1);
    EXPECT_EQ(physics.jointCount(), 0);
    scene.DestroyImmediate(lone);  // between frames: at once
    EXPECT_EQ(physics.bodyCount(), 0);
    // The emptied world is stepped again, which must work with no bodies or joints in it.
    Steps(2);
}

TEST_F(ContactsTest, RaycastFindsTheClosestOnTheMask) {
    struct Placed {
        const char* name;
        float y;
        int layer;
        bool trigger;
    } placed[] = {{"Near", 2, 1, false}, {"Trigger", 1, 2, true}, {"Far", 5, 3, false}};
    for (auto& p : placed) {
        GameObject& o = Object(p.name, {0, p.y});
        o.layer = p.layer;
        Circle(o, 0.5f, p.trigger);
    }
    // This circle lies 3 to the side of the ray and must not be reported, even with every layer in
    // the mask.
    Object("Aside", {3, 3}).AddComponent<CircleCollider2D>();
    Steps(1);
    struct Case {
        uint32_t mask;
        bool triggers;
        float distance;
        const char* want;  // nullptr = no hit
        float at;
    } cases[] = {
        {kAllLayers, true, 100, "Trigger", 0.5f}, {kAllLayers, false, 100, "Near", 1.5f},
        {1u << 3, true, 100, "Far", 4.5f},        {(1u << 1) | (1u << 3), true, 100, "Near", 1.5f},
        {kAllLayers, false, 1.0f, nullptr, 0},    {1u << 7, true, 100, nullptr, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " " << c.triggers << " " << c.distance);
        // The switch belongs to the physics system and keeps its value between cases, so each case
        // sets it.
        physics.queriesHitTriggers = c.triggers;
        // The direction has length 3 on purpose: distances must still come out in world units. The
        // circle at y 2 with radius 0.5 is hit at 1.5, and a ray of length 1 stops short of it.
        RaycastHit2D hit = physics.Raycast({0, 0}, {0, 3}, c.distance, c.mask);
        if (!c.want) {
            EXPECT_FALSE(hit);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit.object->name, c.want);
        EXPECT_NEAR(hit.distance, c.at, 1e-3f);
        EXPECT_NEAR(hit.point.y, c.at, 1e-3f);
        // The ray travels up and meets each circle at its lowest point, so the surface normal
        // points back down at the start of the ray.
        EXPECT_NEAR(hit.normal.y, -1, 1e-3f);
    }
    EXPECT_FALSE(physics.Raycast({0, 0}, {0, 0}, 10)) << "no direction, no ray";
}

}  // namespace
