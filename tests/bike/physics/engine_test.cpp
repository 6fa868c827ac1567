// Engine torque from its tables, the clutch and its automatic opening, drive
// torque on wheel and chassis, shifting limits and the brakes.
#include "bike/physics/physics.h"
#include "tests/bike/physics/bike_fixture.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/race_clock.h"

namespace {

const double RPM_TO_RAD = 1.0 / 9.549296585513721;

class EngineTest : public BikeTest {
protected:
    void SetUp() override
    {
        BikeTest::SetUp();
        make();
        saved_tick = g_tick;
    }
    void TearDown() override
    {
        g_tick = saved_tick;
        BikeTest::TearDown();
    }
    int32_t saved_tick = 0;

    void at_rpm(float rpm) { bike->engine_speed = (float)(rpm * RPM_TO_RAD); }
    float rear_wheel_torque_x() { return (float)dBodyGetTorque(bike->bodies[BODY_REAR_WHEEL])[0]; }
    float chassis_torque_x() { return (float)dBodyGetTorque(bike->bodies[BODY_CHASSIS])[0]; }
};

TEST_F(EngineTest, TorqueFollowsTheTablesByThrottle)
{
    const float *closed = bike->info.closed_throttle_torque, *open = bike->info.open_throttle_torque;
    struct Case {
        float rpm, throttle, expected;
    };
    const Case cases[] = {
        {7000, 0, closed[14]},
        {7000, 1, open[14]},
        {7000, 0.5f, 0.5f * (closed[14] + open[14])},
        {7250, 1, 0.5f * (open[14] + open[15])},  // between two table points
        {0, 1, open[0]},
        {26000, 1, open[49]},  // beyond the table: its last point
        {26000, 0, closed[49]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rpm);
        at_rpm(c.rpm);
        bike->throttle = c.throttle;
        EXPECT_NEAR(engine_torque(bike), c.expected, 1e-3f);
    }
    at_rpm(9000);
    EXPECT_NEAR(engine_rpm(bike), 9000.0f, 0.01f);
}

TEST_F(EngineTest, WheelieCutStopsDriveWhileTheNoseRises)
{
    bike->options |= 0x02;
    at_rpm(7000);
    bike->throttle = 1;
    bike->front_contact.contact.depth = 0;
    bike->rear_contact.contact.depth = 0.05f;
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], 0, 0, 0);
    EXPECT_EQ(engine_torque(bike), 0.0f);
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], 0.5, 0, 0);  // nose rising
    EXPECT_EQ(engine_torque(bike), 0.0f);
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], -0.1, 0, 0);  // nose dropping
    EXPECT_NEAR(engine_torque(bike), bike->info.open_throttle_torque[14], 1e-3f);
    // Engine braking goes through the cut unchanged.
    dBodySetAngularVel(bike->bodies[BODY_CHASSIS], 0, 0, 0);
    bike->throttle = 0;
    at_rpm(20000);
    EXPECT_LT(engine_torque(bike), 0.0f);
    EXPECT_NEAR(engine_torque(bike), bike->info.closed_throttle_torque[40], 1e-3f);
    // Both wheels down: no cut.
    bike->throttle = 1;
    at_rpm(7000);
    bike->front_contact.contact.depth = 0.05f;
    EXPECT_NEAR(engine_torque(bike), bike->info.open_throttle_torque[14], 1e-3f);
}

TEST_F(EngineTest, AutomaticClutchScalesTheDriveTorque)
{
    bike->auto_clutch_rpms = 0;
    bike->clutch = 1;
    bike->throttle = 0;
    float damping = bike->info.clutch_factor;
    struct Case {
        float rpm, scale;
    };
    for (const Case &c : {Case{1000, 0.25f}, Case{2000, 1.0f}, Case{3000, 1.0f}}) {
        SCOPED_TRACE(c.rpm);
        dBodySetTorque(bike->bodies[BODY_REAR_WHEEL], 0, 0, 0);
        dBodySetTorque(bike->bodies[BODY_CHASSIS], 0, 0, 0);
        at_rpm(c.rpm);
        bike->drive_angle = 0;
        float tau = fminf((float)(bike->engine_speed * damping), 500.0f);
        drivetrain_apply(bike);
        EXPECT_NEAR(rear_wheel_torque_x(), -c.scale * tau, 1e-3f * tau);
        EXPECT_NEAR(chassis_torque_x(), c.scale * tau, 1e-3f * tau);
    }
}

