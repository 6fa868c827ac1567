// Bikes against bikes and against statues: contact timers and bookkeeping,
// forces for a third bike in the same tick, the statue impact crash, the
// soft tether and the statue grid lookups.
#include "bike/rider/crash.h"
#include "bike/physics/shape_contact.h"
#include "tests/bike/rider/crash_shapes.h"
#include "tests/bike/physics/riding_fixture.h"
#include "track/statue.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"

#include <vector>

namespace {

std::vector<dContact> *s_seen;
std::vector<std::pair<dBodyID, dBodyID>> *s_bodies;

dJointID record_contact(const dContact *c, dBodyID b1, dBodyID b2, dJointFeedback *)
{
    s_seen->push_back(*c);
    s_bodies->push_back({b1, b2});
    return (dJointID)s_seen;
}

class CollidePairTest : public RidingTest {
protected:
    Bike *other = nullptr, *third = nullptr;
    std::unique_ptr<BallShape> front_a = ball_shape(0.5f), front_c = ball_shape(0.5f), rider_ball = ball_shape(0.5f);
    std::vector<dContact> seen;
    std::vector<std::pair<dBodyID, dBodyID>> bodies;
    ContactJointMaker saved_maker = nullptr;
    int32_t saved_knockout[16];

    void SetUp() override
    {
        RidingTest::SetUp();
        memcpy(saved_knockout, g_knockout, sizeof g_knockout);
        saved_maker = g_contact_joint_maker;
        ground_make(7, 4.0f);
        make();
        // Contacts counted sphere by sphere: only the test's own spheres.
        bike_shapes_drop(bike);
        bike_translate(bike, 256, 20, 400);
        g_tick = 100;
    }
    void TearDown() override
    {
        g_contact_joint_maker = saved_maker;
        bike_shapes_release(bike);
        bike_shapes_release(other);
        bike_shapes_release(third);
        bike_destroy(other);
        bike_destroy(third);
        memcpy(g_knockout, saved_knockout, sizeof g_knockout);
        RidingTest::TearDown();
    }
    void record()
    {
        s_seen = &seen;
        s_bodies = &bodies;
        g_contact_joint_maker = record_contact;
    }
    // A second bike whose front tyre passes through the centre of a's front wheel.
    Bike *facing_bike()
    {
        Bike *b = bike_create("crf450(2013)", 3, "7", nullptr, nullptr, nullptr, nullptr);
        bike_shapes_drop(b);
        const dReal *pa = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
        const dReal *pb = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
        float ring = b->front_contact.ring_radius;
        bike_translate(b, (float)(pa[0] - pb[0]), (float)(pa[1] - pb[1]), (float)(pa[2] - pb[2] - ring));
        return b;
    }
    static void set_speed(Bike *b, float v)
    {
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetLinearVel(b->bodies[i], 0, 0, -v);
    }
};

TEST_F(CollidePairTest, HeadOnTimersAndBookkeeping)
{
    struct Case {
        float va, vb;
        float timer_a, timer_b;
    } cases[] = {
        {12, 8, 192, 0},
        {8, 12, 0, 192},
        {12, 12, 192, 192},
        {8, 8, 0, 0},
    };
    other = facing_bike();
    bike->front_wheel_shape = &front_a->instance;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.va);
        bike->contact_timer = other->contact_timer = 0;
        bike->last_bike_contact_tick = other->last_bike_contact_tick = 0;
        bike->first_bike_contact_tick = other->first_bike_contact_tick = -1;
        for (int i = 0; i < 4; i++)
            bike->followed_lines[i] = other->followed_lines[i] = 5;
        set_speed(bike, c.va);
        set_speed(other, c.vb);
        int hits = bike_collide_pair(bike, other, 0);
        EXPECT_EQ(hits, BIKE_PART_FRONT_WHEEL);
        EXPECT_EQ(bike->contact_timer, c.timer_a);
        EXPECT_EQ(other->contact_timer, c.timer_b);
        EXPECT_EQ(bike->last_bike_contact_tick, 100);
        EXPECT_EQ(other->last_bike_contact_tick, 100);
        EXPECT_EQ(bike->first_bike_contact_tick, 100);
        EXPECT_EQ(other->followed_lines[3], 0);
        EXPECT_EQ(bike->followed_lines[0], 0);
        dJointGroupEmpty(g_contact_group);
    }
    // The first contact tick stays the first.
    g_tick = 150;
    bike->last_bike_contact_tick = other->last_bike_contact_tick = 0;
    bike_collide_pair(bike, other, 0);
    EXPECT_EQ(bike->first_bike_contact_tick, 100);
    EXPECT_EQ(bike->last_bike_contact_tick, 150);
}

