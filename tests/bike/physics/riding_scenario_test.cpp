// Whole-bike scenarios on generated ground through the headless race tick:
// standing, accelerating, braking, turning, slopes, a jump and repeatability.
// Bounds are generous on purpose: they catch a bike that falls over, sinks,
// stalls or runs away, not the third digit of a lap time.
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const float START_X = 256, START_Z = 900;  // the ground is 1024 ft a side; riding goes toward -z

float fork_position(const Bike *b) { return (float)dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]); }
float shock_angle(const Bike *b) { return (float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM]); }

// Throttle toward a target speed, clutch in, automatic shifting.
void hold_speed(RidingControls &c, float speed, float target) { c.throttle = speed < target ? 1.0f : 0.0f; }

TEST_F(RidingTest, StandsStillWithTheFootDown)
{
    ground_make(7, 4.0f);
    bike_at(START_X, START_Z);
    bike_set_auto_dab(bike, 1);
    run(10);
    EXPECT_TRUE(bodies_finite());
    EXPECT_LT(speed(), 0.2f);
    EXPECT_LT(fabsf(lean()), 0.15f);
    EXPECT_LT(fork_position(bike), 0.0f);
    EXPECT_GT(fork_position(bike), -bike->info.fork_travel);
    EXPECT_LT(shock_angle(bike), 0.0f);
    EXPECT_GT(shock_angle(bike), -bike->info.swingarm_max_angle);
    EXPECT_GT(bike->dab_level, 0.9f);
    // The stop hold's forced dab and brakes never reach the caller.
    EXPECT_EQ(bike->dab, 0.0f);
    EXPECT_EQ(bike->front_brake_input, 0.0f);
    EXPECT_EQ(bike->rear_brake_input, 0.0f);
    // Standing still more than 2 s after the start counts as fallen.
    EXPECT_EQ(bike->fallen, 1);
}

TEST_F(RidingTest, AcceleratesThroughTheGears)
{
    ground_make(7, 4.0f);
    bike_at(START_X, START_Z);
    bike_set_auto_shift(bike, 1);
    run(1);  // settle
    controls.throttle = 1;
    int upshifts = 0, last_gear = bike->gear;
    float top_rpm = 0;
    script = [&](Bike *b) {
        if (b->gear > last_gear)
            upshifts++;
        last_gear = b->gear;
        top_rpm = fmaxf(top_rpm, engine_rpm(b));
    };
    run(5);
    EXPECT_GT(speed(), 40.0f);
    EXPECT_GE(upshifts, 3);
    EXPECT_LT(top_rpm, 12000.0f);  // the torque curve's zero
    EXPECT_LT(fabsf(lean()), 0.3f);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_TRUE(bodies_finite());
}

// Speeds up to 50 ft/s, then both brakes; the distance and the upright end.
struct BrakeRun {
    float distance;
    float end_lean;
    int stopped;
};

BrakeRun brake_from_50(RidingTest *t, Bike *bike, RidingControls &controls, std::function<void(Bike *)> &script,
                       int antilock)
{
    bike_set_front_brake_antilock(bike, antilock);
    bike_set_rear_brake_antilock(bike, antilock);
    bike_set_auto_shift(bike, 1);
    bike_set_auto_dab(bike, 1);
    controls.throttle = 1;
    int braking = 0;
    float start_z = 0;
    BrakeRun r = {0, 0, 0};
    script = [&](Bike *b) {
        float v = body_speed(b->bodies[BODY_CHASSIS]);
        if (!braking && v >= 50) {
            braking = 1;
            start_z = (float)dBodyGetPosition(b->bodies[BODY_CHASSIS])[2];
            controls.throttle = 0;
            controls.front_brake = controls.rear_brake = 1;
        }
    };
    for (int i = 0; i < 128 * 12 && !r.stopped; i++) {
        race_tick_headless(RidingTest::apply_controls, t);
        if (braking && body_speed(bike->bodies[BODY_CHASSIS]) < 0.5f)
            r.stopped = 1;
    }
    r.distance = start_z - (float)dBodyGetPosition(bike->bodies[BODY_CHASSIS])[2];
    r.end_lean = body_lean_angle(bike->bodies[BODY_CHASSIS]);
    return r;
}

