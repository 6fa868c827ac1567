// The rider thrown off by the separation check, his time on the ground held
// by tethers, and the remount: limits, tether lengths and a whole crash and
// remount on generated ground.
#include "bike/rider/crash.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"

#include <vector>

namespace {

std::vector<dContact> *s_seen;

dJointID record_contact(const dContact *c, dBodyID, dBodyID, dJointFeedback *)
{
    s_seen->push_back(*c);
    return (dJointID)s_seen;
}

class CrashTest : public RidingTest {
protected:
    int32_t saved_knockout[16];
    void SetUp() override
    {
        RidingTest::SetUp();
        memcpy(saved_knockout, g_knockout, sizeof g_knockout);
        memset(g_knockout, 0, sizeof g_knockout);
        ground_make(7, 4.0f);
        bike_at(256, 400);
    }
    void TearDown() override
    {
        memcpy(g_knockout, saved_knockout, sizeof g_knockout);
        RidingTest::TearDown();
    }
    void still()
    {
        for (int i = 0; i < BIKE_BODIES; i++) {
            dBodySetLinearVel(bike->bodies[i], 0, 0, 0);
            dBodySetAngularVel(bike->bodies[i], 0, 0, 0);
        }
    }
    void history_from_rider()
    {
        const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
        for (auto &h : bike->rider_velocity_history)
            for (int i = 0; i < 3; i++)
                h[i] = (float)v[i];
    }
    int rider_attached() const { return dJointGetBody(bike->joints[JOINT_RIDER], 0) != nullptr; }
};

TEST_F(CrashTest, SeparationLimitsAfterLandings)
{
    struct Case {
        const char *name;
        int32_t takeoff, landing, now;
        float relative;  // rider against chassis, ft/s
        float accel_change;  // change over four ticks, ft/s
        int crash;
    } cases[] = {
        {"standing", 0, 0, 1000, 0, 0, 0},
        {"40 ft/s riding", 0, 0, 1000, 40, 0, 0},
        {"47 ft/s riding", 0, 0, 1000, 47, 0, 1},
        {"40 ft/s in the air", 1000, 500, 1010, 40, 0, 0},
        {"40 ft/s just after a 0.7 s jump", 900, 990, 1000, 40, 0, 1},
        {"40 ft/s 0.3 s after a 0.7 s jump", 900, 990, 1029, 40, 0, 0},
        {"40 ft/s just after a 0.5 s jump", 900, 964, 974, 40, 0, 0},
        {"shaken 60 ft/s in four ticks", 0, 0, 1000, 0, 60, 0},
        {"shaken 70 ft/s in four ticks", 0, 0, 1000, 0, 70, 1},
        {"shaken 40 ft/s after a 0.7 s jump", 900, 990, 1000, 0, 45, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        still();
        dJointAttach(bike->joints[JOINT_RIDER], bike->bodies[BODY_RIDER], bike->bodies[BODY_CHASSIS]);
        bike->crash_timer = 0;
        bike->crash_count = 0;
        bike->contact_timer = 0;
        bike->takeoff_tick = c.takeoff;
        bike->landing_tick = c.landing;
        g_tick = c.now;
        dBodySetLinearVel(bike->bodies[BODY_RIDER], c.relative, 0, 0);
        history_from_rider();
        bike->rider_velocity_history[g_tick & 3][2] -= c.accel_change;
        rider_separation_check(bike);
        EXPECT_EQ(bike->crash_count, c.crash);
        EXPECT_EQ(rider_attached(), !c.crash);
    }
    // No crash while the contact timer is negative, nor while already down.
    bike->crash_timer = 0;
    bike->crash_count = 0;
    bike->contact_timer = -3;
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 60, 0, 0);
    rider_separation_check(bike);
    EXPECT_EQ(bike->crash_count, 0);
}

TEST_F(CrashTest, RecoveryTimerRunsOnlyWhileTheRiderIsStill)
{
    rider_crash(bike);
    ASSERT_EQ(bike->crash_timer, 512);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 3, 0, 0);
    crash_recovery_step(bike);
    EXPECT_EQ(bike->crash_timer, 512);
    dJointGroupEmpty(g_contact_group);
    still();
    crash_recovery_step(bike);
    EXPECT_EQ(bike->crash_timer, 511);
    dJointGroupEmpty(g_contact_group);
}