TEST_F(EngineTest, PulledClutchLeavesTheEngineFree)
{
    bike->clutch = 0;
    bike->throttle = 1;
    at_rpm(7000);
    bike->drive_angle = 0.3f;
    float te = engine_torque(bike);
    float before = bike->engine_speed;
    drivetrain_apply(bike);
    EXPECT_EQ(rear_wheel_torque_x(), 0.0f);
    EXPECT_NEAR(bike->engine_speed - before, 0.0078125f * te / bike->engine_inertia, 1e-3f);
    // Pinned to the wheel, then moved on by the engine's turn in this tick.
    float r = drive_reduction(bike);
    EXPECT_NEAR(bike->drive_angle, 0.0078125f * bike->engine_speed / r, 1e-4f);
}

TEST_F(EngineTest, AbsentGearGivesNoDrive)
{
    bike->gear = 5;  // this model has five gears
    ASSERT_LE(bike->info.gear_ratios[5], 0.0f);
    EXPECT_EQ(drive_reduction(bike), 0.0f);
    bike->clutch = 1;
    at_rpm(8000);
    drivetrain_apply(bike);
    EXPECT_EQ(rear_wheel_torque_x(), 0.0f);
    EXPECT_TRUE(std::isfinite(bike->engine_speed));
    EXPECT_TRUE(std::isfinite(bike->drive_angle));
}

TEST_F(EngineTest, BrakesAreAxleMotorsWithAntilockAndNoStoppies)
{
    auto fmax = [&](int joint) { return dJointGetHingeParam(bike->joints[joint], dParamFMax); };
    bike->front_brake_input = 1;
    bike->rear_brake_input = 0.5f;
    bike->options = BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REAR_ANTILOCK;
    bike->front_contact.contact.depth = bike->rear_contact.contact.depth = 0.05f;
    brakes_apply(bike);
    EXPECT_FLOAT_EQ(fmax(JOINT_FRONT_AXLE), bike->brake_torque);
    EXPECT_FLOAT_EQ(fmax(JOINT_REAR_AXLE), 0.5f * bike->rear_brake_torque);
    EXPECT_EQ(dJointGetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamVel), 0.0);
    // Sliding at more than 2 ft/s: that wheel's brake lets go.
    bike->front_contact.contact.point_velocity[2] = 2.5f;
    brakes_apply(bike);
    EXPECT_EQ(fmax(JOINT_FRONT_AXLE), 0.0);
    EXPECT_FLOAT_EQ(fmax(JOINT_REAR_AXLE), 0.5f * bike->rear_brake_torque);
    bike->front_contact.contact.point_velocity[2] = 0;
    bike->rear_contact.contact.point_velocity[0] = 3;
    brakes_apply(bike);
    EXPECT_EQ(fmax(JOINT_REAR_AXLE), 0.0);
    // Without antilock a sliding wheel keeps its brake.
    bike->options = 0;
    brakes_apply(bike);
    EXPECT_FLOAT_EQ(fmax(JOINT_REAR_AXLE), 0.5f * bike->rear_brake_torque);
    // No stoppies: the front brake is off while only the front wheel is down.
    bike->options = 0x04;
    bike->rear_contact.contact.depth = 0;
    brakes_apply(bike);
    EXPECT_EQ(fmax(JOINT_FRONT_AXLE), 0.0);
    bike->options = 0;
    brakes_apply(bike);
    EXPECT_FLOAT_EQ(fmax(JOINT_FRONT_AXLE), bike->brake_torque);
}

// Shifting needs a loaded rear suspension: the bike stands on the ground first.
TEST_F(RidingTest, AutomaticShiftingStaysWithinThePresentGears)
{
    ground_make(7, 4.0f);
    bike_at(256, 400);
    run(1);
    ASSERT_LT(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]), -0.01);
    bike_set_auto_shift(bike, 1);
    g_tick = 32 * 100;
    bike->gear = 0;
    auto_shift_update(bike);  // wheel still: wants a lower gear
    EXPECT_EQ(bike->gear, 0);
    // The wheel spinning fast in the air wants a higher gear than the top one.
    bike->rear_contact.contact.depth = 0;
    dBodySetAngularVel(bike->bodies[BODY_REAR_WHEEL], -400, 0, 0);
    bike->gear = 4;
    auto_shift_update(bike);
    EXPECT_EQ(bike->gear, 4);
    bike->gear = 2;
    g_tick += 1;  // only every 32 ticks
    auto_shift_update(bike);
    EXPECT_EQ(bike->gear, 2);
    g_tick += 31;
    auto_shift_update(bike);
    EXPECT_EQ(bike->gear, 3);
    // Off: nothing changes.
    bike_set_auto_shift(bike, 0);
    auto_shift_update(bike);
    EXPECT_EQ(bike->gear, 3);
}

} // namespace