TEST_F(RidingTest, BrakesToAStopUpright)
{
    ground_make(7, 4.0f);
    BrakeRun runs[2];
    for (int antilock = 0; antilock < 2; antilock++) {
        g_tick = 0;
        controls = RidingControls();
        bike_at(START_X, START_Z);
        runs[antilock] = brake_from_50(this, bike, controls, script, antilock);
        SCOPED_TRACE(antilock);
        EXPECT_TRUE(runs[antilock].stopped);
        EXPECT_GT(runs[antilock].distance, 5.0f);
        EXPECT_LT(runs[antilock].distance, 150.0f);
        EXPECT_LT(fabsf(runs[antilock].end_lean), 0.3f);
        EXPECT_TRUE(bodies_finite());
    }
    EXPECT_NE(runs[0].distance, runs[1].distance);
}

TEST_F(RidingTest, TurnsTheWayItIsSteeredAndRecovers)
{
    ground_make(7, 4.0f);
    for (float steer : {0.5f, -0.5f}) {
        SCOPED_TRACE(steer);
        g_tick = 0;
        controls = RidingControls();
        bike_at(START_X, START_Z);
        bike_set_auto_shift(bike, 1);
        script = [&](Bike *b) { hold_speed(controls, body_speed(b->bodies[BODY_CHASSIS]), 30); };
        run_until(6, [&] { return speed() >= 30; });
        const dReal *v0 = chassis_vel();
        float heading0 = atan2f((float)v0[0], (float)-v0[2]);
        controls.steer = steer;
        run(1.5);
        const dReal *v1 = chassis_vel();
        float heading1 = atan2f((float)v1[0], (float)-v1[2]);
        // Right is +x for a bike riding toward -z; a right lean is negative.
        if (steer > 0) {
            EXPECT_GT(heading1 - heading0, 0.1f);
            EXPECT_LT(lean(), -0.05f);
        } else {
            EXPECT_LT(heading1 - heading0, -0.1f);
            EXPECT_GT(lean(), 0.05f);
        }
        // Let go, the levelling alone stands the bike up: steadily, not fast.
        controls.steer = 0;
        float let_go = fabsf(lean());
        run(3);
        EXPECT_LT(fabsf(lean()), let_go);
        EXPECT_TRUE(run_until(25, [&] { return fabsf(lean()) < 0.15f; })) << lean();
        EXPECT_GT(speed(), 10.0f);
        EXPECT_EQ(bike->crash_timer, 0);
        EXPECT_TRUE(bodies_finite());
    }
}

const float DEGREE = (float)M_PI / 180;

// The bike's own setup (the steer input a torque on the bars, the roll
// damping and the levelling holding it up), hands off after a roll kick:
// within 5 degrees of upright for 30 s, slow, middling and fast.
TEST_F(RidingTest, HandsOffAfterARollKickStaysUpright)
{
    struct Case {
        float speed, kick;
    };
    const Case cases[] = {{20, 0.2f}, {35, -0.2f}, {50, 0.2f}};
    ground_make(8, 8.0f);  // 4096 ft a side: room for 30 s at 50 ft/s straight on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        g_tick = 0;
        controls = RidingControls();
        bike_at(2048, 3900);
        bike_set_auto_shift(bike, 1);
        script = [&](Bike *b) { hold_speed(controls, body_speed(b->bodies[BODY_CHASSIS]), c.speed); };
        ASSERT_TRUE(run_until(10, [&] { return speed() >= c.speed; }));
        run(1);
        roll_kick(c.kick);
        float worst = 0;
        for (int i = 0; i < 30 * 128; i++) {
            race_tick_headless(apply_controls, this);
            worst = fmaxf(worst, fabsf(lean()));
        }
        printf("hands off at %.0f ft/s: worst lean %.2f degrees, %.2f at 30 s\n", c.speed, worst / DEGREE,
               lean() / DEGREE);
        EXPECT_LT(worst, 5 * DEGREE);
        EXPECT_GT(speed(), c.speed - 5);
        EXPECT_EQ(bike->crash_timer, 0);
        EXPECT_TRUE(bodies_finite());
    }
}