TEST_F(CrashTest, ArmAndRemountTetherLengths)
{
    std::vector<dContact> seen;
    s_seen = &seen;
    ContactJointMaker saved = g_contact_joint_maker;
    g_contact_joint_maker = record_contact;
    rider_crash(bike);
    // The rider 3 ft to the side of the seat, at rest.
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0] + 3, p[1], p[2]);
    still();
    struct Case {
        int timer;
        float length;
    } cases[] = {{320, 2.5f}, {512, 5.0f}, {128, 0}, {20, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timer);
        seen.clear();
        bike->crash_timer = c.timer;
        rider_remount(bike);
        // The seat tether first: 3 ft apart against the length.
        if (c.length < 3) {
            ASSERT_GE(seen.size(), 1u);
            EXPECT_NEAR(seen[0].geom.depth, 3 - c.length, 1e-4);
        } else {
            EXPECT_EQ(seen.size(), 0u);
        }
    }
    // Sliding: the arm tethers hold the shoulders within 0.875 arm lengths
    // of the grips (here 10 ft away, so both pull), plus the hip tether.
    seen.clear();
    dBodySetPosition(rider, p[0] + 10, p[1], p[2]);
    dBodySetLinearVel(rider, 3, 0, 0);
    bike->crash_timer = 600;
    crash_recovery_step(bike);
    ASSERT_EQ(seen.size(), 3u);
    float la = 0.875f * (bike->info.arm_lengths[0] + bike->info.arm_lengths[1]);
    for (int i = 0; i < 2; i++) {
        const dReal *n = seen[i].geom.normal;
        double d = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(seen[i].geom.depth, d - la, 1e-4);
    }
    EXPECT_EQ(bike->crash_timer, 600);
    g_contact_joint_maker = saved;
}

TEST_F(CrashTest, FootOnTheUpperSideLiftsBelow320)
{
    rider_crash(bike);
    still();
    bike->crash_timer = 300;
    float far[3] = {0, 0, 0};
    for (FootPoint &f : bike->foot_points) {
        memcpy(f.position, far, sizeof far);
        memset(f.velocity, 0, sizeof f.velocity);
    }
    rider_remount(bike);
    float lean = body_lean_angle(bike->bodies[BODY_CHASSIS]);
    int side = lean < 0 ? 0 : 1;
    const float *v = bike->foot_points[side].velocity;
    EXPECT_NEAR(sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 4.0f, 1e-4f);
    const float *other = bike->foot_points[1 - side].velocity;
    EXPECT_EQ(other[0] + other[1] + other[2], 0);
    dJointGroupEmpty(g_contact_group);
}

TEST_F(CrashTest, CrashLiesStillRemountsAndRidesAgain)
{
    run(1);
    // Thrown off sideways.
    rider_crash(bike);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 10, 5, 0);
    ASSERT_EQ(bike->crash_timer, 512);
    EXPECT_FALSE(rider_attached());
    EXPECT_EQ(bike->crash_count, 1);
    // Lying on the ground a second later, feet near the ground.
    run(1.5);
    const float *foot = bike->foot_points[0].position;
    EXPECT_LT(foot[1] - terrain_height(g_terrain, foot[0], foot[2]), 1.5f);
    int back = run_until(30, [&] { return bike->crash_timer == 0; });
    ASSERT_TRUE(back);
    EXPECT_TRUE(rider_attached());
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_TRUE(bodies_finite());
    // At the seat pose: the rider where the seat point is, turned with the chassis.
    float seat[3];
    for (int i = 0; i < 3; i++)
        seat[i] = bike->info.rider_position[i] - bike->info.chassis_position[i];
    dVector3 w;
    dBodyGetRelPointPos(bike->bodies[BODY_CHASSIS], seat[0], seat[1], seat[2], w);
    const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    EXPECT_NEAR(rp[0], w[0], 0.5);
    EXPECT_NEAR(rp[1], w[1], 0.5);
    EXPECT_NEAR(rp[2], w[2], 0.5);
    // Rideable again.
    run(2);
    // The bike itself lay down while he was off (nothing stands a riderless
    // bike up); the game's reset stands it up where it is. Rideable again:
    // the rider's joint and state carry nothing of the crash.
    EXPECT_LT(bike->contact_timer, 1.0f);
    const dReal *c = chassis_pos();
    float x = (float)c[0], z = (float)c[2];
    bike_reset_pose(bike);
    bike->crash_count = 1;
    bike_translate(bike, x, terrain_height(g_terrain, x, z), z);
    ASSERT_TRUE(bike_place_on_ground(bike));
    run(1);
    bike_set_auto_shift(bike, 1);
    controls.throttle = 1;
    run(5);
    EXPECT_GT(speed(), 30.0f);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_TRUE(bodies_finite());
}

