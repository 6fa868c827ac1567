// The bike's ground contacts: which parts count as a fall, the upside-down
// rider crash at more than 5 ft/s, the recovery time by crash count and the
// arcade grip; plus the placement helper of the race tick.
#include "tests/bike/rider/crash_shapes.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/world.h"
#include "bike/rider/crash.h"

#include <memory>
#include <vector>

namespace {

// A one-sphere shape held by the test; the bike only borrows it.
struct TestShape {
    Shape cached{};
    Shape instance{};
    ShapeSphere local{}, world{};
};

std::unique_ptr<TestShape> ball(float radius)
{
    auto s = std::make_unique<TestShape>();
    s->local = {0, 0, 0, radius, 1, 2500, 250};
    s->world = s->local;
    s->cached.name = (char *)"ball.shp";
    s->cached.sphere_count = 1;
    s->cached.spheres = &s->local;
    s->cached.radius = radius;
    s->instance = s->cached;
    s->instance.spheres = &s->world;
    s->instance.source = &s->cached;
    return s;
}

class CollideTerrainTest : public RidingTest {
protected:
    std::unique_ptr<TestShape> shape = ball(0.5f);
    int32_t saved_knockout[16];
    void SetUp() override
    {
        RidingTest::SetUp();
        memcpy(saved_knockout, g_knockout, sizeof g_knockout);
        ground_make(7, 4.0f);
        make();
        // Contacts counted sphere by sphere: only the test's own spheres.
        bike_shapes_drop(bike);
        bike_translate(bike, 256, 0, 400);
        g_bikes[0] = bike;
    }
    void TearDown() override
    {
        // The shapes are the test's, not the bike's to free.
        bike->frame_shape = bike->fork_upper_shape = bike->fork_lower_shape = nullptr;
        bike->swingarm_shape = bike->rider_shape = nullptr;
        memcpy(g_knockout, saved_knockout, sizeof g_knockout);
        RidingTest::TearDown();
    }
    // Puts body b 0.25 ft into the ground (the ball's centre 0.25 above it).
    void sink(int b)
    {
        const dReal *p = dBodyGetPosition(bike->bodies[b]);
        dBodySetPosition(bike->bodies[b], p[0], 0.25, p[2]);
    }
};

TEST_F(CollideTerrainTest, ChassisOnTheGroundIsNoFallButTheSwingarmIs)
{
    // Wheels on the ground at rest: contact, no fall.
    EXPECT_NE(bike_collide_terrain(bike), 0);
    EXPECT_GT(bike->front_contact.contact.depth + bike->rear_contact.contact.depth, 0.0f);
    EXPECT_EQ(bike->fallen, 0);
    bike->frame_shape = &shape->instance;
    sink(BODY_CHASSIS);
    EXPECT_NE(bike_collide_terrain(bike), 0);
    EXPECT_EQ(bike->fallen, 0);
    bike->frame_shape = nullptr;
    bike->swingarm_shape = &shape->instance;
    sink(BODY_SWINGARM);
    EXPECT_NE(bike_collide_terrain(bike), 0);
    EXPECT_EQ(bike->fallen, 1);
}

TEST_F(CollideTerrainTest, UpsideDownRiderCrashesAboveFiveFeetPerSecond)
{
    bike->rider_shape = &shape->instance;
    dBodyID rider = bike->bodies[BODY_RIDER];
    dMatrix3 flipped;
    dRFromAxisAndAngle(flipped, 0, 0, 1, M_PI);
    dBodySetRotation(rider, flipped);
    sink(BODY_RIDER);
    dBodySetLinearVel(rider, 5, 0, 0);  // exactly 5: no crash
    EXPECT_NE(bike_collide_terrain(bike), 0);
    EXPECT_EQ(bike->fallen, 1);
    EXPECT_EQ(bike->crash_timer, 0);
    dBodySetLinearVel(rider, 5.1, 0, 0);
    g_knockout[0] = 7;
    bike_collide_terrain(bike);
    EXPECT_EQ(bike->crash_timer, 512 + 7);
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), nullptr);
    // Already down: a second touch changes nothing.
    bike_collide_terrain(bike);
    EXPECT_EQ(bike->crash_count, 1);
    // Past 15 crashes the last recovery entry holds.
    bike->crash_timer = 0;
    bike->crash_count = 20;
    g_knockout[15] = 99;
    bike_collide_terrain(bike);
    EXPECT_EQ(bike->crash_timer, 512 + 99);
    // Right way up nothing crashes.
    bike->crash_timer = 0;
    dMatrix3 upright;
    dRSetIdentity(upright);
    dBodySetRotation(rider, upright);
    bike_collide_terrain(bike);
    EXPECT_EQ(bike->crash_timer, 0);
}

TEST_F(CollideTerrainTest, ArcadeGripFallsWithLean)
{
    bike_reset_pose(bike);
    bike_rotate(bike, 0, 0, 1, (float)(M_PI / 6));
    bike_translate(bike, 256, 0, 400);
    // Sink the bike a little so both wheels touch while leant.
    bike_translate(bike, 0, -0.3f, 0);
    ASSERT_NE(bike_collide_terrain(bike), 0);
    ASSERT_GT(bike->rear_contact.contact.depth, 0.0f);
    // The joint's grip is the tile's friction times the arcade factor.
    std::vector<dContact> seen;
    ContactJointMaker saved = g_contact_joint_maker;
    static std::vector<dContact> *s_seen;
    s_seen = &seen;
    g_contact_joint_maker = [](const dContact *c, dBodyID, dBodyID, dJointFeedback *) -> dJointID {
        s_seen->push_back(*c);
        return (dJointID)s_seen;
    };
    bike_collide_terrain(bike);
    bike->options2 |= BIKE_OPT2_ARCADE;
    bike_collide_terrain(bike);
    g_contact_joint_maker = saved;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NEAR(seen[2].surface.mu / seen[0].surface.mu, 0.75, 1e-3);
}

TEST_F(CollideTerrainTest, PlacementLiftsUntilNothingTouches)
{
    bike_translate(bike, 0, -1.0f, 0);
    ASSERT_NE(bike_collide_terrain(bike), 0);
    dJointGroupEmpty(g_contact_group);
    float y0 = (float)dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1];
    EXPECT_TRUE(bike_place_on_ground(bike));
    float y1 = (float)dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1];
    EXPECT_GE(y1 - y0, 1.0f);
    EXPECT_LE(y1 - y0, 1.5f);
    EXPECT_EQ(bike_collide_terrain(bike), 0);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_FRONT_WHEEL])[2], 0.0);
}

} // namespace
