// Bodies: gravity, forces, impulses, drag, mass, teleports, inactive objects, compound shapes.
#include <box2d/box2d.h>

#include "engine/core/log.h"
#include "tests/physics/fixture.h"

using namespace zest;
using namespace zest::test;

namespace {

// Box2D integrates velocity then position (semi-implicit Euler): after n steps from rest
// a body has fallen g·h²·n(n+1)/2.
float FallAfter(int steps, float gravityScale) {
    // Two steps show the sum: the speed is g·h after the first and 2·g·h after the second, so the
    // body moves g·h² and then 2·g·h², together 3·g·h², which is 2·3/2 times g·h².
    return gravityScale * kG * kStep * kStep * float(steps) * float(steps + 1) / 2;
}

using BodiesTest = PhysicsScene;

// The scales cover a normal fall, a body that hangs still at 10, a double fall and one that rises
// because its scale is negative.
TEST_F(BodiesTest, FallsUnderGravityForOneSecondAndKeepsDepth) {
    struct Case {
        float gravityScale;
    } cases[] = {{1}, {0}, {2}, {-0.5f}};
    std::vector<GameObject*> objs;
    for (auto& c : cases) {
        // The list's size before the push gives the place, so the balls stand at x 0, 3, 6 and 9,
        // too far apart for circles of radius 0.5 to touch.
        GameObject& o = Object("Ball", {float(objs.size()) * 3, 10});
        // Physics knows only x and y, so writing a pose back must leave the object's z as it was.
        o.localPosition.z = 3;
        Body(o, BodyType::Dynamic, c.gravityScale);
        Circle(o, 0.5f);
        objs.push_back(&o);
    }
    Frames(60);
    // Sixty frames give fifty physics steps, and the expected fall is counted in steps. With any
    // other count the checks below would compare against the wrong distance.
    ASSERT_EQ(physics.stepCount(), 50);
    for (size_t i = 0; i < objs.size(); ++i) {
        SCOPED_TRACE(cases[i].gravityScale);
        EXPECT_NEAR(objs[i]->Position().y, 10 - FallAfter(50, cases[i].gravityScale), 1e-3f);
        EXPECT_NEAR(objs[i]->Position().x, float(i) * 3, 1e-5f);
        EXPECT_FLOAT_EQ(objs[i]->Position().z, 3);
        // The speed equals the scale times g because the fifty steps add up to one second.
        EXPECT_NEAR(objs[i]->GetComponent<Rigidbody2D>()->velocity().y, -cases[i].gravityScale * kG, 1e-3f);
    }
}

TEST_F(BodiesTest, ForceActsOverExactlyOneStep) {
    struct Case {
        Vec2 force;
        float mass;
    } cases[] = {{{10, 0}, 1}, {{0, -6}, 3}, {{4, 2}, 0.5f}};
    std::vector<Rigidbody2D*> rbs;
    for (auto& c : cases) {
        GameObject& o = Object("Box", {float(rbs.size()) * 5, 0});
        auto& rb = Body(o, BodyType::Dynamic, 0);
        rb.mass = c.mass;
        Box(o, {1, 1});
        rbs.push_back(&rb);
    }
    Steps(1);  // bodies exist and have settled their mass
    for (size_t i = 0; i < rbs.size(); ++i) {
        // Two pushes before one step add up.
        rbs[i]->AddForce(cases[i].force * 0.25f);
        // The two parts make up the whole force, so if the second call replaced the first, the
        // body would reach only three quarters of the expected speed.
        rbs[i]->AddForce(cases[i].force * 0.75f);
        EXPECT_EQ(rbs[i]->velocity(), Vec2(0, 0)) << "a force must wait for the step";
    }
    Steps(1);
    for (size_t i = 0; i < rbs.size(); ++i) {
        // A force changes the speed by F·h/m: the push of -6 on a mass of 3 gives -2 times the
        // step length.
        Vec2 want = cases[i].force * (kStep / cases[i].mass);
        EXPECT_NEAR(rbs[i]->velocity().x, want.x, 1e-5f);
        EXPECT_NEAR(rbs[i]->velocity().y, want.y, 1e-5f);
    }
    Steps(3);  // and only over that one step
    for (size_t i = 0; i < rbs.size(); ++i) {
        Vec2 want = cases[i].force * (kStep / cases[i].mass);
        EXPECT_NEAR(rbs[i]->velocity().x, want.x, 1e-5f);
        EXPECT_NEAR(rbs[i]->velocity().y, want.y, 1e-5f);
    }
}

TEST_F(BodiesTest, ImpulseChangesVelocityAtOnce) {
    GameObject& o = Object("Knife", {0, 0});
    auto& rb = Body(o, BodyType::Dynamic, 0);
    rb.mass = 2;
    Box(o, {0.25f, 1.4f});
    Steps(1);
    rb.AddForce({0, 30}, ForceMode::Impulse);
    // An impulse is divided by the mass with no time factor, 30 / 2 = 15, and must be readable
    // before any step has run.
    EXPECT_NEAR(rb.velocity().y, 15, 1e-5f);
    Steps(1);
    EXPECT_NEAR(rb.velocity().y, 15, 1e-4f);
    EXPECT_NEAR(o.Position().y, 15 * kStep, 1e-4f);
    // A velocity set in the same frame comes first, the impulse adds to it.
    rb.SetVelocity({1, 0});
    rb.AddForce({2, 0}, ForceMode::Impulse);
    // The set speed of 1 plus 2 / 2 from the impulse makes 2. The earlier upward 15 is gone,
    // because setting the velocity replaces both of its parts.
    EXPECT_NEAR(rb.velocity().x, 2, 1e-5f);
    Steps(1);
    EXPECT_NEAR(rb.velocity().x, 2, 1e-4f);
    EXPECT_NEAR(rb.velocity().y, 0, 1e-4f);
}

TEST_F(BodiesTest, TorqueAndAngularImpulseSpinByInertia) {
    GameObject& o = Object("Disc", {0, 0});
    auto& rb = Body(o, BodyType::Dynamic, 0);
    // Angular drag would eat into the spin during each step, and the exact values below would no
    // longer hold.
    rb.angularDrag = 0;
    Circle(o, 0.5f);
    Steps(1);
    // The inertia comes from the Box2D body itself, which the step above has made and given its
    // mass. For this disc it is 1 · 0.25 / 2 = 0.125.
    float inertia = rb.body()->GetInertia();
    ASSERT_NEAR(inertia, 1 * 0.5f * 0.5f * 0.5f, 1e-5f);  // a unit-mass disc: m·r²/2
    rb.AddTorque(2);
    Steps(1);
    // A torque acts over one step like a force: 2·h / 0.125 is 16·h radians per second, turned
    // into degrees because angularVelocity() reports degrees. The next step must leave it
    // unchanged.
    EXPECT_NEAR(rb.angularVelocity(), 2 * kStep / inertia * kRadToDeg, 1e-2f);
    Steps(1);
    EXPECT_NEAR(rb.angularVelocity(), 2 * kStep / inertia * kRadToDeg, 1e-2f);
    rb.AddTorque(0.1f, ForceMode::Impulse);
    // The angular impulse adds 0.1 / 0.125 = 0.8 radians per second at once, on top of the spin
    // left by the torque.
    EXPECT_NEAR(rb.angularVelocity(), (2 * kStep + 0.1f) / inertia * kRadToDeg, 1e-2f);
}

TEST_F(BodiesTest, LinearDragSlows) {
    float drags[] = {0, 0.5f, 2};
    std::vector<Rigidbody2D*> rbs;
    for (float d : drags) {
        // The pucks start 3 apart in y and all slide along x, so they never touch and drag alone
        // changes their speed.
        GameObject& o = Object("Puck", {0, float(rbs.size()) * 3});
        auto& rb = Body(o, BodyType::Dynamic, 0);
        rb.linearDrag = d;
        Circle(o, 0.5f);
        rb.SetVelocity({10, 0});
        rbs.push_back(&rb);
    }
    Steps(50);
    for (size_t i = 0; i < rbs.size(); ++i) {
        SCOPED_TRACE(drags[i]);
        // Box2D damps each step by 1 / (1 + h·c).
        float want = 10 / std::pow(1 + kStep * drags[i], 50.f);
        EXPECT_NEAR(rbs[i]->velocity().x, want, 1e-3f);
    }
    // The order is checked apart from the formula: more drag must leave less speed, and the puck
    // without drag keeps its 10.
    EXPECT_LT(rbs[2]->velocity().x, rbs[1]->velocity().x);
    EXPECT_LT(rbs[1]->velocity().x, rbs[0]->velocity().x);
}

TEST_F(BodiesTest, MassIsTheWholeBodyAndSurvivesShapeAndTypeChanges) {
    GameObject& o = Object("Wheel", {0, 0});
    auto& rb = Body(o, BodyType::Kinematic, 0);
    rb.mass = 2;
    auto& off = o.AddComponent<CircleCollider2D>();
    off.radius = 0.5f;
    // The only shape sits off the body's origin, so the centre of mass must come out at x 1. A
    // mass applied together with a centre of zero would show up here.
    off.offset = {1, 0};
    Steps(1);
    rb.bodyType = BodyType::Dynamic;  // thrown: Box2D resets the mass on a type change
    Steps(1);
    EXPECT_NEAR(rb.body()->GetMass(), 2, 1e-5f);
    EXPECT_NEAR(rb.body()->GetLocalCenter().x, 1, 1e-5f) << "the centre stays where the shapes are";
    GameObject& child = Object("Extra", {-1, 0}, &o);
    Circle(child, 0.5f);
    Steps(1);
    EXPECT_EQ(child.GetComponent<Collider2D>()->attachedRigidbody(), &rb);
    EXPECT_NEAR(rb.body()->GetMass(), 2, 1e-5f);
    // Two equal circles at x 1 and -1 balance at 0. The mass stays 2 because rb.mass is for the
    // whole body and is shared by its shapes, not added per shape.
    EXPECT_NEAR(rb.body()->GetLocalCenter().x, 0, 1e-5f);
    rb.mass = 5;
    // Box2D works the mass out again from the shapes when the rotation lock changes, so the mass
    // of 5 has to survive a lock set in the same step.
    rb.freezeRotation = true;
    Steps(1);
    EXPECT_NEAR(rb.body()->GetMass(), 5, 1e-5f);
}

TEST_F(BodiesTest, TeleportsWhenCodeMovesTheObjectOrItsParent) {
    GameObject& holder = Object("Holder", {0, 0});
    GameObject& o = Object("Coin", {0, 0}, &holder);
    auto& rb = Body(o, BodyType::Dynamic, 0);
    Circle(o, 0.25f);
    rb.SetVelocity({1, 0});
    Steps(10);
    EXPECT_NEAR(o.Position().x, 10 * kStep, 1e-4f);

    // The pose is changed through the object, not the body. The next step must first take the new
    // pose over and then move on from it, which gives 5 plus one step of motion at speed 1.
    o.SetPosition({5, 5, 0});
    o.SetRotation(30);
    Steps(1);
    EXPECT_NEAR(o.Position().x, 5 + kStep, 1e-4f) << "the body jumped to where code put the object";
    EXPECT_NEAR(o.Position().y, 5, 1e-4f);
    EXPECT_NEAR(o.Rotation(), 30, 1e-3f);
    EXPECT_NEAR(rb.velocity().x, 1, 1e-4f) << "a teleport keeps the motion";

    // Only the parent moves here. The child's local y stays 5, so its world y becomes 5 - 3 = 2,
    // while x goes on by one more step of its own motion.
    holder.localPosition = {0, -3, 0};
    Steps(1);
    EXPECT_NEAR(o.Position().x, 5 + 2 * kStep, 1e-4f);
    EXPECT_NEAR(o.Position().y, 2, 1e-4f);
    // The object follows its parent through the transform alone, so its y could be right while the
    // body was left at 5. This checks that the body moved too.
    EXPECT_NEAR(rb.body()->GetPosition().y, 2, 1e-4f);
}

TEST_F(BodiesTest, InactiveObjectsBodyStopsAndResumes) {
    Ground();
    GameObject& o = Object("Ball", {0, 10});
    auto& rb = Body(o);
    Circle(o, 0.5f);
    GameObject& other = Object("Other", {0, 5});
    Body(other, BodyType::Static);
    Box(other, {2, 0.2f});
    Steps(10);
    float y = o.Position().y;
    float vy = rb.velocity().y;
    o.SetActive(false);
    Steps(20);
    // An exact comparison, since an inactive object's pose must not be written at all during the
    // twenty steps.
    EXPECT_FLOAT_EQ(o.Position().y, y);
    ASSERT_TRUE(rb.hasBody());
    // The body is kept but switched off, not destroyed, and that is how its speed lasts until the
    // object is active again.
    EXPECT_FALSE(rb.body()->IsEnabled());
    o.SetActive(true);
    Steps(1);
    // Just one step of gravity is added. The twenty steps spent inactive must not be caught up.
    EXPECT_NEAR(rb.velocity().y, vy - kG * kStep, 1e-3f) << "the body carries on where it stopped";
    EXPECT_LT(o.Position().y, y);
}

TEST_F(BodiesTest, AnInactiveObjectMovedByCodeComesBackWhereItWasPut) {
    GameObject& o = Object("Ball", {0, 10});
    auto& rb = Body(o);
    Circle(o, 0.5f);
    Steps(10);
    o.SetActive(false);
    Steps(2);
    o.SetPosition({4, 20, 0});
    Steps(5);
    EXPECT_EQ(o.Position().x, 4) << "nothing writes over the pose of an object that is away";
    EXPECT_EQ(o.Position().y, 20);
    o.SetActive(true);
    Steps(1);
    EXPECT_NEAR(o.Position().x, 4, 1e-4f);
    EXPECT_LT(o.Position().y, 20);
    // The ball keeps the small speed of its first ten steps, so one step from 20 drops it by less
    // than 1. A body that came back at its old place near 10 would fail here.
    EXPECT_GT(o.Position().y, 19);
    EXPECT_NEAR(rb.body()->GetPosition().y, o.Position().y, 1e-5f);
}

TEST_F(BodiesTest, DisabledRigidbodyGivesItsBodyBackAndColliderStaysStatic) {
    GameObject& o = Object("Crate", {0, 3});
    auto& rb = Body(o);
    auto& box = Box(o, {1, 1});
    Steps(1);
    ASSERT_EQ(box.attachedRigidbody(), &rb);
    int bodies = physics.bodyCount();
    rb.SetEnabled(false);
    EXPECT_FALSE(rb.hasBody());
    // No step runs between the call and this check, so disabling the component must free the body
    // at once.
    EXPECT_EQ(physics.bodyCount(), bodies - 1);
    Steps(10);
    // The collider keeps a shape in the world but reports no rigidbody, so it has moved from the
    // freed body to a static one.
    EXPECT_TRUE(box.hasFixture());
    EXPECT_EQ(box.attachedRigidbody(), nullptr);
    float y = o.Position().y;
    Steps(10);
    EXPECT_FLOAT_EQ(o.Position().y, y) << "a collider without a body is static";
    rb.SetEnabled(true);
    Steps(10);
    EXPECT_EQ(box.attachedRigidbody(), &rb);
    EXPECT_LT(o.Position().y, y);
}

TEST_F(BodiesTest, ShapesFollowScaleAndOffsetAndCompoundOnTheAncestor) {
    Ground();
    struct Case {
        const char* what;
        Vec3 scale;
        float radius;
        Vec2 childAt;  // collider on a child object; (0,0) = on the body's own object
        float restY;   // where the body's object comes to rest
    } cases[] = {
        {"plain", {1, 1, 1}, 0.5f, {0, 0}, 0.5f},
        {"scaled", {2, 2, 1}, 0.5f, {0, 0}, 1.0f},
        {"non-uniform scale takes the larger axis", {0.5f, 3, 1}, 0.5f, {0, 0}, 1.5f},
        {"child below the body", {1, 1, 1}, 0.5f, {0, -1}, 1.5f},
    };
    std::vector<GameObject*> objs;
    for (auto& c : cases) {
        GameObject& o = Object(c.what, {float(objs.size()) * 6 - 9, 3});
        o.localScale = c.scale;
        auto& rb = Body(o);
        // The circle on the child would let the body above it tip over, and the rest height is
        // only meaningful while the body stays upright.
        rb.freezeRotation = true;
        GameObject* holder = &o;
        if (c.childAt.x != 0 || c.childAt.y != 0) {
            holder = &Object("Foot", c.childAt, &o);
            // The world position is set outright, so the foot ends exactly childAt away from the
            // body's object.
            holder->SetPosition({o.Position().x + c.childAt.x, o.Position().y + c.childAt.y, 0});
        }
        Circle(*holder, c.radius);
        objs.push_back(&o);
    }
    Frames(150);
    for (size_t i = 0; i < objs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The rest height is the scaled radius plus the child's depth: 0.5 · 2 = 1, 0.5 · 3 = 1.5
        // from the larger axis, and 0.5 + 1 = 1.5 for the foot one unit below.
        EXPECT_NEAR(objs[i]->Position().y, cases[i].restY, 0.03f);
    }
    EXPECT_EQ(physics.bodyCount(), 1 + int(objs.size())) << "a child collider joins its ancestor's body";
}

TEST_F(BodiesTest, PolygonNeedsThreeToEightPointsAroundSomeArea) {
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        bool makes;
    } cases[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, true},
        {"eight", {{1, 0}, {0.7f, 0.7f}, {0, 1}, {-0.7f, 0.7f}, {-1, 0}, {-0.7f, -0.7f}, {0, -1}, {0.7f, -0.7f}}, true},
        {"nine",
         {{1, 0}, {0.7f, 0.7f}, {0, 1}, {-0.7f, 0.7f}, {-1, 0}, {-0.7f, -0.7f}, {0, -1}, {0.7f, -0.7f}, {1, -0.1f}},
         false},
        {"two", {{0, 0}, {1, 0}}, false},
        {"on a line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false},
    };
    // Shapes are built during the steps, so the capture has to span them. Three steps run so that
    // a warning repeated at every step would be counted more than once.
    Log::StartCapture();
    std::vector<PolygonCollider2D*> polys;
    for (auto& c : cases) {
        GameObject& o = Object(c.what, {float(polys.size()) * 4, 0});
        auto& p = o.AddComponent<PolygonCollider2D>();
        p.points = c.points;
        polys.push_back(&p);
    }
    Steps(3);
    auto lines = Log::StopCapture();
    for (size_t i = 0; i < polys.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(polys[i]->hasFixture(), cases[i].makes);
        // Warnings are matched by the object's name, which is the case's own text, so one bad
        // shape's report is not counted for another.
        int said = 0;
        for (auto& l : lines)
            if (l.level == LogLevel::Warning &&
                l.text.find(std::string("on ") + cases[i].what + " ") != std::string::npos)
                ++said;
        EXPECT_EQ(said, cases[i].makes ? 0 : 1) << "a bad shape is reported once, not every step";
    }
}

}  // namespace

