// The crashed rider's foot points: the ground clamp, the leg-length and
// hip-plane constraints, and the dab level falling back.
#include "bike/rider/crash.h"
#include "tests/bike/physics/riding_fixture.h"

namespace {

class FootPointTest : public RidingTest {
protected:
    dBodyID body = nullptr;
    void SetUp() override
    {
        RidingTest::SetUp();
        ground_make(7, 4.0f);
        body = dBodyCreate(g_world);
    }
    void TearDown() override
    {
        dBodyDestroy(body);
        RidingTest::TearDown();
    }
};

TEST_F(FootPointTest, DistanceConstraintPullsBackAlongTheSameDirection)
{
    dBodySetLinearVel(body, 0, 2, 0);
    const float a[3] = {0, 0, 0};
    float p[3] = {0, 0, 3}, v[3] = {1, 0, 5};
    foot_distance_constraint(body, a, 3.029f, p, v);
    EXPECT_FLOAT_EQ(p[2], 3);
    EXPECT_FLOAT_EQ(v[2], 5);
    float q[3] = {0, 2.1f, 2.8f};  // 3.5 ft away
    foot_distance_constraint(body, a, 3.029f, q, v);
    EXPECT_NEAR(sqrtf(q[1] * q[1] + q[2] * q[2]), 3.029f, 1e-5f);
    EXPECT_NEAR(q[1] / q[2], 0.75f, 1e-5f);
    // The radial speed is the body's (2 ft/s up, along u = (0, 0.6, 0.8): 1.2);
    // the sideways part stays.
    EXPECT_NEAR(v[0], 1, 1e-5f);
    EXPECT_NEAR(0.6f * v[1] + 0.8f * v[2], 1.2f, 1e-5f);
}

TEST_F(FootPointTest, PlaneConstraintKeepsTheFootBelowTheHips)
{
    const float q[3] = {0, 2, 0}, n[3] = {0, -1, 0};
    float p[3] = {1, 3, 0}, v[3] = {0, 4, 1};
    foot_plane_constraint(body, q, n, p, v);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(v[1], 0);
    EXPECT_FLOAT_EQ(v[2], 1);
    float below[3] = {0, 1, 0};
    foot_plane_constraint(body, q, n, below, v);
    EXPECT_FLOAT_EQ(below[1], 1);
}

TEST_F(FootPointTest, CrashedFeetFallStopOnTheGroundAndStayOnTheLegs)
{
    bike_at(256, 256);
    bike->crash_timer = 600;
    dBodyID rider = bike->bodies[BODY_RIDER];
    dBodySetLinearVel(rider, 0, 0, 0);
    dBodySetAngularVel(rider, 0, 0, 0);
    const dReal *rp = dBodyGetPosition(rider);
    float g = terrain_height(g_terrain, (float)rp[0], (float)rp[2]);
    // Left foot under the ground beneath the hip, right foot level with the hips.
    const float *hip = bike->info.hip_points[1];
    dVector3 hr;
    dBodyGetRelPointPos(rider, hip[0], hip[1], hip[2], hr);
    FootPoint *left = &bike->foot_points[0], *right = &bike->foot_points[1];
    dVector3 hl;
    dBodyGetRelPointPos(rider, bike->info.hip_points[0][0], bike->info.hip_points[0][1],
                        bike->info.hip_points[0][2], hl);
    float left_start[3] = {(float)hl[0], g - 0.5f, (float)hl[2]};
    memcpy(left->position, left_start, sizeof left_start);
    float v[3] = {3, -2, 1};
    memcpy(left->velocity, v, sizeof v);
    float right_start[3] = {(float)hr[0] + 0.5f, (float)hr[1], (float)hr[2]};
    memcpy(right->position, right_start, sizeof right_start);
    memset(right->velocity, 0, sizeof right->velocity);
    foot_points_update(bike);
    float leg = bike->info.leg_lengths[0] + bike->info.leg_lengths[1];
    // Clamped 0.25 ft above the ground and stopped (the leg reaches that far).
    float gl = terrain_height(g_terrain, left->position[0], left->position[2]);
    float dl = 0;
    for (int i = 0; i < 3; i++)
        dl += (left->position[i] - (float)hl[i]) * (left->position[i] - (float)hl[i]);
    if (sqrtf(dl) < leg - 1e-3f) {
        EXPECT_NEAR(left->position[1], gl + 0.25f, 1e-4f);
        EXPECT_FLOAT_EQ(left->velocity[0], 0);
    } else {
        EXPECT_NEAR(sqrtf(dl), leg, 1e-3f);
    }
    // The right foot was level with the hips: now on the plane 1 ft below the
    // left hip along the rider's down axis (the rider is upright here).
    EXPECT_NEAR(right->position[1], (float)hl[1] - 1, 1e-3f);
    // Many ticks later both still sit within a leg of their hips and above ground.
    for (int t = 0; t < 200; t++)
        foot_points_update(bike);
    for (int f = 0; f < 2; f++) {
        const float *p = bike->foot_points[f].position;
        EXPECT_GE(p[1], terrain_height(g_terrain, p[0], p[2]) + 0.25f - 1e-4f);
        dVector3 h;
        const float *hp = bike->info.hip_points[f];
        dBodyGetRelPointPos(rider, hp[0], hp[1], hp[2], h);
        float d2 = 0;
        for (int i = 0; i < 3; i++)
            d2 += (p[i] - (float)h[i]) * (p[i] - (float)h[i]);
        EXPECT_LE(sqrtf(d2), leg + 1e-3f);
    }
}

TEST_F(FootPointTest, DabLevelFallsFourPerSecond)
{
    bike_at(256, 256);
    bike->dab_level = 0.02f;
    foot_points_update(bike);
    EXPECT_EQ(bike->dab_level, 0);
    bike->dab_level = 1;
    for (int t = 0; t < 31; t++)
        foot_points_update(bike);
    EXPECT_GT(bike->dab_level, 0);
    foot_points_update(bike);
    EXPECT_EQ(bike->dab_level, 0);
}

} // namespace