// Two bikes wedged together: a computer rider that has reached no point of
// its path for over 3 s while finding its way back passes through the other
// bike (offline), so the two come apart; a rider still making progress, or
// a bike online, keeps its contacts.
TEST_F(CollidePairTest, ARiderLostFromItsPathPassesThroughOtherBikes)
{
    other = facing_bike();
    bike->front_wheel_shape = &front_a->instance;
    struct Case {
        int personality, recovery, since_progress, online, contact;
    } cases[] = {
        {1, 3, 385, 0, 0},  // lost for just over 3 s: no contact
        {1, 3, 384, 0, 1},  // exactly 3 s: still touches
        {1, 0, 2000, 0, 1}, // not recovering (stuck riders recover first)
        {0, 3, 2000, 0, 1}, // not a computer rider
        {1, 3, 2000, 1, 1}, // online the contacts are the server's rule
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since_progress);
        g_tick = 3000;
        bike->contact_timer = other->contact_timer = 0;
        bike->last_bike_contact_tick = other->last_bike_contact_tick = 0;
        set_speed(bike, 12);
        set_speed(other, 8);
        for (Bike *b : {bike, other}) {
            b->autopilot_personality = 0;
            b->recovery_count = 0;
            b->last_progress_tick = g_tick;
        }
        other->autopilot_personality = c.personality;
        other->recovery_count = c.recovery;
        other->last_progress_tick = g_tick - c.since_progress;
        EXPECT_EQ(bike_collide_pair(bike, other, c.online) != 0, c.contact != 0);
        dJointGroupEmpty(g_contact_group);
        other->autopilot_personality = 0;
        other->recovery_count = 0;
    }
}

TEST_F(CollidePairTest, FrontEndIntoTheOtherAndMisses)
{
    other = facing_bike();
    bike->front_wheel_shape = &front_a->instance;
    set_speed(bike, 12);
    set_speed(other, 6);
    // A far bike: nothing happens.
    bike_translate(other, 0, 0, -50);
    EXPECT_EQ(bike_collide_pair(bike, other, 0), 0);
    EXPECT_NE(bike->last_bike_contact_tick, 100);
    EXPECT_NE(other->last_bike_contact_tick, 100);
    // a's front end into b's chassis: a's timer to 256 when b moves at 5 ft/s or more.
    bike_translate(other, 0, 0, 50);
    auto chassis_ball = ball_shape(0.5f);
    other->frame_shape = &chassis_ball->instance;
    const dReal *fa = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal *cb = dBodyGetPosition(other->bodies[BODY_CHASSIS]);
    bike_translate(other, (float)(fa[0] - cb[0]), (float)(fa[1] - cb[1]), (float)(fa[2] - cb[2]));
    bike->front_wheel_shape = &front_a->instance;
    int hits = bike_collide_pair(bike, other, 0);
    ASSERT_EQ(hits, BIKE_PART_CHASSIS);
    EXPECT_EQ(bike->contact_timer, 256);
    EXPECT_EQ(other->contact_timer, 0);
    // The other way round: b's chassis into a's front end raises a's timer too
    // when the toucher moves at 5 ft/s or more. b's chassis onto a's tyre.
    bike_translate(other, 0, bike->front_contact.ring_radius, 0);
    bike->contact_timer = 0;
    set_speed(other, 4.9f);
    g_tick += 1;
    EXPECT_EQ(bike_collide_pair(other, bike, 0), BIKE_PART_FRONT_WHEEL);
    EXPECT_EQ(bike->contact_timer, 0);
    set_speed(other, 6);
    g_tick += 1;
    bike_collide_pair(other, bike, 0);
    EXPECT_EQ(bike->contact_timer, 256);
    EXPECT_EQ(other->contact_timer, 0);
    // A crashed toucher raises nothing.
    bike->contact_timer = 0;
    other->crash_timer = 40;
    g_tick += 1;
    bike_collide_pair(other, bike, 0);
    EXPECT_EQ(bike->contact_timer, 0);
    other->crash_timer = 0;
    // b too slow (under 5 ft/s): nothing for a.
    bike->contact_timer = 0;
    set_speed(other, 4.9f);
    g_tick += 1;
    EXPECT_EQ(bike_collide_pair(bike, other, 0), BIKE_PART_CHASSIS);
    EXPECT_EQ(bike->contact_timer, 0);
    other->frame_shape = nullptr;
}