namespace {

TEST_F(BodiesTest, ABodyMovedUnderAnotherBodyIsWrittenAfterItsNewParent) {
    // Both fall; the first made becomes the child of the second, so the one written first must
    // change, or the child's object is left behind by its parent's move and jumps its body back.
    GameObject& child = Object("Child", {0, 0});
    auto& childBody = Body(child);
    Circle(child, 0.25f);
    GameObject& parent = Object("Parent", {3, 0});
    Body(parent);
    Circle(parent, 0.25f);
    Steps(20);
    child.SetParent(&parent);
    Steps(1);
    // The child's body and object must agree at every step, not only at the end, because a
    // teleport by the parent's move could repeat each time.
    for (int i = 0; i < 5; ++i) {
        Steps(1);
        EXPECT_NEAR(child.Position().y, childBody.body()->GetPosition().y, 1e-4f);
        EXPECT_NEAR(childBody.velocity().y, parent.GetComponent<Rigidbody2D>()->velocity().y, 1e-4f)
            << "the child falls freely, never teleported";
    }
    // Twenty steps before the new parent, one after it and five in the loop make 26. Had the
    // parent's fall been added to the child's own, it would be much lower.
    EXPECT_NEAR(child.Position().y, -FallAfter(26, 1), 1e-3f);
}

TEST_F(BodiesTest, BodiesRemovedAndMadeBetweenFramesAreSeenAtTheNextStep) {
    GameObject& gone = Object("Gone", {0, 0});
    Body(gone);
    Circle(gone, 0.5f);
    GameObject& stays = Object("Stays", {3, 0});
    auto& staysBody = Body(stays, BodyType::Kinematic);
    auto& staysShape = Circle(stays, 0.5f);
    Steps(3);
    ASSERT_EQ(physics.bodyCount(), 2);

    scene.DestroyImmediate(gone);        // freed at once
    stays.RemoveComponent(&staysShape);  // freed at the end of the next frame
    GameObject& made = Object("Made", {-4, 1});
    Body(made);
    Circle(made, 0.5f);
    Steps(10);
    // One body went and one came, so the count is 2 again. The kinematic body still counts
    // although its only shape was removed.
    EXPECT_EQ(physics.bodyCount(), 2);
    EXPECT_FALSE(staysBody.body()->GetFixtureList()) << "the removed shape is gone from its body";
    EXPECT_NEAR(made.Position().x, -4, 1e-5f);
    EXPECT_NEAR(made.Position().y, 1 - FallAfter(10, 1), 1e-3f) << "the new body falls from where it was made";
}

TEST_F(BodiesTest, ChangedShapesAreRebuiltAtTheNextStep) {
    struct Case {
        const char* what;
        std::function<Collider2D&(GameObject&)> make;
        // Each change casts to the concrete type that the make beside it returns, so the two must
        // be edited together.
        std::function<void(Collider2D&)> change;
        Vec2 leftOut, takenIn;  // points (from the object) the change takes out of the shape and into it
    } cases[] = {
        {"box size",
         [this](GameObject& o) -> Collider2D& {
             return Box(o, {1, 1});
         },
         [](Collider2D& c) {
             static_cast<BoxCollider2D&>(c).size = {3, 0.4f};
         },
         {0, 0.4f},
         {1.2f, 0}},
        {"box offset",
         [this](GameObject& o) -> Collider2D& {
             return Box(o, {1, 1});
         },
         [](Collider2D& c) {
             c.offset = {2, 0};
         },
         {0, 0},
         {2, 0}},
        {"circle radius",
         [this](GameObject& o) -> Collider2D& { return Circle(o, 1); },
         [](Collider2D& c) { static_cast<CircleCollider2D&>(c).radius = 0.2f; },
         {0.6f, 0},
         {0.1f, 0}},
        {"polygon points",
         [](GameObject& o) -> Collider2D& { return o.AddComponent<PolygonCollider2D>(); },
         [](Collider2D& c) {
             static_cast<PolygonCollider2D&>(c).points = {{0, 0}, {2, 0}, {0, 2}};
         },
         {-0.4f, -0.4f},
         {1.2f, 0.5f}},
    };
    // For the first box, half the height goes from 0.5 to 0.2, which leaves (0, 0.4) outside, and
    // half the width from 0.5 to 1.5, which takes (1.2, 0) in. In the triangle, 1.2 + 0.5 is below
    // 2, so that point is inside.
    float x = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject& o = Object(c.what, {x, 0});
        Body(o, BodyType::Kinematic, 0);
        Collider2D& col = c.make(o);
        Steps(1);
        Vec2 at{x, 0};
        // Checked before the change, so that the later miss is known to come from the change. The
        // circle's second point is inside both times and shows that a smaller shape is still
        // there.
        EXPECT_TRUE(col.OverlapPoint(at + c.leftOut));
        c.change(col);
        Steps(1);
        EXPECT_FALSE(col.OverlapPoint(at + c.leftOut));
        EXPECT_TRUE(col.OverlapPoint(at + c.takenIn));
        x += 10;
    }
}

}  // namespace
