#include "bike/physics/wheel_contact.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "bike/physics/collision_geometry.h"
#include "bike/physics/ground_cells.h"
#include "bike/physics/race_clock.h"
#include "tests/bike/physics/contact_fixture.h"

namespace {

const float RING = 1.0f;
const float TUBE = 0.3f;

// Friction points (speed, friction) and rolling points (speed, shallow, deep)
// of tile type t; a curve ends at the first speed 0.
void tile_curves_set(Terrain *t, int type, std::initializer_list<std::pair<float, float>> friction,
                     std::initializer_list<std::array<float, 3>> roll)
{
    for (int k = 0; k < 8; k++) {
        t->tile_friction_speed[type][k] = 0;
        t->tile_friction[type][k] = 0;
        t->tile_roll_speed[type][k] = 0;
        t->tile_roll[type][k][0] = t->tile_roll[type][k][1] = 0;
    }
    int k = 0;
    for (auto &p : friction) {
        t->tile_friction_speed[type][k] = p.first;
        t->tile_friction[type][k++] = p.second;
    }
    k = 0;
    for (auto &p : roll) {
        t->tile_roll_speed[type][k] = p[0];
        t->tile_roll[type][k][0] = p[1];
        t->tile_roll[type][k++][1] = p[2];
    }
}

TerrainPtr flat_terrain()
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    if (t)
        tile_curves_set(t.get(), 0, {{1, 1.0f}}, {{1, 10, 10}});
    return t;
}

TEST(WheelContactStiffness, GrowsWithTheCubeOfTheDepth)
{
    struct Case {
        float depth, k, c;
    };
    const Case cases[] = {
        {0.0f, 1000, 200}, {0.5f * TUBE, 4000, 487.5f}, {TUBE, 25000, 2500}, {3 * TUBE, 25000, 2500}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        float k, d;
        wheel_contact_stiffness(c.depth, TUBE, &k, &d);
        EXPECT_NEAR(k, c.k, 0.01f);
        EXPECT_NEAR(d, c.c, 0.001f);
    }
}

TEST(GroundCells, MiddleOutOrderAndCellTriangles)
{
    const int expect4[4] = {1, 2, 0, 3};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(ground_middle_out(0, 4, k), expect4[k]);
    const int expect5[5] = {12, 13, 11, 14, 10};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(ground_middle_out(10, 5, k), expect5[k]);

    // Each cell's triangles are wound upwards, split along the diagonal the
    // height function uses (checked at a point on either side of it).
    TerrainPtr t = terrain_make(terrain_params(7, 2.0f, height_bumpy));
    ASSERT_TRUE(t);
    for (int j = 3; j < 5; j++) {
        for (int i = 6; i < 8; i++) {
            float tris[2][9];
            ground_cell_triangles(t.get(), i, j, tris[0], tris[1]);
            for (auto &tri : tris) {
                float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
                float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
                EXPECT_GT(e1[2] * e2[0] - e1[0] * e2[2], 0.0f);
                // The centroid lies on the triangle's plane and on the terrain.
                float cx = (tri[0] + tri[3] + tri[6]) / 3, cy = (tri[1] + tri[4] + tri[7]) / 3,
                      cz = (tri[2] + tri[5] + tri[8]) / 3;
                EXPECT_NEAR(terrain_height(t.get(), cx, cz), cy, 1e-4f);
            }
        }
    }
}