TEST_F(CollidePairTest, ThirdBikeInTheSameTickGetsForces)
{
    other = facing_bike();
    bike->front_wheel_shape = &front_a->instance;
    record();
    ASSERT_NE(bike_collide_pair(bike, other, 0), 0);
    size_t joints = seen.size();
    EXPECT_GT(joints, 0u);
    // A third bike touching the second: forces, no joints.
    third = bike_create("crf450(2013)", 3, "9", nullptr, nullptr, nullptr, nullptr);
    bike_shapes_drop(third);
    const dReal *pb = dBodyGetPosition(other->bodies[BODY_FRONT_WHEEL]);
    const dReal *pc = dBodyGetPosition(third->bodies[BODY_FRONT_WHEEL]);
    float ring = other->front_contact.ring_radius;
    bike_translate(third, (float)(pb[0] - pc[0]), (float)(pb[1] - pc[1] + ring), (float)(pb[2] - pc[2]));
    third->front_wheel_shape = &front_c->instance;
    dBodySetForce(other->bodies[BODY_FRONT_WHEEL], 0, 0, 0);
    ASSERT_NE(bike_collide_pair(third, other, 0), 0);
    EXPECT_EQ(seen.size(), joints);
    const dReal *f = dBodyGetForce(other->bodies[BODY_FRONT_WHEEL]);
    EXPECT_GT(fabs(f[0]) + fabs(f[1]) + fabs(f[2]), 0.0);
    // Next tick it is joints again.
    g_tick += 1;
    ASSERT_NE(bike_collide_pair(third, other, 0), 0);
    EXPECT_GT(seen.size(), joints);
}

TEST_F(CollidePairTest, StatueImpactCrashesTheRiderAboveTwentyFeetPerSecond)
{
    bike->rider_shape = &rider_ball->instance;
    auto statue = ball_shape(1.0f);
    const dReal *r = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    float at[3] = {(float)r[0], (float)r[1], (float)r[2] - 1.0f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_knockout[0] = 0;
    struct Case {
        float v;
        int crashed_before;
        int crashes;
    } cases[] = {{19, 0, 0}, {21, 0, 1}, {21, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        bike->crash_timer = c.crashed_before ? 300 : 0;
        bike->crash_count = 0;
        dJointAttach(bike->joints[JOINT_RIDER], bike->bodies[BODY_RIDER], bike->bodies[BODY_CHASSIS]);
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, -c.v);
        int bits = bike_collide_object(bike, &statue->instance, nullptr, at, identity);
        EXPECT_TRUE(bits & BIKE_PART_RIDER);
        EXPECT_EQ(bike->crash_count, c.crashes);
        if (c.crashes) {
            EXPECT_EQ(bike->crash_timer, 512);
        }
        dJointGroupEmpty(g_contact_group);
    }
    // A moving object: the speed that counts is the difference.
    bike->crash_timer = 0;
    bike->crash_count = 0;
    dJointAttach(bike->joints[JOINT_RIDER], bike->bodies[BODY_RIDER], bike->bodies[BODY_CHASSIS]);
    dBodyID mover = dBodyCreate(g_world);
    dBodySetLinearVel(mover, 0, 0, -10);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, -25);
    bike_collide_object(bike, &statue->instance, mover, at, identity);
    EXPECT_EQ(bike->crash_count, 0);
    dBodyDestroy(mover);
}