// A small steer held for 8 s at 35 ft/s leans the bike into a turn and keeps
// it there; let go, the lean shrinks and the bike rides on.
TEST_F(RidingTest, ASmallSteerHeldAndLetGoNeverLaysTheBikeDown)
{
    ground_make(7, 4.0f);
    bike_at(START_X, START_Z);
    bike_set_auto_shift(bike, 1);
    script = [&](Bike *b) { hold_speed(controls, body_speed(b->bodies[BODY_CHASSIS]), 35); };
    ASSERT_TRUE(run_until(8, [&] { return speed() >= 35; }));
    controls.steer = 0.03f;
    float worst = 0;
    auto watch = [&](double seconds) {
        for (int i = 0; i < (int)(seconds * 128); i++) {
            race_tick_headless(apply_controls, this);
            worst = fmaxf(worst, fabsf(lean()));
        }
    };
    watch(8);
    float held = lean();
    EXPECT_LT(held, -3 * DEGREE);  // into a right turn
    controls.steer = 0;
    watch(8);
    printf("steer 0.03 held 8 s at 35 ft/s: lean %.1f degrees at release, %.1f 8 s later\n", held / DEGREE,
           lean() / DEGREE);
    EXPECT_LT(worst, 30 * DEGREE);
    EXPECT_LT(fabsf(lean()), 0.6f * fabsf(held));
    EXPECT_GT(speed(), 30.0f);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_TRUE(bodies_finite());
}

// A bike laid over and let go stops on its side, lying on its frame, rider
// and wheels: every body stays above the ground, none sinks into it.
TEST_F(RidingTest, ATippedBikeLiesOnItsShapes)
{
    ground_make(7, 4.0f);
    for (float roll : {1.4f, -1.4f}) {
        SCOPED_TRACE(roll);
        g_tick = 0;
        make();
        bike_rotate(bike, 0, 0, 1, roll);  // about the bike's length: positive lays it on its left
        bike_translate(bike, START_X, terrain_height(g_terrain, START_X, START_Z), START_Z);
        ASSERT_TRUE(bike_place_on_ground(bike));
        g_bikes[0] = bike;
        run(3);
        EXPECT_GT(lean() * roll, 1.0f);  // on the side it was laid to, still down
        float lowest = 100;
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal *p = dBodyGetPosition(bike->bodies[i]);
            lowest = fminf(lowest, (float)p[1] - terrain_height(g_terrain, (float)p[0], (float)p[2]));
        }
        EXPECT_GT(lowest, 0.2f);
        EXPECT_LT(speed(), 0.5f);
        EXPECT_TRUE(bodies_finite());
    }
}

float height_slope_10(void *user, int, int j) { return *(const float *)user * (float)j; }

TEST_F(RidingTest, HoldsOnASlopeAndRollsWhenLetGo)
{
    // 10 degrees down toward -z (the bike's front).
    float rise = 4.0f * tanf(10.0f * (float)M_PI / 180);
    ground_make(7, 4.0f, height_slope_10, &rise);
    bike_at(256, 400);
    bike_set_auto_dab(bike, 1);
    run(4);
    const dReal *p = chassis_pos();
    float z_held = (float)p[2];
    run(4);
    EXPECT_LT(speed(), 0.5f);
    EXPECT_LT(fabsf((float)chassis_pos()[2] - z_held), 1.0f);
    EXPECT_LT(fabsf(lean()), 0.2f);
    // Without the automatic dab nothing holds the bike: it rolls downhill.
    bike_set_auto_dab(bike, 0);
    run(3);
    EXPECT_LT((float)chassis_pos()[2], z_held - 5.0f);
    EXPECT_GT(speed(), 3.0f);
    EXPECT_TRUE(bodies_finite());
}

