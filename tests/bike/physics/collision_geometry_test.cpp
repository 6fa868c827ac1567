#include "bike/physics/collision_geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// A large flat triangle at height 0, wound upwards, holding the origin well
// inside it.
const float FLOOR[9] = {-10, 0, -10, -10, 0, 30, 30, 0, -10};
const float AXLE_X[3] = {1, 0, 0};
const float R = 1.0f;
const float TUBE = 0.3f;

void expect_vec(const float *got, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

float length3(const float *v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(CircleClosestPoint, PointOffTheAxisGoesToTheRim)
{
    const float centre[3] = {1, 2, 3};
    const float axis[3] = {0, 0, 2};
    const float point[3] = {4, 6, 10};
    float out[3];
    circle_closest_point(out, centre, axis, 5, point);
    expect_vec(out, 1 + 3, 2 + 4, 3);
}

TEST(CircleClosestPoint, PointOnTheAxisTakesTheFirstTrialAcrossIt)
{
    // Trial 0 (zero) and trial 1 ((2, 0, 0), along the axis) fail; trial 2 wins.
    const float centre[3] = {0, 0, 0};
    const float point[3] = {5, 0, 0};
    float out[3];
    circle_closest_point(out, centre, AXLE_X, 2, point);
    expect_vec(out, 0, 2, 0);
}

TEST(CircleClosestPoint, DegenerateInputStaysFinite)
{
    const float centre[3] = {1, 1, 1};
    const float zero[3] = {0, 0, 0};
    float out[3];
    circle_closest_point(out, centre, zero, 2, centre);  // no axis, point at the centre
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
    circle_closest_point(out, centre, AXLE_X, 1e-9f, centre);  // radius too small for the trials
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
    EXPECT_NEAR(out[0], 1, 1e-6);
}

TEST(PlaneHelpers, DistanceAndIntersection)
{
    const float plane_point[3] = {0, 2, 0};
    const float normal[3] = {0, 5, 0};
    const float below[3] = {3, -1, 7};
    EXPECT_FLOAT_EQ(point_plane_distance(plane_point, normal, below), 3.0f);

    float out[3];
    const float origin[3] = {1, 5, 1};
    const float down[3] = {1, -1, 0};
    EXPECT_EQ(line_plane_intersect(out, origin, down, plane_point, normal), 1);
    expect_vec(out, 4, 2, 1);
    const float along[3] = {1, 0, 0};
    EXPECT_EQ(line_plane_intersect(out, origin, along, plane_point, normal), 0);
    expect_vec(out, 1, 5, 1);
}

// The tyre cases over the flat floor, upright (axle along x), centre above the
// origin: the case is chosen by the height of the centre circle.
struct FloorCase {
    const char *name;
    float centre_y;
    float depth;
    float point_y;
};

TEST(TyreTriangle, UprightTyreOverAFlatTriangle)
{
    const FloorCase cases[] = {
        {"lowest point 0.1 above: the tube reaches down", R + 0.1f, TUBE - 0.1f, 0.1f - TUBE},
        {"lowest point 0.5 above: clear of the ground", R + 0.5f, TUBE - 0.5f, 0.5f - TUBE},
        {"lowest point 0.2 under: circle crosses", R - 0.2f, 0.2f + TUBE, -0.2f - TUBE},
        {"circle just touching the plane", R, TUBE, -TUBE},
        {"whole circle under: pushed up by twice the ring", -R - 0.5f, 2 * R, -2 * R - 0.5f},
    };
    for (const FloorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const float centre[3] = {0, c.centre_y, 0};
        float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9};
        float depth = tyre_triangle_test(point, normal, centre, AXLE_X, R, TUBE, FLOOR);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        expect_vec(normal, 0, 1, 0);
        expect_vec(point, 0, c.point_y, 0);
        float qpoint[3], qnormal[3];
        EXPECT_FLOAT_EQ(tyre_triangle_test_quick(qpoint, qnormal, centre, AXLE_X, R, TUBE, FLOOR), depth);
    }
}

TEST(TyreTriangle, LeaningTyreSunkIntoTheFloor)
{
    // Leant 30 degrees: the lowest point of the centre circle is R cos 30 under
    // the centre and that is how far it reaches.
    const float lean = 0.5235988f;
    const float axis[3] = {cosf(lean), sinf(lean), 0};
    const float centre[3] = {0, 0.8f, 0};
    float point[3], normal[3];
    float depth = tyre_triangle_test(point, normal, centre, axis, R, TUBE, FLOOR);
    EXPECT_NEAR(depth, R * cosf(lean) - 0.8f + TUBE, 1e-5f);
    expect_vec(normal, 0, 1, 0);
    EXPECT_NEAR(point[1], 0.8f - R * cosf(lean) - TUBE, 1e-5f);
}

TEST(TyreTriangle, WheelLyingFlatGivesNoContact)
{
    const float up[3] = {0, 1, 0};
    const float centre[3] = {0, 0.1f, 0};
    float point[3] = {7, 7, 7}, normal[3] = {7, 7, 7};
    float depth = tyre_triangle_test(point, normal, centre, up, R, TUBE, FLOOR);
    EXPECT_TRUE(std::isfinite(depth));
    EXPECT_LE(depth, 0.0f);
    EXPECT_LE(tyre_triangle_test_quick(point, normal, centre, up, R, TUBE, FLOOR), 0.0f);
    expect_vec(point, 7, 7, 7);
}

// A flat triangle with one edge along the z axis, lying at x <= 0.
const float SIDE_TRIANGLE[9] = {0, 0, -10, -20, 0, 0, 0, 0, 10};

TEST(TyreTriangle, EdgeOnlyTouchFromTheSide)
{
    // Wheel plane z = 0, rim 0.1 past the triangle's edge at x = 0.
    const float axis[3] = {0, 0, 1};
    const float centre[3] = {R + 0.1f, 0, 0};
    float point[3] = {5, 5, 5}, normal[3] = {5, 5, 5};
    EXPECT_EQ(tyre_triangle_test_quick(point, normal, centre, axis, R, TUBE, SIDE_TRIANGLE), 0.0f);
    expect_vec(point, 5, 5, 5);
    expect_vec(normal, 5, 5, 5);

    float depth = tyre_triangle_test(point, normal, centre, axis, R, TUBE, SIDE_TRIANGLE);
    EXPECT_NEAR(depth, TUBE - 0.1f, 1e-4f);
    // The edge runs along the axle, where the search settles only to within
    // a thousandth of a foot along it; the distance is far closer than that.
    expect_vec(point, 0, 0, 0, 2e-3f);
    EXPECT_NEAR(normal[0], 0.1f, 1e-4f);  // unnormalised: its length is the distance
    EXPECT_NEAR(length3(normal), TUBE - depth, 1e-6f);
}

TEST(TyreTriangle, EdgeTouchingTheCentreCircleGetsAUnitNormal)
{
    // The first edge runs through the hub within the wheel plane (z = 0), so
    // the search starts right on the rim: the distance is within the touch
    // limit and the normal is across the edge and the rim's direction there.
    const float tri[9] = {-2, R, 0, 2, R, 0, 0, R, -3};
    const float n[3] = {0, 12, 0};
    const float axis[3] = {0, 0, 1};
    const float centre[3] = {0, R, 0};
    float point[3], normal[3];
    float dist = tyre_edge_distance(point, normal, centre, axis, R, TUBE, tri, n);
    EXPECT_LE(dist, TYRE_EDGE_TOUCH);
    expect_vec(normal, 0, 0, 1);
    expect_vec(point, -R, R, -TUBE);
}

TEST(TyreTriangle, VertexNearTheDiscWins)
{
    // A spike whose tip lies 0.2 beside the wheel plane, its projection inside
    // the disc; the other vertices are far away on the same side.
    struct Case {
        const char *name;
        float side;  // +1: the tip on the side the axle points to
    };
    const Case cases[] = {{"tip on the axle side", 1}, {"tip on the far side", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float s = c.side;
        const float tri[9] = {0.2f * s, 0.3f, 0, 5 * s, -1, s, 5 * s, -1, -s};
        const float centre[3] = {0, 0, 0};
        float point[3], normal[3];
        float depth = tyre_triangle_test(point, normal, centre, AXLE_X, R, TUBE, tri);
        EXPECT_NEAR(depth, TUBE - 0.2f, 1e-5f);
        expect_vec(point, tri[0], tri[1], tri[2]);
        expect_vec(normal, -s, 0, 0);
    }
}

TEST(TyreTriangle, EdgePiercingTheDisc)
{
    // A steep triangle whose edge crosses the wheel plane inside the disc while
    // the lowest-to-highest diameter meets its plane outside it.
    // Wheel plane z = 0; the triangle's plane y = -0.5 cuts the circle, its
    // first edge crosses the wheel plane at (0.5, -0.5, 0), inside the disc.
    const float tri[9] = {0.5f, -0.5f, -1, 0.5f, -0.5f, 1, 3, -0.5f, 0};
    const float centre[3] = {0, 0, 0};
    const float axis[3] = {0, 0, 1};
    float point[3], normal[3];
    float depth = tyre_triangle_test(point, normal, centre, axis, R, TUBE, tri);
    EXPECT_NEAR(depth, TUBE - TYRE_EDGE_TOUCH, 1e-7f);
    const float h = 0.70710678f;
    expect_vec(normal, -h, h, 0);  // across the edge and the rim's direction there
    float rim = 1.0f / sqrtf(2.0f);
    expect_vec(point, rim + TUBE * h, -rim - TUBE * h, 0);
}

TEST(SphereTriangle, Cases)
{
    const float small[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    // Obtuse at vertex 2: beyond vertex 0 no edge's parameter is in [0, 1].
    const float obtuse[9] = {-2, 0, 0, 1, 0, 1, 0, 0, 0};
    struct Case {
        const char *name;
        const float *tri;
        float centre[3];
        float radius;
        float depth;
        float normal[3];
    };
    const float beyond = sqrtf(0.3f * 0.3f * 2 + 0.1f * 0.1f);
    const Case cases[] = {
        {"above the inside", FLOOR, {1, 0.3f, 2}, 0.5f, 0.2f, {0, 1, 0}},
        {"beyond a vertex, no edge parameter in range", obtuse, {-2.3f, 0.1f, -0.3f}, 0.5f, 0.5f - beyond,
         {-0.3f / beyond, 0.1f / beyond, -0.3f / beyond}},
        {"beside an edge", small, {0.5f, 0, -0.2f}, 0.5f, 0.3f, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float point[3], normal[3];
        float depth = sphere_triangle_test(point, normal, c.centre, c.radius, c.tri);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        expect_vec(normal, c.normal[0], c.normal[1], c.normal[2]);
        expect_vec(point, c.centre[0] - c.radius * c.normal[0], c.centre[1] - c.radius * c.normal[1],
                   c.centre[2] - c.radius * c.normal[2]);
    }
}

TEST(SphereTriangle, DeepUnderThePlane)
{
    const float small[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    float point[3] = {4, 4, 4}, normal[3] = {4, 4, 4};
    // Inside the vertical prism: the depth, and nothing written.
    const float inside[3] = {0.2f, -2, 0.2f};
    EXPECT_NEAR(sphere_triangle_test(point, normal, inside, 0.5f, small), 2.5f, 1e-5f);
    expect_vec(point, 4, 4, 4);
    expect_vec(normal, 4, 4, 4);
    // A sloped triangle: the centre's projection along the normal falls inside
    // the triangle while the centre itself is outside the vertical prism.
    const float slope[9] = {0, 0, 0, 0, 1, 1, 1, 0, 0};
    const float under[3] = {0.3f, -2, 2.2f};
    EXPECT_EQ(sphere_triangle_test(point, normal, under, 0.5f, slope), 0.0f);
}

TEST(SphereTriangle, NearVertexOfAnAcuteTriangleUsesTheNearestFeature)
{
    // Beyond vertex 0 but within reach of it, while the opposite edge's
    // parameter is in range: the vertex is what the sphere touches.
    const float small[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    const float centre[3] = {-0.2f, 0.1f, -0.2f};
    float point[3], normal[3];
    float depth = sphere_triangle_test(point, normal, centre, 0.5f, small);
    EXPECT_NEAR(depth, 0.5f - 0.3f, 1e-5f);
}

// Reference: distance from a point to the solid wheel's disc (radius R around
// C, perpendicular to A), in double. The tyre is that disc swept by the tube:
// a point is inside the tyre when this is below the tube radius.
double disc_distance(const double p[3], const double c[3], const double a_unit[3], double ring)
{
    double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    double along = d[0] * a_unit[0] + d[1] * a_unit[1] + d[2] * a_unit[2];
    double v[3] = {d[0] - along * a_unit[0], d[1] - along * a_unit[1], d[2] - along * a_unit[2]};
    double vl = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double radial = vl > ring ? vl - ring : 0.0;
    return sqrt(radial * radial + along * along);
}

// Smallest disc distance over a dense barycentric grid of the triangle.
double sampled_triangle_disc_distance(const float tri[9], const double c[3], const double a_unit[3], double ring,
                                      int steps)
{
    double best = 1e30;
    for (int i = 0; i <= steps; i++) {
        for (int j = 0; i + j <= steps; j++) {
            double u = (double)i / steps, v = (double)j / steps, w = 1.0 - u - v;
            double p[3];
            for (int k = 0; k < 3; k++)
                p[k] = w * tri[k] + u * tri[3 + k] + v * tri[6 + k];
            double d = disc_distance(p, c, a_unit, ring);
            if (d < best)
                best = d;
        }
    }
    return best;
}

TEST(TyreTriangle, AgreesWithSampledDistanceOverRandomPoses)
{
    std::mt19937 rng(2112);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int STEPS = 240;
    int compared = 0, sized = 0;
    for (int iter = 0; iter < 400; iter++) {
        float tri[9];
        for (int k = 0; k < 9; k++)
            tri[k] = unit(rng) * 2.0f;
        float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
        float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        float nl = length3(n);
        if (nl < 0.5f)
            continue;  // slivers are left to the table cases
        float axis[3] = {unit(rng), unit(rng), unit(rng)};
        float al = length3(axis);
        if (al < 0.2f)
            continue;
        float ring = 0.6f + 0.5f * (unit(rng) + 1.0f);
        float tube = 0.1f + 0.15f * (unit(rng) + 1.0f);
        float centre[3] = {unit(rng) * 2.5f, unit(rng) * 2.5f, unit(rng) * 2.5f};

        double cd[3] = {centre[0], centre[1], centre[2]};
        double ad[3] = {axis[0] / al, axis[1] / al, axis[2] / al};
        double nd[3] = {n[0] / nl, n[1] / nl, n[2] / nl};
        // A circle wholly under the plane is pushed up by design (a wheel
        // under the ground); the sampled distance says nothing about that.
        double an = ad[0] * nd[0] + ad[1] * nd[1] + ad[2] * nd[2];
        double above = (cd[0] - tri[0]) * nd[0] + (cd[1] - tri[1]) * nd[1] + (cd[2] - tri[2]) * nd[2];
        double reach_up = ring * sqrt(fmax(0.0, 1.0 - an * an));
        if (above + reach_up <= 0.0 || fabs(an) > 0.995)
            continue;

        double sampled = sampled_triangle_disc_distance(tri, cd, ad, ring, STEPS);
        double margin = 0.03;  // sampling and float error
        if (fabs(sampled - tube) < margin)
            continue;
        float point[3], normal[3];
        float depth = tyre_triangle_test(point, normal, centre, axis, ring, tube, tri);
        ASSERT_TRUE(std::isfinite(depth));
        compared++;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " sampled " << sampled << " depth " << depth);
        EXPECT_EQ(depth > 0.0f, sampled < tube);
        // Apart from the tyre cutting into the triangle, the depth is the tube
        // radius less the distance.
        if (sampled > 0.05) {
            sized++;
            EXPECT_NEAR(depth, tube - sampled, margin);
        }
        float quick = tyre_triangle_test_quick(point, normal, centre, axis, ring, tube, tri);
        EXPECT_TRUE(quick == 0.0f || quick == depth);
    }
    EXPECT_GT(compared, 150);
    EXPECT_GT(sized, 50);
}

// The test that passes over edges which cannot reach a depth already found:
// wherever the full test gives at least that depth the result is the same bit
// for bit, elsewhere it stays below it. Random tyres round random triangles,
// far out on a field of the full track's size, where rounding is coarsest.
TEST(TyreTriangle, BeatGivesTheFullResultWheneverItCouldWin)
{
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int same = 0, below = 0;
    for (int iter = 0; iter < 4000; iter++) {
        const float base[3] = {1500.0f + 40 * unit(rng), 120.0f + 10 * unit(rng), 1800.0f + 40 * unit(rng)};
        float tri[9];
        for (int k = 0; k < 9; k++)
            tri[k] = base[k % 3] + 2.5f * unit(rng);
        float axis[3] = {unit(rng), 0.3f * unit(rng), unit(rng)};
        float ring = 0.8f + 0.3f * unit(rng), tube = 0.2f + 0.05f * unit(rng);
        float centre[3] = {base[0] + 2 * unit(rng), base[1] + ring * (1 + unit(rng)), base[2] + 2 * unit(rng)};
        float point[3] = {}, normal[3] = {};
        float full = tyre_triangle_test(point, normal, centre, axis, ring, tube, tri);
        float beats[5] = {0.0f, full > 0 ? full : 0.0f, full - 1e-3f, full + 1e-3f, tube * (1 + unit(rng))};
        for (float beat : beats) {
            if (!(beat >= 0.0f))
                continue;
            float p[3] = {}, n[3] = {};
            float got = tyre_triangle_test_beat(p, n, centre, axis, ring, tube, tri, beat);
            SCOPED_TRACE(::testing::Message() << "iteration " << iter << " full " << full << " beat " << beat);
            if (full >= beat) {
                same++;
                EXPECT_EQ(memcmp(&got, &full, sizeof got), 0) << got;
                EXPECT_EQ(memcmp(p, point, sizeof p), 0);
                EXPECT_EQ(memcmp(n, normal, sizeof n), 0);
            } else {
                below++;
                EXPECT_LT(got, beat);
            }
        }
    }
    EXPECT_GT(same, 1000);
    EXPECT_GT(below, 1000);
}

TEST(SphereTriangle, AgreesWithSampledDistanceOverRandomPoses)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int compared = 0;
    for (int iter = 0; iter < 400; iter++) {
        float tri[9];
        for (int k = 0; k < 9; k++)
            tri[k] = unit(rng) * 2.0f;
        float centre[3] = {unit(rng) * 2.5f, unit(rng) * 2.5f, unit(rng) * 2.5f};
        float radius = 0.2f + (unit(rng) + 1.0f);
        float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
        float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        float nl = length3(n);
        if (nl < 0.5f)
            continue;
        double above = ((centre[0] - tri[0]) * n[0] + (centre[1] - tri[1]) * n[1] + (centre[2] - tri[2]) * n[2]) / nl;
        if (above < 0.0)
            continue;  // under the plane the test pushes out through the face by design
        double best = 1e30;
        const int steps = 240;
        for (int i = 0; i <= steps; i++) {
            for (int j = 0; i + j <= steps; j++) {
                double u = (double)i / steps, v = (double)j / steps, w = 1.0 - u - v, d2 = 0;
                for (int k = 0; k < 3; k++) {
                    double p = w * tri[k] + u * tri[3 + k] + v * tri[6 + k];
                    d2 += (p - centre[k]) * (p - centre[k]);
                }
                best = fmin(best, d2);
            }
        }
        double sampled = sqrt(best);
        if (fabs(sampled - radius) < 0.03)
            continue;
        float point[3], normal[3];
        float depth = sphere_triangle_test(point, normal, centre, radius, tri);
        compared++;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter);
        EXPECT_NEAR(depth, radius - sampled, 0.03);
    }
    EXPECT_GT(compared, 150);
}

TEST(CollisionGeometry, NonFiniteInputGivesNoContact)
{
    const float nan = NAN;
    const float centre[3] = {0, nan, 0};
    float point[3] = {1, 1, 1}, normal[3] = {1, 1, 1};
    EXPECT_EQ(tyre_triangle_test(point, normal, centre, AXLE_X, R, TUBE, FLOOR), 0.0f);
    EXPECT_EQ(sphere_triangle_test(point, normal, centre, 0.5f, FLOOR), 0.0f);
    const float huge[3] = {3e38f, 3e38f, -3e38f};
    EXPECT_EQ(tyre_triangle_test(point, normal, huge, AXLE_X, R, TUBE, FLOOR), 0.0f);
    expect_vec(point, 1, 1, 1);
    expect_vec(normal, 1, 1, 1);
}

}  // namespace
