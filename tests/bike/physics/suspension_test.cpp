// The damper law, the fork's air spring and top-out, the rear linkage, the
// rider's hold contacts and the cancelling of the joints' leftover forces.
#include "bike/physics/physics.h"
#include "tests/bike/physics/bike_fixture.h"
#include "tests/bike/physics/contact_fixture.h"
#include "bike/physics/race_clock.h"

namespace {

TEST(SuspensionDamper, ClampsBetweenAnEighthAndEightTimesTheLinearForce)
{
    struct Case {
        float v, c, a, r, b, expected;
    };
    const Case cases[] = {
        {-1, 60, 0, 0, 0, 60},       // compression, linear
        {-1, 60, -60, 0, 0, 7.5f},   // constant pulls it below D / 8
        {-1, 60, 1000, 0, 0, 480},   // and above 8 D
        {-1, 60, 20, 0, 0, 80},      // within the band
        {1, 0, 0, 60, 0, -60},       // rebound
        {1, 0, 0, 60, 30, -90},
        {1, 0, 0, 60, 1000, -480},
        {1, 0, 0, 60, -1000, -7.5f},
        {0, 60, 500, 60, 500, 0},    // at rest nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_FLOAT_EQ(suspension_damper_force(c.v, c.c, c.a, c.r, c.b), c.expected);
    }
}

TEST(SuspensionAirSpring, ZeroAtFullExtensionAndSteepNearTheEnd)
{
    const float travel = 1.0f, oil = 0.25f;
    EXPECT_EQ(fork_air_spring_force(0, travel, oil), 0.0f);
    float half = fork_air_spring_force(0.5f, travel, oil);
    float full = fork_air_spring_force(travel, travel, oil);
    EXPECT_NEAR(full, 82.4616928100586f * (powf(5.0f, 1.4f) - 1), 0.01f);
    EXPECT_GT(full, 4 * half);
    // Beyond the travel it stays at the end value; a column of no length has no spring.
    EXPECT_EQ(fork_air_spring_force(2 * travel, travel, oil), full);
    EXPECT_EQ(fork_air_spring_force(-1, travel, oil), 0.0f);
    EXPECT_EQ(fork_air_spring_force(travel, travel, 0), 0.0f);
}

TEST(SuspensionLinkage, FirstModelTravelsFourTenthsOfAFoot)
{
    const BikeInfo *info = g_bike_info_list[0];
    float travel, slope;
    shock_leverage(info, 0, &travel, &slope);
    EXPECT_EQ(travel, 0.0f);
    EXPECT_NEAR(slope, info->linkage_slope_start, 1e-5f);
    shock_leverage(info, info->linkage_split, &travel, &slope);
    EXPECT_NEAR(travel, info->shock_travel_split, 1e-5f);
    EXPECT_NEAR(slope, info->linkage_slope_split, 1e-5f);
    shock_leverage(info, 1, &travel, &slope);
    EXPECT_NEAR(travel, 0.413386f, 1e-5f);
    EXPECT_NEAR(slope, info->linkage_slope_end, 1e-5f);
    // Leverage rises toward full compression.
    float s_low, s_high, t;
    shock_leverage(info, 0.1f, &t, &s_low);
    shock_leverage(info, 0.95f, &t, &s_high);
    EXPECT_GT(s_high, s_low);
}

class SuspensionTest : public BikeTest {
protected:
    ContactJointMaker saved_maker = nullptr;
    int32_t saved_tick = 0;
    void SetUp() override
    {
        BikeTest::SetUp();
        make();
        recorded_joints().clear();
        saved_maker = g_contact_joint_maker;
        g_contact_joint_maker = record_joint;
        saved_tick = g_tick;
    }
    void TearDown() override
    {
        g_contact_joint_maker = saved_maker;
        recorded_joints().clear();
        g_tick = saved_tick;
        BikeTest::TearDown();
    }
};

TEST_F(SuspensionTest, ForkMotorFadesOutAtFullExtension)
{
    dJointID slider = bike->joints[JOINT_FORK_SLIDER];
    fork_suspension_apply(bike);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamFMax), 0.0);
    // Compress by 1/64 of the travel: half the force of the springs.
    float travel = bike->info.fork_travel;
    float axis[3];
    steering_axis(bike, axis);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FORK_LOWER]);
    float d = travel / 64;
    dBodySetPosition(bike->bodies[BODY_FORK_LOWER], p[0] + axis[0] * d, p[1] + axis[1] * d, p[2] + axis[2] * d);
    float pos = (float)dJointGetSliderPosition(slider);
    ASSERT_NEAR(pos, -d, 1e-5f);
    fork_suspension_apply(bike);
    float expected = ((bike->fork_preload - pos) * bike->fork_spring_rate +
                      fork_air_spring_force(-pos, travel, bike->fork_oil_level)) * 0.5f;
    EXPECT_NEAR(dJointGetSliderParam(slider, dParamFMax), expected, 1e-3 * expected);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamVel), 100.0);
}