TEST_F(RidingTest, StaysUpAcrossASlope)
{
    float rise = 4.0f * tanf(10.0f * (float)M_PI / 180);
    ground_make(7, 4.0f, height_slope_10, &rise);
    // Facing -x: the slope falls to the bike's left.
    bike_at(900, 400, (float)M_PI / 2);
    bike_set_auto_dab(bike, 1);
    run(8);
    EXPECT_LT(speed(), 0.5f);
    EXPECT_LT(fabsf(lean()), 0.4f);
    EXPECT_TRUE(bodies_finite());
}

// A kicker: rising 3 ft over 12 ft toward -z, then a sheer drop to flat ground.
float height_ramp(void *, int, int j)
{
    float z = (float)j * 4.0f;
    const float top = 700, foot = 712;
    if (z < top || z > foot)
        return 0;
    return 3.0f * (foot - z) / (foot - top);
}

TEST_F(RidingTest, JumpsARampAndLandsUpright)
{
    ground_make(7, 4.0f, height_ramp);
    bike_at(256, 1000);
    bike_set_auto_shift(bike, 1);
    script = [&](Bike *b) { hold_speed(controls, body_speed(b->bodies[BODY_CHASSIS]), 40); };
    ASSERT_TRUE(run_until(10, [&] { return chassis_pos()[2] < 715; }));
    int at_ramp = g_tick;
    float speed_at_ramp = speed();
    run(3);
    EXPECT_GT(speed_at_ramp, 30.0f);
    EXPECT_GT(bike->takeoff_tick, at_ramp);
    EXPECT_GT(bike->landing_tick, bike->takeoff_tick);
    EXPECT_LT(bike->landing_tick - bike->takeoff_tick, 256);
    EXPECT_LT(fabsf(lean()), 0.3f);
    dVector3 up;
    dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], 0, 1, 0, up);
    EXPECT_GT(up[1], 0.9);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_TRUE(bodies_finite());
}

// Every body's position, rotation and velocities, as raw numbers.
std::vector<dReal> bike_state(const Bike *b)
{
    std::vector<dReal> s;
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *parts[4] = {dBodyGetPosition(b->bodies[i]), dBodyGetQuaternion(b->bodies[i]),
                                 dBodyGetLinearVel(b->bodies[i]), dBodyGetAngularVel(b->bodies[i])};
        for (int k = 0; k < 4; k++)
            s.insert(s.end(), parts[k], parts[k] + (k == 1 ? 4 : 3));
    }
    s.push_back(b->engine_speed);
    s.push_back(b->drive_angle);
    return s;
}

TEST_F(RidingTest, TheSameRideTwiceIsBitIdentical)
{
    unsigned seed = 7;
    auto bumpy = [](void *user, int i, int j) { return height_random(user, i, j) * 0.02f; };
    ground_make(7, 4.0f, bumpy, &seed);
    std::vector<dReal> states[2];
    for (int k = 0; k < 2; k++) {
        g_tick = 0;
        controls = RidingControls();
        bike_at(START_X, START_Z);
        bike_set_auto_shift(bike, 1);
        bike_set_auto_dab(bike, 1);
        script = [&](Bike *) {
            controls.throttle = g_tick < 400 ? 1.0f : 0.3f;
            controls.steer = (g_tick / 128) % 2 ? 0.3f : -0.3f;
        };
        run(5);
        states[k] = bike_state(bike);
    }
    ASSERT_EQ(states[0].size(), states[1].size());
    EXPECT_EQ(0, memcmp(states[0].data(), states[1].data(), states[0].size() * sizeof(dReal)));
}

} // namespace