TEST(GroundNormalRepair, DownwardNormalsBecomeHorizontalOrUp)
{
    struct Case {
        const char *name;
        float in[3], out[3];
    };
    const float h = 0.70710678f;
    const Case cases[] = {
        {"upward stays, normalised", {0, 2, 0}, {0, 1, 0}},
        {"overhang: horizontal", {1, -1, 1}, {h, 0, h}},
        {"nearly straight down: up", {0.01f, -1, 0}, {0, 1, 0}},
        {"short unnormalised edge normal", {0.003f, -0.004f, 0}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        ground_normal_repair(n);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(n[i], c.out[i], 1e-5f);
    }
}

class WheelContactTest : public ContactTest {};

TEST_F(WheelContactTest, WheelHighAboveTheGroundTouchesNothing)
{
    TerrainPtr t = flat_terrain();
    ASSERT_TRUE(t);
    WheelContact w = wheel_make(100, 5, 100, RING, TUBE);
    w.contact.depth = 0.7f;
    float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9}, depth = 0.7f;
    EXPECT_EQ(wheel_terrain_query(t.get(), &w, point, normal, &depth), 0);
    EXPECT_EQ(depth, 0.0f);  // a stale depth would throw roost
    EXPECT_EQ(point[0], 9.0f);
    depth = 0.7f;
    EXPECT_EQ(wheel_terrain_query_contact(t.get(), &w, point, normal, &depth), 0);
    EXPECT_EQ(depth, 0.7f);
    EXPECT_EQ(wheel_ground_contact(t.get(), &w, 1.0f), 0);
    EXPECT_EQ(w.contact.depth, 0.0f);
    EXPECT_TRUE(recorded_joints().empty());
    float f[3];
    force_of(w.body, f);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0f);
}

TEST_F(WheelContactTest, StandingWheelMakesOneSoftJoint)
{
    TerrainPtr t = flat_terrain();
    ASSERT_TRUE(t);
    // Lowest point of the centre circle 0.15 above the ground: half the tube in.
    WheelContact w = wheel_make(100.3f, RING + 0.15f, 100.6f, RING, TUBE);
    float point[3], normal[3], depth;
    ASSERT_EQ(wheel_terrain_query(t.get(), &w, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.15f, 1e-5f);
    ASSERT_EQ(wheel_ground_contact(t.get(), &w, 0.5f), 1);
    EXPECT_NEAR(w.contact.depth, 0.15f, 1e-5f);
    EXPECT_NEAR(w.contact.point[1], -0.15f, 1e-5f);
    EXPECT_NEAR(w.contact.normal[1], 1.0f, 1e-6f);

    ASSERT_EQ(recorded_joints().size(), 1u);
    const RecordedJoint &j = recorded_joints()[0];
    EXPECT_EQ(j.body1, w.body);
    EXPECT_EQ(j.body2, nullptr);
    EXPECT_EQ(j.feedback, &w.contact.feedback);
    EXPECT_EQ(j.contact.surface.mode, CONTACT_MODE_SOFT | dContactFDir1);
    EXPECT_EQ(CONTACT_MODE_SOFT, 0x3018);
    EXPECT_NEAR(j.contact.surface.mu, 0.5, 1e-6);  // friction 1 times the factor
    // k 4000, c 487.5 over a tick of 1/128 s.
    double hk = TICK_SECONDS * 4000.0;
    EXPECT_NEAR(j.contact.surface.soft_cfm, 1.0 / (hk + 487.5), 1e-9);
    EXPECT_NEAR(j.contact.surface.soft_erp, hk / (hk + 487.5), 1e-6);
    EXPECT_NEAR(j.contact.geom.depth, 0.15, 1e-5);
    // At rest the first friction direction runs across the axle: up x axle.
    EXPECT_NEAR(j.contact.fdir1[0], 0.0, 1e-6);
    EXPECT_NEAR(j.contact.fdir1[2], -1.0, 1e-6);
    float f[3];
    force_of(w.body, f);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0f);  // no rolling resistance at rest
}

