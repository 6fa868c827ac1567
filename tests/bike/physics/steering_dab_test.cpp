// The steering torque's pieces (slip, servo, lock, the bars in the air, the
// contact hold-back, the overload guard), the automatic dab and its stop hold,
// and the physics step's own small state.
#include "bike/physics/physics.h"
#include "tests/bike/physics/bike_fixture.h"
#include "bike/physics/race_clock.h"

namespace {

class SteeringTest : public BikeTest {
protected:
    int32_t saved_tick = 0, saved_start = 0;
    void SetUp() override
    {
        BikeTest::SetUp();
        make();
        saved_tick = g_tick;
        saved_start = g_start_tick;
    }
    void TearDown() override
    {
        g_tick = saved_tick;
        g_start_tick = saved_start;
        BikeTest::TearDown();
    }
    void all_velocities(dReal x, dReal y, dReal z)
    {
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetLinearVel(bike->bodies[i], x, y, z);
    }
    // The steering torque about the steering axis that the front wheel got.
    float front_steer_torque()
    {
        float a[3];
        steering_axis(bike, a);
        const dReal *t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
        return (float)(t[0] * a[0] + t[1] * a[1] + t[2] * a[2]);
    }
};

TEST_F(SteeringTest, FrontSlipAngleSignsAndSlowCutoff)
{
    EXPECT_EQ(front_slip_angle(bike), 0.0f);
    all_velocities(0, 0, -0.5);  // below 1 ft/s
    EXPECT_EQ(front_slip_angle(bike), 0.0f);
    all_velocities(0, 0, -20);  // straight ahead
    EXPECT_NEAR(front_slip_angle(bike), 0.0f, 1e-6f);
    all_velocities(2, 0, -20);  // forward, drifting to its right
    EXPECT_LT(front_slip_angle(bike), -0.05f);
    all_velocities(-2, 0, -20);
    EXPECT_GT(front_slip_angle(bike), 0.05f);
}

TEST_F(SteeringTest, ServoDeadBandsAndLimits)
{
    // Bars centred and still.
    EXPECT_EQ(steering_servo(bike, 0.03f), 0.0f);
    EXPECT_EQ(steering_servo(bike, -0.03f), 0.0f);
    EXPECT_FLOAT_EQ(steering_servo(bike, 0.05f), 0.5f * (8 * (0.05f - 1.0f / 32) - 0.00041666668f));
    EXPECT_FLOAT_EQ(steering_servo(bike, 1.0f), 0.6666667f);
    EXPECT_FLOAT_EQ(steering_servo(bike, -1.0f), -0.6666667f);
}

TEST_F(SteeringTest, LockNarrowsWithSpeedAndGrip)
{
    bike->full_lock_speed = 1;
    bike->restricted_lock_speed = 100;
    bike->restricted_lock = 0.2f;
    float w = (0.1f - 0.01f) / (1 - 0.01f);
    EXPECT_NEAR(steering_lock_angle(bike, 10, 1), (0.7853982f - 0.2f) * w + 0.2f, 1e-5f);
    EXPECT_NEAR(steering_lock_angle(bike, 0.5f, 1), 0.7853982f, 1e-6f);  // below full-lock speed
    EXPECT_NEAR(steering_lock_angle(bike, 200, 1), 0.2f, 1e-6f);
    // Less grip: the restricted lock widens, up to a quarter turn.
    EXPECT_NEAR(steering_lock_angle(bike, 200, 0.5f), 0.4f, 1e-6f);
    EXPECT_NEAR(steering_lock_angle(bike, 200, 0), 0.7853982f, 1e-6f);
}

TEST_F(SteeringTest, BarsInTheAirGetDirectSteerAndCentring)
{
    // Front wheel off the ground: the damping is replaced by centring, the
    // direct term stays with the steering controller on.
    bike->steer = 0.5f;
    bike->direct_steering = 1;
    bike->options |= BIKE_OPT_STEER_CONTROLLER;
    steering_controller(bike);
    EXPECT_NEAR(front_steer_torque(), 1.5f * bike->steering_strength * 0.5f, 1e-3f);
    EXPECT_EQ(bike->landing_damping, bike->land_damping_factor);
    dBodySetTorque(bike->bodies[BODY_FRONT_WHEEL], 0, 0, 0);
    bike->options &= (uint8_t)~BIKE_OPT_STEER_CONTROLLER;
    steering_controller(bike);
    EXPECT_NEAR(front_steer_torque(), 0.0f, 1e-6f);
    // Crashed: nothing at all and no overload.
    bike->options |= BIKE_OPT_STEER_CONTROLLER;
    bike->crash_timer = 100;
    bike->steer_overload = 0.7f;
    steering_controller(bike);
    EXPECT_NEAR(front_steer_torque(), 0.0f, 1e-6f);
    EXPECT_EQ(bike->steer_overload, 0.0f);
}

TEST_F(SteeringTest, OverloadStaysFiniteWithNoRestrictedLock)
{
    // Fast enough that only the restricted lock applies, and that is 0.
    bike->restricted_lock = 0;
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -100, 0, 0);
    all_velocities(0, 0, -100);
    bike->front_contact.contact.depth = 0.05f;
    steering_controller(bike);
    EXPECT_TRUE(std::isfinite(bike->steer_overload));
    EXPECT_EQ(bike->steer_overload, 0.0f);
    // Drifting into a left lean with no lock band: full overload.
    all_velocities(-30, 0, -100);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, 0.3);  // tilt to the left
    dBodySetRotation(bike->bodies[BODY_CHASSIS], r);
    ASSERT_GT(body_lean_angle(bike->bodies[BODY_CHASSIS]), 0.0f);
    steering_controller(bike);
    EXPECT_TRUE(std::isfinite(bike->steer_overload));
}