TEST_F(CollidePairTest, SoftTetherLengths)
{
    record();
    dBodyID b1 = bike->bodies[BODY_CHASSIS], b2 = bike->bodies[BODY_RIDER];
    const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
    float zero[3] = {0, 0, 0};
    float d[3] = {(float)(p2[0] - p1[0]), (float)(p2[1] - p1[1]), (float)(p2[2] - p1[2])};
    // Points relative to the rider so that the two world points lie 0.9 and 1.5 ft apart along x.
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(b1, identity);
    dBodySetRotation(b2, identity);
    float near_point[3] = {-d[0] + 0.9f, -d[1], -d[2]};
    soft_tether(b1, zero, b2, near_point, 1);
    EXPECT_EQ(seen.size(), 0u);
    float far_point[3] = {-d[0] + 1.5f, -d[1], -d[2]};
    soft_tether(b1, zero, b2, far_point, 1);
    ASSERT_EQ(seen.size(), 1u);
    const dContact &c = seen[0];
    EXPECT_NEAR(c.geom.depth, 0.5, 1e-5);
    EXPECT_NEAR(c.geom.normal[0], 1.5, 1e-5);
    EXPECT_NEAR(c.geom.normal[1], 0, 1e-5);
    EXPECT_EQ(c.surface.mu, 0);
    EXPECT_NEAR(c.surface.soft_cfm, 1 / (5000.0 / 128 + 500), 1e-12);
    EXPECT_NEAR(c.surface.soft_erp, (5000.0 / 128) / (5000.0 / 128 + 500), 1e-12);
    EXPECT_EQ(bodies[0].first, b1);
    EXPECT_EQ(bodies[0].second, b2);
    expect_vec3(c.geom.pos, p1[0], p1[1], p1[2], 1e-9);
}

// Statues on the grid: which ones a bike tests, and update ticks.
class StatueGridTest : public CollidePairTest {
protected:
    std::vector<std::unique_ptr<BallShape>> shapes;
    GrowArray saved_statues{};
    GrowArray saved_grid[STATUE_GRID_CELLS][STATUE_GRID_CELLS];
    void SetUp() override
    {
        CollidePairTest::SetUp();
        saved_statues = g_statues;
        memcpy(saved_grid, g_statue_grid, sizeof g_statue_grid);
        g_statues = GrowArray{};
        memset(g_statue_grid, 0, sizeof g_statue_grid);
        grow_array_init(&g_statues, sizeof(Statue));
    }
    void TearDown() override
    {
        grow_array_free(&g_statues);
        for (auto &row : g_statue_grid)
            for (GrowArray &cell : row)
                grow_array_free(&cell);
        g_statues = saved_statues;
        memcpy(g_statue_grid, saved_grid, sizeof g_statue_grid);
        CollidePairTest::TearDown();
    }
    // A statue of radius r at (x, y, z), entered in the grid.
    int statue(float x, float y, float z, float r, float facing = 0)
    {
        shapes.push_back(ball_shape(r));
        Statue s{};
        s.shape = &shapes.back()->instance;
        s.x = x;
        s.y = y;
        s.z = z;
        s.facing = facing;
        s.update_tick = -5;
        float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(s.orientation, identity, sizeof identity);
        grow_array_append(&g_statues, &s);
        statue_grid_add(g_statues.count - 1);
        return g_statues.count - 1;
    }
    Statue *at(int i) { return (Statue *)grow_array_at(&g_statues, i); }
    // The bike's rider over (x, z) in contact with anything there.
    void bike_over(float x, float z)
    {
        const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
        bike_translate(bike, x - (float)c[0], 0, z - (float)c[2]);
    }
    void rider_at(float out[3])
    {
        const dReal *r = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        out[0] = (float)r[0];
        out[1] = (float)r[1];
        out[2] = (float)r[2];
    }
};