TEST_F(SuspensionTest, ShockMotorFadesOutAtFullExtension)
{
    shock_suspension_apply(bike);
    EXPECT_EQ(dJointGetHingeParam(bike->joints[JOINT_SWINGARM], dParamFMax), 0.0);
}

TEST_F(SuspensionTest, RiderHeldSoftlyNearTheSeatAndStiffOutsideIt)
{
    double mq = bike->info.rider_mass * 0.21333333333333335;
    const double h = 0.0078125;
    bike->dab = 0;
    bike->lean = 0;
    rider_springs_apply(bike);
    ASSERT_EQ(recorded_joints().size(), 2u);
    const dContact &fore_aft = recorded_joints()[0].contact;
    EXPECT_EQ(recorded_joints()[0].body1, bike->bodies[BODY_RIDER]);
    EXPECT_EQ(recorded_joints()[0].body2, bike->bodies[BODY_CHASSIS]);
    EXPECT_EQ(fore_aft.surface.mode, dContactSoftERP | dContactSoftCFM);
    EXPECT_EQ(fore_aft.surface.mu, 0.0);
    double k = 600 * bike->rider_zspring * mq;  // on the anchor: no offset
    EXPECT_FLOAT_EQ((float)fore_aft.surface.soft_cfm, (float)(1 / (h * k)));
    EXPECT_FLOAT_EQ((float)fore_aft.surface.soft_erp, 1.0f);
    // Standing: 0.125 ft above the anchor, pushed up along the chassis y.
    const dContact &vertical = recorded_joints()[1].contact;
    EXPECT_NEAR(vertical.geom.depth, 0.125, 1e-5);
    EXPECT_NEAR(vertical.geom.normal[1], 1.0, 1e-9);

    // A rider a foot behind the anchor is held by the stiff setting.
    recorded_joints().clear();
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    dBodySetPosition(bike->bodies[BODY_RIDER], p[0], p[1], p[2] + 1);
    rider_springs_apply(bike);
    ASSERT_EQ(recorded_joints().size(), 2u);
    const dContact &stiff = recorded_joints()[0].contact;
    double ks = 2500 * mq, cs = 2500 * mq;
    EXPECT_FLOAT_EQ((float)stiff.surface.soft_cfm, (float)(1 / (h * ks + cs)));
    EXPECT_NEAR(stiff.geom.normal[2], -1.0, 1e-9);  // back toward the seat
    EXPECT_NEAR(stiff.geom.depth, 1.0, 1e-5);
    EXPECT_EQ(dJointGetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionERP), 0.0);
}

TEST_F(SuspensionTest, JointForcesCancelOnlyWhenRidingAndWhole)
{
    for (int j = 0; j < BIKE_JOINTS; j++)
        memset(&bike->joint_feedback[j], 0, sizeof(dJointFeedback));
    bike->joint_feedback[JOINT_FRONT_AXLE].f1[0] = 3;
    bike->joint_feedback[JOINT_REAR_AXLE].f2[1] = 2;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    g_tick = 1;  // the first two ticks do nothing
    joint_forces_cancel(bike);
    EXPECT_EQ(dBodyGetForce(chassis)[0], 0.0);
    g_tick = 10;
    bike->crash_timer = 1;
    joint_forces_cancel(bike);
    EXPECT_EQ(dBodyGetForce(chassis)[0], 0.0);
    bike->crash_timer = 0;
    joint_forces_cancel(bike);
    EXPECT_FLOAT_EQ((float)dBodyGetForce(chassis)[0], -3.0f);
    EXPECT_FLOAT_EQ((float)dBodyGetForce(chassis)[1], -2.0f);
    // The front axle force acts at the fork lower, away from the chassis: a torque.
    EXPECT_NE(dBodyGetTorque(chassis)[1], 0.0);
    // A detached rider joint stops it before anything is applied.
    dBodySetForce(chassis, 0, 0, 0);
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
    joint_forces_cancel(bike);
    EXPECT_EQ(dBodyGetForce(chassis)[0], 0.0);
}

} // namespace