TEST_F(SteeringTest, ContactTimerHoldsTheDampingBack)
{
    // On the ground and rolling, rolling over at 1 rad/s: the roll damping acts.
    bike->direct_steering = 1;
    bike->steer = 0;
    bike->front_contact.contact.depth = 0.05f;
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -20, 0, 0);
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], 0, 0, 1);
    steering_controller(bike);
    float free_torque = front_steer_torque();
    EXPECT_GT(fabsf(free_torque), 1.0f);
    dBodySetTorque(bike->bodies[BODY_FRONT_WHEEL], 0, 0, 0);
    bike->contact_timer = 192;
    bike->landing_damping = 1;
    steering_controller(bike);
    EXPECT_NEAR(front_steer_torque(), 0.0f, 1e-4f);
}

TEST_F(SteeringTest, SteeringDampingOpposesWobbleNotSpin)
{
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -30, 0, 0);  // pure spin
    steering_damping_apply(bike);
    const dReal *t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(t[0], 0, 1e-9);
    EXPECT_NEAR(t[1], 0, 1e-9);
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -30, 2, 0);  // and wobbling about y
    steering_damping_apply(bike);
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL])[1], -2 * bike->steering_damping, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_CHASSIS])[1], 2 * bike->steering_damping, 1e-6);
    // The whole bike yawing and rolling through a turn turns the bars against
    // nothing: no damping, or it would steer the front out of the turn.
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetTorque(bike->bodies[i], 0, 0, 0);
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], 0, 2, 0.5);
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -30, 2, 0.5);
    steering_damping_apply(bike);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL])[k], 0, 1e-9) << k;
        EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_CHASSIS])[k], 0, 1e-9) << k;
    }
}

