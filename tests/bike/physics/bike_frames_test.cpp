#include "bike/physics/bike.h"
#include "tests/bike/physics/ode_fixture.h"

#include <cmath>

namespace {

// A body yawed about y, pitched nose up about its x axis, then rolled about its
// own forward axis (positive roll tilts it to the left).
dBodyID body_posed(double yaw, double roll, double pitch)
{
    dBodyID body = dBodyCreate(g_world);
    dMatrix3 ry, rz, rx, t, r;
    dRFromAxisAndAngle(ry, 0, 1, 0, yaw);
    dRFromAxisAndAngle(rz, 0, 0, -1, -roll);
    dRFromAxisAndAngle(rx, 1, 0, 0, pitch);
    dMultiply0_333(t, ry, rx);
    dMultiply0_333(r, t, rz);
    dBodySetRotation(body, r);
    dBodySetPosition(body, 3, 4, 5);
    return body;
}

} // namespace

TEST_F(OdeTest, LeanAngleIsTheRollAboutTheBodysHeading)
{
    struct Case {
        const char *what;
        double yaw, roll, pitch, lean;
    } cases[] = {
        {"upright", 0, 0, 0, 0},
        {"rolled 30 degrees to its right", 0, -M_PI / 6, 0, -M_PI / 6},
        {"rolled 30 degrees to its left", 0, M_PI / 6, 0, M_PI / 6},
        {"lying on its left side", 0, M_PI / 2, 0, M_PI / 2},
        {"lying on its right side", 0, -M_PI / 2, 0, -M_PI / 2},
        {"heading east, rolled left", -M_PI / 2, 0.4, 0, 0.4},
        {"heading south-west, rolled right", 2.3, -0.7, 0, -0.7},
        {"upside down", 0, M_PI, 0, 0},
        {"nose up, rolled left", 0, 0.5, 0.3, 0.5},
        // Pointing straight up or down the body has no heading: no lean.
        {"pointing straight up", 0, 0, M_PI / 2, 0},
        {"pointing straight down", 0.7, 0, -M_PI / 2, 0},
    };
    for (const Case &c : cases) {
        dBodyID body = body_posed(c.yaw, c.roll, c.pitch);
        float lean = body_lean_angle(body);
        EXPECT_FALSE(std::isnan(lean)) << c.what;
        EXPECT_NEAR(lean, c.lean, 1e-5) << c.what;
        dBodyDestroy(body);
    }
}

TEST_F(OdeTest, VelocityMatchForceRampsWithTheErrorAndStaysHorizontal)
{
    struct Case {
        double vx, vy, vz;  // body velocity; the target is (1, 0, -2)
        double fx, fz;      // force with gain 100
    } cases[] = {
        {1.2, 0, -2, 0, 0},        // 0.2 ft/s: nothing
        {1, 0, -2.24, 0, 0},       // 0.24 ft/s: still nothing
        {1.5, 0, -2, -20, 0},      // 0.5 ft/s: a fifth of the gain
        {1, 0, -0.5, 0, -100},     // 1.5 ft/s: the full gain
        {1, 0, 8, 0, -100},        // 10 ft/s: still the full gain
        {-2, 0, 2, 60, -80},       // the direction of the error, full gain
        {1, 3, -2, 0, 0},          // a purely vertical error gets no force
    };
    const float target[3] = {1, 0, -2};
    for (const Case &c : cases) {
        dBodyID body = dBodyCreate(g_world);
        dBodySetLinearVel(body, c.vx, c.vy, c.vz);
        body_velocity_match_force(body, target, 100);
        const dReal *f = dBodyGetForce(body);
        EXPECT_NEAR(f[0], c.fx, 1e-3) << c.vx << " " << c.vz;
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], c.fz, 1e-3) << c.vx << " " << c.vz;
        dBodyDestroy(body);
    }
    // The vertical error still counts in the size: 0.3 across and 0.4 up is 0.5.
    dBodyID body = dBodyCreate(g_world);
    dBodySetLinearVel(body, 1.3, 0.4, -2);
    body_velocity_match_force(body, target, 100);
    EXPECT_NEAR(dBodyGetForce(body)[0], -100 * 0.2 * 0.3 / 0.5, 1e-3);
    dBodyDestroy(body);
}

TEST(BikeConstants, StopAndWalkSpeeds)
{
    EXPECT_EQ(BIKE_STOP_SPEED, 5.0f);
    EXPECT_EQ(BIKE_WALK_SPEED, 15.0f);
}