// Two bikes head-on through the race tick: the timers and ticks of the
// contact, bounded speeds and no explosion.
TEST_F(CrashTest, TwoBikesHeadOn)
{
    Bike *b = bike_create("crf450(2013)", 3, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(b);
    bike_rotate(b, 0, 1, 0, (float)M_PI);
    bike_translate(b, 256, terrain_height(g_terrain, 256, 388), 388);
    ASSERT_TRUE(bike_place_on_ground(b));
    g_bikes[1] = b;
    g_rider_kind[1] = RIDER_COMPUTER;
    run(0.5);
    // a towards -z at 12 ft/s, b towards +z at 8.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *va = dBodyGetLinearVel(bike->bodies[i]);
        dBodySetLinearVel(bike->bodies[i], va[0], va[1], -12);
        const dReal *vb = dBodyGetLinearVel(b->bodies[i]);
        dBodySetLinearVel(b->bodies[i], vb[0], vb[1], 8);
    }
    float speed_a = 0, speed_b = 0;
    script = [&](Bike *x) {
        if (x->first_bike_contact_tick >= 0)
            return;
        float v = x == bike ? -12.0f : 8.0f;
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal *w = dBodyGetLinearVel(x->bodies[i]);
            dBodySetLinearVel(x->bodies[i], w[0], w[1], v);
        }
    };
    int met = run_until(4, [&] {
        if (bike->first_bike_contact_tick < 0) {
            speed_a = body_speed(bike->bodies[BODY_CHASSIS]);
            speed_b = body_speed(b->bodies[BODY_CHASSIS]);
        }
        return bike->first_bike_contact_tick >= 0;
    });
    EXPECT_NEAR(speed_a, 12, 0.5);
    EXPECT_NEAR(speed_b, 8, 0.5);
    ASSERT_TRUE(met);
    EXPECT_EQ(b->first_bike_contact_tick, bike->first_bike_contact_tick);
    EXPECT_EQ(bike->last_bike_contact_tick, g_tick - 1);
    EXPECT_GT(bike->contact_timer, 150.0f);
    EXPECT_LT(b->contact_timer, 1.0f);
    float top = 0;
    for (int t = 0; t < 3 * 128; t++) {
        race_tick_headless(apply_controls, this);
        top = fmaxf(top, fmaxf(body_speed(bike->bodies[BODY_CHASSIS]), body_speed(b->bodies[BODY_CHASSIS])));
    }
    EXPECT_LT(top, 25.0f);
    EXPECT_TRUE(bodies_finite());
    g_bikes[1] = nullptr;
    g_rider_kind[1] = RIDER_LOCAL;
    bike_destroy(b);
}

} // namespace

#include "tests/platform/audio_test_util.h"

namespace {

// A rider who never comes to rest never remounts; a minute into the crash it
// is logged, once.
TEST_F(CrashTest, StuckRiderIsLoggedOnceAfterAMinute)
{
    AudioScratch scratch;
    int status = run_in_child([&] {
        scratch.use(nullptr, nullptr);
        rider_crash(bike);
        bike->crash_ticks = 60 * 128 - 2;
        for (int t = 0; t < 4; t++) {
            dBodySetLinearVel(bike->bodies[BODY_RIDER], 3, 0, 0);
            crash_recovery_step(bike);
            dJointGroupEmpty(g_contact_group);
        }
        EXPECT_EQ(bike->crash_timer, 512);
        vesk_log(nullptr);
        std::string log = scratch.log_text();
        size_t first = log.find("rider still down 60 s after a crash");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("rider still down", first + 1), std::string::npos) << log;
        if (::testing::Test::HasFailure())
            _exit(1);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