TEST_F(SteeringTest, AutoDabDecisions)
{
    struct Case {
        int option;
        float v2, lean, throttle, clutch;
        int expected;
    };
    const float deg = (float)M_PI / 180;
    const Case cases[] = {
        {0, 0, 0, 0, 1, 0},             // option off
        {1, 0, 0, 0, 1, 1},             // standing, throttle shut
        {1, 31 * 31, 0, 0, 1, 0},       // above the dab speed (30)
        {1, 400, 10 * deg, 0, 1, 0},    // 20 ft/s needs 15 degrees of lean
        {1, 400, 20 * deg, 0, 1, 1},
        {1, 16, 0, 1, 1, 1},            // driving below 5 ft/s
        {1, 100, 0, 1, 1, 0},           // driving at 10 ft/s, upright
        {1, 100, 15 * deg, 1, 1, 1},    // leaning past pi/16
        {1, 100, 0, 1, 0, 1},           // clutch pulled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v2 << " " << c.lean);
        bike_reset_pose(bike);
        bike_set_auto_dab(bike, c.option);
        if (c.lean != 0)
            bike_rotate(bike, 0, 0, 1, c.lean);
        bike->throttle = c.throttle;
        bike->clutch = c.clutch;
        EXPECT_EQ(auto_dab_check(bike, c.v2), c.expected);
    }
}

TEST_F(SteeringTest, StopHoldOnlyWithTheThrottleShut)
{
    bike_set_auto_dab(bike, 1);
    bike->front_contact.contact.depth = bike->rear_contact.contact.depth = 0.05f;
    auto_dab_apply(bike, 0);
    EXPECT_EQ(bike->dab, 1.0f);
    EXPECT_EQ(bike->front_brake_input, 1.0f);
    EXPECT_EQ(bike->rear_brake_input, 1.0f);
    // Throttle and clutch engaged: the foot goes down, the brakes stay free.
    bike->dab = bike->front_brake_input = bike->rear_brake_input = 0;
    bike->throttle = 0.5f;
    bike->clutch = 1;
    auto_dab_apply(bike, 4);
    EXPECT_GT(bike->dab, 0.9f);
    EXPECT_EQ(bike->front_brake_input, 0.0f);
    // Crashed: no foot.
    bike->dab = 0;
    bike->crash_timer = 10;
    auto_dab_apply(bike, 0);
    EXPECT_EQ(bike->dab, 0.0f);
}

TEST_F(SteeringTest, PhysicsStepSmallState)
{
    g_start_tick = 0;
    // Asleep at exactly the threshold: only the feet would move.
    bike->awake_level = 0.25f;
    bike->contact_timer = 10;
    g_tick = 1000;
    bike_physics_step(bike);
    EXPECT_EQ(bike->contact_timer, 10.0f);
    EXPECT_EQ(bike->fallen, 0);
    bike->awake_level = 1;

    struct Case {
        float before, after;
    };
    for (const Case &c : {Case{0.5f, 0}, Case{-0.5f, 0}, Case{256, 255}, Case{1.5f, 0.5f}, Case{-3, -2}}) {
        bike->contact_timer = c.before;
        bike_physics_step(bike);
        EXPECT_EQ(bike->contact_timer, c.after);
    }
    bike->contact_timer = 256;
    for (int i = 0; i < 255; i++)
        bike_physics_step(bike);
    EXPECT_EQ(bike->contact_timer, 1.0f);
    bike_physics_step(bike);
    EXPECT_EQ(bike->contact_timer, 0.0f);

    // Fallen: not within the first 2 s after the start, then at once while slow.
    bike->fallen = 0;
    g_tick = 256;
    bike_physics_step(bike);
    EXPECT_EQ(bike->fallen, 0);
    g_tick = 257;
    bike_physics_step(bike);
    EXPECT_EQ(bike->fallen, 1);

    // Airborne and falling: take-off stamped once; a wheel down: the landing.
    bike->takeoff_tick = bike->landing_tick = 0;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->bodies[i], 0, -3, 0);
    g_tick = 300;
    bike_physics_step(bike);
    g_tick = 301;
    bike_physics_step(bike);
    EXPECT_EQ(bike->takeoff_tick, 300);
    bike->rear_contact.contact.depth = 0.05f;
    g_tick = 302;
    bike_physics_step(bike);
    EXPECT_EQ(bike->landing_tick, 302);
    // The rider's velocity lands in slot g_tick & 3.
    EXPECT_FLOAT_EQ(bike->rider_velocity_history[302 & 3][1], (float)dBodyGetLinearVel(bike->bodies[BODY_RIDER])[1]);
}

} // namespace

