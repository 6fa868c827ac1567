/*
 * Exercises contacts between shapes built from spheres and three partners: other shapes, the
 * terrain and a wheel. Tests place spheres so that the overlap can be worked out by hand, call a
 * contact function, then read the result from the filled ContactState, the forces on the bodies or
 * the recorded joints. Shape calls take position and rotation as arguments and rewrite the
 * instance's world centres from the cached local ones. Recorded joints pile up within a test, so a
 * test that loops over joint cases clears them first. The last test steps the world to see a shape
 * settle on the ground.
 */
#include "bike/physics/shape_contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bike/physics/race_clock.h"
#include "tests/bike/physics/contact_fixture.h"

namespace {

// A cached shape and one instance of it, held in memory (no file).
struct TestShape {
    Shape cached{};
    Shape instance{};
    std::vector<ShapeSphere> local, world;
};

// The bounding radius is the farthest reach of a sphere from the origin: centres at 0 and 2 with
// radii 1 and 0.5 give max(1, 2.5) = 2.5. The object lives on the heap because its shapes point
// into its own vectors and at its own cached member, so it must not be copied or moved by value.
std::unique_ptr<TestShape> test_shape(std::vector<ShapeSphere> spheres)
{
    auto s = std::make_unique<TestShape>();
    s->local = spheres;
    s->world = spheres;
    float radius = 0;
    for (const ShapeSphere &p : spheres)
        radius = fmaxf(radius, sqrtf(p.x * p.x + p.y * p.y + p.z * p.z) + p.radius);
    s->cached.name = (char *)"test.shp";
    s->cached.sphere_count = (int)spheres.size();
    s->cached.spheres = s->local.data();
    s->cached.radius = radius;
    // Copied only once the cached shape is filled, so the instance gets the same count and radius.
    // Its sphere pointer must then be redirected, or placing the instance would overwrite the
    // local centres.
    s->instance = s->cached;
    s->instance.spheres = s->world.data();
    s->instance.source = &s->cached;
    return s;
}

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Needs g_world to exist already. The mass is 1 whatever spheres a test pairs with the body, which
// keeps the expected forces and sink depths simple.
dBodyID body_at(float x, float y, float z)
{
    dBodyID b = dBodyCreate(g_world);
    dBodySetPosition(b, x, y, z);
    dMass m;
    dMassSetSphereTotal(&m, 1.0, 0.5);
    dBodySetMass(b, &m);
    return b;
}

ShapeSphere sphere(float x, float y, float z, float r, float friction = 1, float k = 1000, float c = 100)
{
    return {x, y, z, r, friction, k, c};
}

class ShapeContactTest : public ContactTest {};

TEST_F(ShapeContactTest, SpherePairOverlapReported)
{
    dBodyID a = body_at(0, 0, 0), b = body_at(1.5f, 0, 0);
    ShapeSphere sa = sphere(0, 0, 0, 1), sb = sphere(1.5f, 0, 0, 1);
    ContactState out{};
    // A leftover value, there to show that filling the record also clears its feedback.
    out.feedback.f1[0] = 5;
    EXPECT_EQ(body_pair_contact(&sa, a, &sb, b, CONTACT_REPORT, &out), 1);
    // Radii 1 + 1 less the distance 1.5 leave 0.5. The surfaces lie at x = 0.5 and x = 1, and the
    // contact point is midway, at 0.75.
    EXPECT_NEAR(out.depth, 0.5f, 1e-6f);
    EXPECT_NEAR(out.normal[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out.point[0], 0.75f, 1e-6f);
    EXPECT_EQ(out.feedback.f1[0], 0.0);
    EXPECT_TRUE(recorded_joints().empty());
    float f[3];
    force_of(a, f);
    EXPECT_EQ(f[0], 0.0f);

    // Exactly touching is no overlap.
    sb.x = 2.0f;
    EXPECT_EQ(body_pair_contact(&sa, a, &sb, b, CONTACT_REPORT, &out), 0);

    // Without bodies the overlap is only reported; the record stays as it was.
    sb.x = 1.5f;
    ContactState untouched{};
    untouched.depth = 9;
    // Joint mode is passed on purpose: without bodies even that mode makes no joint.
    EXPECT_EQ(body_pair_contact(&sa, nullptr, &sb, nullptr, CONTACT_JOINT, &untouched), 1);
    EXPECT_EQ(untouched.depth, 9.0f);
    EXPECT_TRUE(recorded_joints().empty());

    // Coincident centres push b straight up.
    sb.x = 0;
    // With zero distance there is no direction to normalise, so a fixed upward normal stands in
    // and the depth is the full sum of the radii, 2.
    EXPECT_EQ(body_pair_contact(&sa, a, &sb, b, CONTACT_REPORT, &out), 1);
    EXPECT_NEAR(out.depth, 2.0f, 1e-6f);
    EXPECT_EQ(out.normal[1], 1.0f);
    EXPECT_TRUE(std::isfinite(out.point[1]));
}

TEST_F(ShapeContactTest, SpherePairJointTakesTheSmallerValues)
{
    dBodyID a = body_at(0, 0, 0), b = body_at(1.5f, 0, 0);
    // Neither sphere has all the smaller values: a has the softer spring, b the weaker damping and
    // friction. The expected 100, 10 and 0.4 therefore show that each value is picked by itself.
    ShapeSphere sa = sphere(0, 0, 0, 1, 0.8f, 100, 20), sb = sphere(1.5f, 0, 0, 1, 0.4f, 200, 10);
    EXPECT_EQ(body_pair_contact(&sa, a, &sb, b, CONTACT_JOINT, nullptr), 1);
    ASSERT_EQ(recorded_joints().size(), 1u);
    const RecordedJoint &j = recorded_joints()[0];
    EXPECT_EQ(j.body1, b);  // the normal points into the first body
    EXPECT_EQ(j.body2, a);
    EXPECT_EQ(j.contact.surface.mode, CONTACT_MODE_SOFT);
    EXPECT_NEAR(j.contact.surface.mu, 0.4, 1e-6);
    // ODE's way of writing a spring k and damper c for a step h: cfm = 1 / (hk + c) and erp = hk /
    // (hk + c).
    double hk = TICK_SECONDS * 100.0;
    EXPECT_NEAR(j.contact.surface.soft_cfm, 1.0 / (hk + 10.0), 1e-9);
    EXPECT_NEAR(j.contact.surface.soft_erp, hk / (hk + 10.0), 1e-9);
    EXPECT_NEAR(j.contact.geom.normal[0], 1.0, 1e-6);
    EXPECT_NEAR(j.contact.geom.depth, 0.5, 1e-6);
}

TEST_F(ShapeContactTest, SpherePairForces)
{
    struct Case {
        const char *name;
        float approach;  // speed of a towards b, ft/s
        int disable_b;
        float force;     // on b along +x
    };
    // The smaller spring, 100, times the depth 0.5 gives 50. Damping of 10 at 2000 ft/s adds 20000
    // either way, far past the limit, so the force stops at 1000. The negative case shows that
    // parting spheres may be pulled back together.
    const Case cases[] = {
        {"at rest: the spring alone", 0, 0, 50},
        {"closing at 2000 ft/s: clamped", 2000, 0, 1000},
        {"parting at 2000 ft/s: clamped", -2000, 0, -1000},
        {"b disabled: only a is pushed", 0, 1, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh bodies for each case, as forces add up on a body until the world is stepped.
        dBodyID a = body_at(0, 0, 0), b = body_at(1.5f, 0, 0);
        dBodySetLinearVel(a, c.approach, 0, 0);
        if (c.disable_b)
            dBodyDisable(b);
        ShapeSphere sa = sphere(0, 0, 0, 1, 1, 100, 10), sb = sphere(1.5f, 0, 0, 1, 1, 200, 20);
        EXPECT_EQ(body_pair_contact(&sa, a, &sb, b, CONTACT_FORCE, nullptr), 1);
        float fa[3], fb[3];
        force_of(a, fa);
        force_of(b, fb);
        EXPECT_NEAR(fa[0], -c.force, 1e-3f);
        EXPECT_NEAR(fb[0], c.disable_b ? 0.0f : c.force, 1e-3f);
        EXPECT_TRUE(recorded_joints().empty());
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
}

TEST_F(ShapeContactTest, ShapesPairOnlyWhenTheirBoundsOverlap)
{
    auto a = test_shape({sphere(0, 0, 0, 1), sphere(0, 2, 0, 0.5f)});
    auto b = test_shape({sphere(0, 0, 0, 1)});
    EXPECT_FLOAT_EQ(a->cached.radius, 2.5f);
    a->world[1].x = 77;  // sentinel: a distant pair must not move the instances
    // The bounds reach 2.5 + 1 = 3.5 and the origins are 4 apart, so the pair is dropped before
    // any sphere is placed.
    dBodyID ba = body_at(0, 0, 0), bb = body_at(0, 0, 4);
    const float pa[3] = {0, 0, 0}, far[3] = {0, 0, 4};
    EXPECT_EQ(shape_shape_contact(&a->instance, ba, pa, IDENTITY, &b->instance, bb, far, IDENTITY, CONTACT_JOINT), 0);
    EXPECT_EQ(a->world[1].x, 77.0f);
    EXPECT_TRUE(recorded_joints().empty());

    // Turned a quarter about z, a's upper sphere points along -x; b sits there.
    const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // The turn takes (0, 2, 0) to (-2, 0, 0), which puts the upper sphere at x = 8, 0.4 from b,
    // with a depth of 1.5 - 0.4 = 1.1. The sphere at x = 10 is 2.4 away, more than its 2 of radii.
    // Body ba stays at the origin, so the placement comes from the arguments.
    const float pa2[3] = {10, 0, 0}, pb2[3] = {7.6f, 0, 0};
    dBodySetPosition(bb, 7.6f, 0, 0);
    EXPECT_EQ(shape_shape_contact(&a->instance, ba, pa2, turn, &b->instance, bb, pb2, IDENTITY, CONTACT_JOINT), 1);
    EXPECT_NEAR(a->world[1].x, 8.0f, 1e-6f);
    EXPECT_NEAR(a->world[1].y, 0.0f, 1e-6f);
    EXPECT_NEAR(b->world[0].x, 7.6f, 1e-6f);
    EXPECT_EQ(a->local[1].y, 2.0f);  // the cached centres stay local
    ASSERT_EQ(recorded_joints().size(), 1u);  // only the upper sphere reaches b
    EXPECT_NEAR(recorded_joints()[0].contact.geom.depth, 1.5f - 0.4f, 1e-5f);
}

// Callers assert the pointer themselves, since ASSERT macros can't be used in a function that
// returns a value.
TerrainPtr flat_ground()
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    return t;
}

TEST_F(ShapeContactTest, SphereAgainstTheTerrain)
{
    TerrainPtr t = flat_ground();
    ASSERT_TRUE(t);
    struct Case {
        const char *name;
        float y, radius;
        int hit;
        float depth;
    };
    // The depth is the radius minus the height: 0.5 - 0.4 = 0.1 and 0.5 + 3 = 3.5. The ground
    // counts as solid all the way down, so a sphere wholly beneath the surface still hits.
    const Case cases[] = {
        {"resting 0.1 in", 0.4f, 0.5f, 1, 0.1f},
        {"clear above", 2.0f, 0.5f, 0, 0},
        {"sunk below the ground", -3.0f, 0.5f, 1, 3.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float centre[3] = {30.3f, c.y, 40.7f};
        // The nines are sentinels; after a miss the depth must still be 9.
        float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9}, depth = 9;
        EXPECT_EQ(sphere_terrain_query(t.get(), centre, c.radius, point, normal, &depth), c.hit);
        if (!c.hit) {
            EXPECT_EQ(depth, 9.0f);
            continue;
        }
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(std::isfinite(point[i]));
        EXPECT_NEAR(point[0], 30.3f, 1e-5f);
    }
}

TEST_F(ShapeContactTest, ShapeOnTheTerrain)
{
    TerrainPtr t = flat_ground();
    ASSERT_TRUE(t);
    // At a height of 0.4 the two low spheres dip 0.1 into the ground, while the third has its
    // underside at 2.9.
    auto s = test_shape({sphere(-1, 0, 0, 0.5f, 0.7f), sphere(1, 0, 0, 0.5f, 0.3f), sphere(0, 3, 0, 0.5f)});
    const float pos[3] = {50, 0.4f, 50};
    // No body: the touch is reported and nothing is made.
    EXPECT_EQ(shape_terrain_contacts(&s->instance, nullptr, pos, IDENTITY, t.get()), 1);
    EXPECT_TRUE(recorded_joints().empty());
    EXPECT_NEAR(s->world[0].x, 49.0f, 1e-5f);

    dBodyID body = body_at(50, 0.4f, 50);
    // The result is a yes or no, not a count: two spheres touch, yet it is 1.
    EXPECT_EQ(shape_terrain_contacts(&s->instance, body, pos, IDENTITY, t.get()), 1);
    ASSERT_EQ(recorded_joints().size(), 2u);
    const float friction[2] = {0.7f, 0.3f};
    // Friction comes from the sphere, but the spring and damping expected here are 2500 and 250,
    // not the spheres' default 1000 and 100.
    double hk = TICK_SECONDS * 2500.0;
    for (int i = 0; i < 2; i++) {
        const RecordedJoint &j = recorded_joints()[i];
        EXPECT_EQ(j.body1, body);
        EXPECT_EQ(j.body2, nullptr);
        EXPECT_NEAR(j.contact.surface.mu, friction[i], 1e-6);
        EXPECT_NEAR(j.contact.surface.soft_cfm, 1.0 / (hk + 250.0), 1e-9);
        EXPECT_NEAR(j.contact.geom.depth, 0.1, 1e-5);
    }
    const float high[3] = {50, 5, 50};
    EXPECT_EQ(shape_terrain_contacts(&s->instance, body, high, IDENTITY, t.get()), 0);
}

TEST_F(ShapeContactTest, TyreAgainstAShape)
{
    // Upright wheel (axle x) at the origin; a post sphere just ahead of the
    // rim, in the wheel plane.
    WheelContact w = wheel_make(0, 5, 0, 1.0f, 0.3f);
    // Stiffer than the 25000 and 2500 expected of the joint below, so the post's own values would
    // be noticed there.
    auto post = test_shape({sphere(0, 0, 0, 0.5f, 0.6f, 30000, 3000)});
    const float pos[3] = {0, 5, -1.6f};  // rim at z = -1, sphere from z = -1.1
    dBodyID body = body_at(0, 5, -1.6f);

    struct Case {
        const char *name;
        float ground_depth;  // the wheel's contact before
        int mode;
    };
    // A joint is made whether or not the wheel already had a contact. The wheel's own record is
    // replaced only if its depth was 0, and that happens in report mode too.
    const Case cases[] = {{"ground contact kept", 0.2f, CONTACT_JOINT}, {"off the ground: taken over", 0, CONTACT_JOINT},
                          {"report only", 0, CONTACT_REPORT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorded_joints().clear();
        w.contact = ContactState{};
        w.contact.depth = c.ground_depth;
        w.contact.normal[1] = 1;
        w.contact.feedback.f1[1] = 3;
        EXPECT_EQ(wheel_shape_contact(&post->instance, body, pos, IDENTITY, &w, c.mode), 1);
        EXPECT_EQ(recorded_joints().size(), c.mode == CONTACT_JOINT ? 1u : 0u);
        if (c.mode == CONTACT_JOINT) {
            const RecordedJoint &j = recorded_joints()[0];
            EXPECT_NEAR(j.contact.surface.mu, 0.6, 1e-6);
            double hk = TICK_SECONDS * 25000.0;
            EXPECT_NEAR(j.contact.surface.soft_cfm, 1.0 / (hk + 2500.0), 1e-9);
        }
        if (c.ground_depth > 0) {
            // The post's depth also comes to 0.2, so the normal is what tells the two contacts
            // apart.
            EXPECT_EQ(w.contact.depth, c.ground_depth);
            EXPECT_EQ(w.contact.normal[1], 1.0f);
        } else {
            // The rim at z = -1 is 0.6 from the post's centre at -1.6; tyre 0.3 plus post 0.5 less
            // that gap leaves 0.2.
            EXPECT_NEAR(w.contact.depth, 0.3f + 0.5f - 0.6f, 1e-5f);
            EXPECT_NEAR(w.contact.normal[2], -1.0f, 1e-6f);  // from the tyre into the post
            EXPECT_EQ(w.contact.feedback.f1[1], 0.0);
        }
    }
    // Beyond the bounding reach nothing happens.
    const float far[3] = {0, 5, -3};
    recorded_joints().clear();
    EXPECT_EQ(wheel_shape_contact(&post->instance, body, far, IDENTITY, &w, CONTACT_JOINT), 0);
    EXPECT_TRUE(recorded_joints().empty());
}

// Built on OdeTest rather than the recording fixture, because here the joints have to carry the
// body through real steps.
TEST_F(OdeTest, SphereShapeRestsOnTheGround)
{
    TerrainPtr t = flat_ground();
    ASSERT_TRUE(t);
    auto s = test_shape({sphere(0, 0, 0, 0.5f, 1.0f)});
    dBodyID body = body_at(60, 1.0f, 60);
    float lo = 1e9f, hi = -1e9f;
    for (int tick = 0; tick < 5 * 128; tick++) {
        const dReal *p = dBodyGetPosition(body);
        const dReal *r = dBodyGetRotation(body);
        float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        // ODE keeps a rotation as three rows of four, so the padding at 3, 7 and 11 is skipped.
        float rot[9] = {(float)r[0], (float)r[1], (float)r[2], (float)r[4], (float)r[5],
                        (float)r[6], (float)r[8], (float)r[9], (float)r[10]};
        // Contacts must be made before the step that uses them and emptied after it, or old joints
        // would pile up and go on holding the body.
        shape_terrain_contacts(&s->instance, body, pos, rot, t.get());
        dWorldStep(g_world, TICK_SECONDS);
        dJointGroupEmpty(g_contact_group);
        // The first four seconds let the drop die out; only the last 128 ticks are measured.
        if (tick >= 4 * 128) {
            lo = fminf(lo, (float)dBodyGetPosition(body)[1]);
            hi = fmaxf(hi, (float)dBodyGetPosition(body)[1]);
        }
    }
    // The 2500 lbf/ft ground spring carries one slug's 32 lbf at 0.0128 ft.
    EXPECT_NEAR(0.5f - hi, 32.0f / 2500.0f, 2e-3f);
    EXPECT_LT(hi - lo, 1e-3f);
}

}  // namespace