TEST_F(WheelContactTest, FrictionFollowsTheCurveInSquaredSpeed)
{
    TerrainPtr t = flat_terrain();
    ASSERT_TRUE(t);
    tile_curves_set(t.get(), 0, {{2, 1.0f}, {4, 0.5f}}, {{1, 0, 0}});
    struct Case {
        float speed, mu;
    };
    const Case cases[] = {{0, 1.0f}, {1.5f, 1.0f}, {3, 1.0f - 0.5f * 5.0f / 12.0f}, {4, 0.5f}, {40, 0.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        recorded_joints().clear();
        WheelContact w = wheel_make(60, RING + 0.1f, 60, RING, TUBE);
        dBodySetLinearVel(w.body, c.speed, 0, 0);  // sliding, not rolling
        ASSERT_EQ(wheel_ground_contact(t.get(), &w, 1.0f), 1);
        ASSERT_EQ(recorded_joints().size(), 1u);
        EXPECT_NEAR(recorded_joints()[0].contact.surface.mu, c.mu, 1e-5);
        if (c.speed > 1) {
            // Sliding along x: the friction direction is across it, along z.
            EXPECT_NEAR(fabs(recorded_joints()[0].contact.fdir1[2]), 1.0, 1e-6);
        }
        dBodyDestroy(w.body);
    }
}

TEST_F(WheelContactTest, RollingResistanceFallsToNothingBelowOneFootPerSecond)
{
    TerrainPtr t = flat_terrain();
    ASSERT_TRUE(t);
    // Shallow 10, deep 30: at half the tube in, 10 + 20 * 0.5 = 20 lbf.
    tile_curves_set(t.get(), 0, {{1, 1.0f}}, {{1, 10, 30}});
    struct Case {
        float speed, force;
    };
    const Case cases[] = {{0.5f, 10}, {1.0f, 20}, {3.0f, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        WheelContact w = wheel_make(80, RING + 0.15f, 80, RING, TUBE);
        // Rolling without sliding along -z: the contact point is at rest.
        dBodySetLinearVel(w.body, 0, 0, -c.speed);
        dBodySetAngularVel(w.body, -c.speed / (RING + TUBE), 0, 0);
        ASSERT_EQ(wheel_ground_contact(t.get(), &w, 1.0f), 1);
        float f[3];
        force_of(w.body, f);
        EXPECT_NEAR(f[2], c.force, 1e-3f);
        EXPECT_NEAR(f[0], 0.0f, 1e-5f);
        EXPECT_NEAR(f[1], 0.0f, 1e-5f);
        dBodyDestroy(w.body);
    }
}

int tile_border_one(void *, int tx, int)
{
    return tx == 0 ? 1 : 0;
}

TEST_F(WheelContactTest, ContactOutsideTheFieldUsesTheBorderTile)
{
    TerrainBuildParams p = terrain_params(7, 1.0f);
    p.tile = tile_border_one;
    p.tile_count = 2;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    tile_curves_set(t.get(), 0, {{1, 1.0f}}, {{1, 0, 0}});
    tile_curves_set(t.get(), 1, {{1, 0.25f}}, {{1, 0, 0}});
    // Beyond the field the ground repeats the border heights.
    WheelContact w = wheel_make(-6, RING + 0.1f, 50, RING, TUBE);
    ASSERT_EQ(wheel_ground_contact(t.get(), &w, 1.0f), 1);
    EXPECT_NEAR(w.contact.depth, 0.2f, 1e-5f);
    ASSERT_EQ(recorded_joints().size(), 1u);
    EXPECT_NEAR(recorded_joints()[0].contact.surface.mu, 0.25, 1e-6);
}

TEST_F(WheelContactTest, FullQueryKeepsTheDeepestTriangle)
{
    // A bumpy field: the full query finds at least the quick one's depth,
    // and both report an upward normal of unit length.
    TerrainPtr t = terrain_make(terrain_params(7, 2.0f, height_bumpy));
    ASSERT_TRUE(t);
    for (int n = 0; n < 20; n++) {
        float x = 40 + n * 1.37f, z = 50 + n * 0.71f;
        float ground = terrain_height(t.get(), x, z);
        WheelContact w = wheel_make(x, ground + RING, z, RING, TUBE);
        float pq[3], nq[3], dq, pf[3], nf[3], df;
        int quick = wheel_terrain_query(t.get(), &w, pq, nq, &dq);
        ASSERT_EQ(wheel_terrain_query_contact(t.get(), &w, pf, nf, &df), 1);
        if (quick) {
            EXPECT_GE(df, dq);
        }
        EXPECT_GE(nf[1], 0.0f);
        EXPECT_NEAR(sqrtf(nf[0] * nf[0] + nf[1] * nf[1] + nf[2] * nf[2]), 1.0f, 1e-5f);
        dBodyDestroy(w.body);
    }
}

TEST_F(WheelContactTest, FullQueryMatchesTestingEveryTriangle)
{
    // The query passes over triangles out of the tyre's reach; over random
    // poses on a bumpy field (sunk, leant, turned) it must give what testing
    // every triangle of the range gives.
    TerrainPtr t = terrain_make(terrain_params(7, 1.5f, height_bumpy));
    ASSERT_TRUE(t);
    std::mt19937 rng(321);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int touching = 0;
    for (int n = 0; n < 300; n++) {
        float x = 60 + 20 * u(rng), z = 60 + 20 * u(rng);
        float y = terrain_height(t.get(), x, z) + RING + 0.8f * u(rng) - (n % 10 == 0 ? 2.5f : 0.0f);
        WheelContact w = wheel_make(x, y, z, RING, TUBE);
        dMatrix3 r;
        dRFromEulerAngles(r, 0.6f * u(rng), 3.0f * u(rng), 0.6f * u(rng));
        dBodySetRotation(w.body, r);
        float p[3], nrm[3], depth = 0;
        int hit = wheel_terrain_query_contact(t.get(), &w, p, nrm, &depth);

        const dReal *c = dBodyGetPosition(w.body);
        dVector3 tip;
        dBodyGetRelPointPos(w.body, 1, 0, 0, tip);
        float centre[3] = {(float)c[0], (float)c[1], (float)c[2]};
        float axis[3] = {(float)(tip[0] - c[0]), (float)(tip[1] - c[1]), (float)(tip[2] - c[2])};
        GroundCellRange range;
        ASSERT_TRUE(ground_cell_range(t.get(), centre[0], centre[2], RING + TUBE, &range));
        float best = 0, bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
        for (int j = range.z0; j < range.z1; j++) {
            for (int i = range.x0; i < range.x1; i++) {
                float tris[2][9];
                ground_cell_triangles(t.get(), i, j, tris[0], tris[1]);
                for (auto &tri : tris) {
                    float tp[3], tn[3];
                    float d = tyre_triangle_test(tp, tn, centre, axis, RING, TUBE, tri);
                    if (d > best) {
                        best = d;
                        memcpy(bp, tp, sizeof bp);
                        memcpy(bn, tn, sizeof bn);
                    }
                }
            }
        }
        SCOPED_TRACE(n);
        ASSERT_EQ(hit, best > 0 ? 1 : 0);
        if (hit) {
            touching++;
            ground_normal_repair(bn);
            EXPECT_EQ(depth, best);
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(p[k], bp[k]);
                EXPECT_EQ(nrm[k], bn[k]);
            }
        }
        dBodyDestroy(w.body);
    }
    EXPECT_GT(touching, 100);
}

TEST_F(WheelContactTest, NonFiniteNumbersNeverReachTheDynamics)
{
    TerrainPtr t = flat_terrain();
    ASSERT_TRUE(t);
    // A broken axle (from a bad model) finds no contact rather than a NaN one.
    WheelContact w = wheel_make(50, RING, 50, RING, TUBE);
    w.axle[1] = NAN;
    w.contact.depth = 0.4f;
    EXPECT_EQ(wheel_ground_contact(t.get(), &w, 1.0f), 0);
    EXPECT_EQ(w.contact.depth, 0.0f);
    EXPECT_TRUE(recorded_joints().empty());

    // A joint from non-finite numbers stops a debug build and is dropped
    // otherwise.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float pos[3] = {NAN, 0, 0}, up[3] = {0, 1, 0};
    EXPECT_DEBUG_DEATH(EXPECT_EQ(contact_joint_add(w.body, nullptr, pos, up, 0.1f, 1, 1000, 100, nullptr, nullptr), 0),
                       "non-finite");
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_TRUE(recorded_joints().empty());
}

// Under the real dynamics: a wheel that may slide but not turn, dropped on
// the ground, comes to rest where the contact spring carries its weight.
struct SettleResult {
    float depth;       // last contact depth
    float clearance;   // lowest (centre height - ground under it) over the run
    float wobble;      // spread of the centre height over the last second
};

SettleResult settle(const Terrain *t, float x, float z)
{
    float ground = terrain_height(t, x, z);
    WheelContact w = wheel_make(x, ground + RING + TUBE + 0.5f, z, RING, TUBE);
    // Inertia out of reach: the wheel neither rolls nor topples, so friction
    // alone has to hold it on a slope.
    dMass m;
    dMassSetParameters(&m, 1.0, 0, 0, 0, 1e12, 1e12, 1e12, 0, 0, 0);
    dBodySetMass(w.body, &m);
    SettleResult r = {0, 1e9f, 0};
    float lo = 1e9f, hi = -1e9f;
    for (int tick = 0; tick < 6 * 128; tick++) {
        wheel_ground_contact(t, &w, 1.0f);
        dWorldStep(g_world, TICK_SECONDS);
        dJointGroupEmpty(g_contact_group);
        const dReal *p = dBodyGetPosition(w.body);
        float clearance = (float)p[1] - terrain_height(t, (float)p[0], (float)p[2]);
        r.clearance = fminf(r.clearance, clearance);
        if (tick >= 5 * 128) {
            lo = fminf(lo, (float)p[1]);
            hi = fmaxf(hi, (float)p[1]);
        }
    }
    r.depth = w.contact.depth;
    r.wobble = hi - lo;
    dBodyDestroy(w.body);
    return r;
}

// Depth at which k(depth) * depth carries the given load.
float spring_depth(float load)
{
    float lo = 0, hi = TUBE;
    for (int i = 0; i < 60; i++) {
        float mid = 0.5f * (lo + hi), k, c;
        wheel_contact_stiffness(mid, TUBE, &k, &c);
        (k * mid < load ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
}

float height_ridge(void *, int i, int)
{
    return 20.0f - 0.3f * fabsf((float)i - 64.0f);
}

TEST_F(OdeTest, DroppedWheelSettlesOnFlatGroundSlopeAndRidge)
{
    const float weight = 32.0f;  // one slug
    struct Case {
        const char *name;
        TerrainHeightFunction height;
        float ab[2];
        float x, z;
        float load;  // the normal force the contact must carry
    };
    const float slope = 0.25f;
    const Case cases[] = {
        {"flat", nullptr, {0, 0}, 50, 50, weight},
        {"slope", height_plane, {slope, 0}, 50, 50, weight / sqrtf(1 + slope * slope)},
        {"ridge", height_ridge, {0, 0}, 64, 50, weight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerrainPtr t = terrain_make(terrain_params(7, 1.0f, c.height, (void *)c.ab));
        ASSERT_TRUE(t);
        tile_curves_set(t.get(), 0, {{1, 1.0f}}, {{1, 0, 0}});
        SettleResult r = settle(t.get(), c.x, c.z);
        EXPECT_GT(r.depth, 0.0f);
        EXPECT_LT(r.depth, TUBE);
        if (c.height != height_ridge) {
            EXPECT_NEAR(r.depth, spring_depth(c.load), 0.1f * spring_depth(c.load));
        }
        EXPECT_GT(r.clearance, RING);  // the rim never reaches the ground
        EXPECT_LT(r.wobble, 2e-3f);
    }
}

}  // namespace