namespace {

TEST_F(SteeringTest, BackUpWalksTheBikeRearwardInPulses)
{
    g_start_tick = 0;
    g_tick = 64 + 1024;  // the middle of a pulse, long after the start
    bike->steer = 0;
    back_up_assist(bike);
    EXPECT_EQ(bike->dab, 1.0f);
    EXPECT_GT(dBodyGetForce(bike->bodies[BODY_CHASSIS])[2], 100.0);  // toward the rear (+z)
    // On the grid before the start the bike moves only every fourth second.
    dBodySetForce(bike->bodies[BODY_CHASSIS], 0, 0, 0);
    g_start_tick = 2000;
    g_tick = 128 + 64;
    back_up_assist(bike);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_CHASSIS])[2], 0.0);
    // Crashed: no foot.
    bike->crash_timer = 5;
    back_up_assist(bike);
    EXPECT_EQ(bike->dab, 0.0f);
}

TEST_F(SteeringTest, FootDownPushesALeaningBikeBackUp)
{
    bike->dab = 1;
    bike->dab_level = 0;
    bike->front_contact.contact.depth = bike->rear_contact.contact.depth = 0.05f;
    bike_rotate(bike, 0, 0, 1, 0.3f);  // leaning left
    ASSERT_GT(body_lean_angle(bike->bodies[BODY_CHASSIS]), 0.25f);
    dab_assist(bike);
    EXPECT_FLOAT_EQ(bike->dab_level, 0.0625f);
    // 400 lbf sideways 4 ft up the chassis and an eighth of it lifting.
    const dReal *f = dBodyGetForce(bike->bodies[BODY_CHASSIS]);
    dVector3 side;
    dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], 1, 0, 0, side);
    EXPECT_NEAR(f[0], 400 * side[0], 1e-3);
    EXPECT_NEAR(f[1], 50 + 400 * side[1], 1e-3);
    // The push rolls it to the right: torque about the chassis z axis is negative.
    dVector3 tz;
    const dReal *t = dBodyGetTorque(bike->bodies[BODY_CHASSIS]);
    dBodyVectorFromWorld(bike->bodies[BODY_CHASSIS], t[0], t[1], t[2], tz);
    EXPECT_LT(tz[2], 0.0);

    // Without the dab, or crashed, nothing but the foot level.
    dBodySetForce(bike->bodies[BODY_CHASSIS], 0, 0, 0);
    bike->dab = 0;
    dab_assist(bike);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_CHASSIS])[0], 0.0);
    bike->crash_timer = 3;
    dab_assist(bike);
    EXPECT_FLOAT_EQ(bike->dab_level, 0.125f);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_CHASSIS])[0], 0.0);
}

TEST_F(SteeringTest, ArcadeSteeringLeansWithAMotorAndDampsTheTail)
{
    bike_set_arcade(bike, 1);
    bike->steer = 1;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->bodies[i], 1, 0, -20);
    int before = dBodyGetNumJoints(bike->bodies[BODY_CHASSIS]);
    arcade_steering(bike);
    EXPECT_EQ(dBodyGetNumJoints(bike->bodies[BODY_CHASSIS]), before + 1);  // the lean motor
    // The tail damper pulls against the sideways drift.
    EXPECT_LT(dBodyGetForce(bike->bodies[BODY_CHASSIS])[0], 0.0);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(dBodyGetNumJoints(bike->bodies[BODY_CHASSIS]), before);
}

} // namespace