TEST_F(StatueGridTest, StatuesAcrossCellBordersTestedOnceInOrder)
{
    bike->rider_shape = &rider_ball->instance;
    float extent = g_terrain->extent;
    // A cell border (cell 4 starts at extent * (0.125 + 4 * 0.09375)).
    float border = extent * (0.125f + 4 * 0.09375f);
    bike_over(border, border);
    float r[3];
    rider_at(r);
    // One statue on the rider spanning four cells, one in a far cell, one
    // near but in a neighbour cell only, not touching.
    int big = statue(r[0], r[1], r[2], 2.0f);
    int far = statue(r[0] + 100, r[1], r[2], 0.5f);
    int near = statue(r[0] - 3.0f, r[1] + 30, r[2], 0.5f);
    EXPECT_GE(g_statue_grid[4][4].count + g_statue_grid[3][3].count + g_statue_grid[3][4].count +
                  g_statue_grid[4][3].count,
              4);
    record();
    g_tick = 321;
    bike_collide_track(bike);
    EXPECT_EQ(at(big)->update_tick, 321);
    EXPECT_EQ(at(far)->update_tick, -5);
    EXPECT_EQ(at(near)->update_tick, -5);
    // Tested once: the rider ball against the big statue makes one joint
    // (plus the wheels' own), not four.
    int rider_joints = 0;
    for (auto &b : bodies)
        if (b.first == bike->bodies[BODY_RIDER] || b.second == bike->bodies[BODY_RIDER])
            rider_joints++;
    EXPECT_EQ(rider_joints, 1);
}

TEST_F(StatueGridTest, FieldEdgeAndFacingStatues)
{
    bike->rider_shape = &rider_ball->instance;
    // At x = 0, z = 0: the corner cell only.
    bike_over(0, 0);
    float r[3];
    rider_at(r);
    // A facing statue whose sphere sits off its origin: unrotated it is at
    // the rider, a rotation would move it away.
    shapes.push_back(ball_shape(0.5f, 0, 0, 0.5f));
    Statue s{};
    s.shape = &shapes.back()->instance;
    s.x = r[0];
    s.y = r[1];
    s.z = r[2] - 0.5f;
    s.facing = 16;
    // Half a turn about y: would put the sphere 1 ft from the rider centre.
    float turned[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    memcpy(s.orientation, turned, sizeof turned);
    s.update_tick = -5;
    grow_array_append(&g_statues, &s);
    statue_grid_add(0);
    ASSERT_EQ(g_statue_grid[0][0].count, 1);
    g_tick = 77;
    bike_collide_track(bike);
    EXPECT_EQ(at(0)->update_tick, 77);
    // Not facing: the rotation applies and the rider misses it.
    at(0)->facing = 0;
    at(0)->update_tick = -5;
    bike_collide_track(bike);
    EXPECT_EQ(at(0)->update_tick, -5);
}

TEST_F(StatueGridTest, HayBaleAtTwentyFiveFeetPerSecondCrashesTheRider)
{
    bike->rider_shape = &rider_ball->instance;
    bike_translate(bike, 0, -20, 0);
    ASSERT_TRUE(bike_place_on_ground(bike));
    g_bikes[0] = bike;
    g_rider_kind[0] = RIDER_LOCAL;
    float r[3];
    rider_at(r);
    // A bale 6 ft ahead at the rider's height.
    int bale = statue(r[0], r[1], r[2] - 6.0f, 1.5f);
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->bodies[i], 0, 0, -25);
    int crashed = run_until(1.0, [&] { return bike->crash_timer > 0; });
    EXPECT_TRUE(crashed);
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_NE(at(bale)->update_tick, -5);
    EXPECT_TRUE(bodies_finite());
}

} // namespace
