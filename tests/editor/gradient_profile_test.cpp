// Evaluating a gradient's profile: segments, tangents, the linear and radial
// distances, and the fixed answers for degenerate gradients.
#include "tests/editor/editor_fixture.h"

namespace {

struct P {
    float d, h;
    int type;
};

// Makes the selected gradient run from (ax, az) to (bx, bz) with the given points.
Gradient *gradient_set(float ax, float az, float bx, float bz, std::initializer_list<P> points)
{
    if (!gradient_selected())
        gradient_new();
    Gradient *g = gradient_selected();
    g->x0 = ax, g->z0 = az, g->x1 = bx, g->z1 = bz;
    g->points.count = 0;
    g->segment_types.count = 0;
    for (const P &p : points) {
        GradientPoint gp = {p.d, p.h};
        uint8_t t = (uint8_t)p.type;
        grow_array_append(&g->points, &gp);
        grow_array_append(&g->segment_types, &t);
    }
    return g;
}

}  // namespace

TEST(GradientProfile, LinesCurvesAndTheEnds)
{
    in_child([] {
        EditorFixture f;
        gradient_set(0, 0, 30, 0, {{0, 1, 0}, {10, 3, 0}, {20, 3, 1}, {30, 0, 0}});
        EXPECT_FLOAT_EQ(gradient_profile_height(-5), 1);
        EXPECT_FLOAT_EQ(gradient_profile_height(0), 1);
        EXPECT_FLOAT_EQ(gradient_profile_height(5), 2);
        EXPECT_FLOAT_EQ(gradient_profile_height(10), 3);
        EXPECT_FLOAT_EQ(gradient_profile_height(30), 0);
        EXPECT_FLOAT_EQ(gradient_profile_height(99), 0);
        // The curve meets its end points.
        EXPECT_FLOAT_EQ(gradient_curve_height(2, 0), 3);
        EXPECT_FLOAT_EQ(gradient_curve_height(2, 1), 0);
        EXPECT_FLOAT_EQ(gradient_curve_height(3, 0.5f), 0); // beyond the last segment: its point's height
        EXPECT_FLOAT_EQ(gradient_profile_height(25), gradient_curve_height(2, 0.5f));
    });
}

TEST(GradientProfile, TangentRules)
{
    in_child([] {
        EditorFixture f;
        // Slopes: segment 0 = 0.2, segment 1 = 0.1, segment 2 = -0.3, segment 3 = 0.
        struct Case {
            int types[3];
            float want[5];
        } cases[] = {
            {{0, 0, 0}, {0.2f, 0.2f, 0.1f, -0.3f, 0}},
            {{0, 1, 1}, {0.2f, 0.2f, 0, 0, 0}},
            {{1, 1, 0}, {0.2f, 0.15f, -0.3f, -0.3f, 0}},
        };
        cases[1].want[2] = (0.1f - 0.3f) / 2; // two curves meet with the mean slope
        for (const Case &c : cases) {
            gradient_set(0, 0, 40, 0,
                         {{0, 0, c.types[0]}, {10, 2, c.types[1]}, {20, 3, c.types[2]}, {30, 0, 0}, {40, 0, 0}});
            for (int i = 0; i < 5; i++)
                EXPECT_NEAR(gradient_tangent(i), c.want[i], 1e-6) << c.types[0] << c.types[1] << c.types[2] << " " << i;
        }
        EXPECT_NEAR(gradient_tangent(-3), 0.2f, 1e-6);
        EXPECT_NEAR(gradient_tangent(9), 0, 1e-6);
        // A curve after a line leaves with the line's slope: the curve's start
        // derivative is the tangent times the segment length.
        gradient_set(0, 0, 20, 0, {{0, 0, 0}, {10, 1, 1}, {20, 0, 0}});
        float t = 1e-3f;
        float slope = (gradient_curve_height(1, t) - gradient_curve_height(1, 0)) / (t * 10);
        EXPECT_NEAR(slope, 0.1f, 1e-3);
    });
}

TEST(GradientProfile, LinearAndRadialDistances)
{
    in_child([] {
        EditorFixture f;
        // Along +x from (100, 100), the height equals the distance.
        gradient_set(100, 100, 150, 100, {{0, 0, 0}, {50, 50, 0}});
        EXPECT_FLOAT_EQ(gradient_linear_height(120, 130), 20);
        EXPECT_FLOAT_EQ(gradient_linear_height(90, 100), 0); // before the start
        EXPECT_FLOAT_EQ(gradient_radial_height(100, 120), 20); // in front of A: the distance to A
        EXPECT_FLOAT_EQ(gradient_radial_height(103, 104), 5);
        // Behind the start: the distance to the axis line.
        EXPECT_FLOAT_EQ(gradient_radial_height(95, 100), 0);
        EXPECT_FLOAT_EQ(gradient_radial_height(80, 107), 7);
        // A turned axis.
        gradient_set(0, 0, 30, 40, {{0, 0, 0}, {50, 50, 0}});
        EXPECT_NEAR(gradient_linear_height(30, 40), 50, 1e-4);
        EXPECT_NEAR(gradient_linear_height(-8, 6), 0, 1e-4);
        EXPECT_NEAR(gradient_radial_height(-3, -4), 0, 1e-4);  // behind A, on the axis
        EXPECT_NEAR(gradient_radial_height(-11, 2), 10, 1e-4); // behind A, 10 to the side
    });
}

TEST(GradientProfile, DegenerateGradientsHaveFiniteAnswers)
{
    in_child([] {
        EditorFixture f;
        EXPECT_EQ(gradient_linear_height(1, 2), 0); // nothing selected
        EXPECT_EQ(gradient_radial_height(1, 2), 0);
        EXPECT_EQ(gradient_tangent(0), 0);
        gradient_set(10, 10, 10, 10, {{0, 2, 0}, {5, 4, 0}}); // A = B
        EXPECT_FLOAT_EQ(gradient_linear_height(50, 50), 2);
        EXPECT_FLOAT_EQ(gradient_radial_height(13, 14), 4);
        gradient_set(0, 0, 10, 0, {});
        EXPECT_EQ(gradient_linear_height(5, 0), 0);
        EXPECT_EQ(gradient_radial_height(5, 0), 0);
        EXPECT_EQ(gradient_curve_height(0, 0.5f), 0);
        gradient_set(0, 0, 10, 0, {{3, 7, 1}});
        EXPECT_EQ(gradient_tangent(0), 0);
        EXPECT_FLOAT_EQ(gradient_curve_height(0, 0.5f), 7);
        EXPECT_FLOAT_EQ(gradient_linear_height(8, 0), 7);
        // Equal and falling distances, as only a crafted file holds them.
        gradient_set(0, 0, 10, 0, {{0, 1, 1}, {0, 5, 1}, {0, 9, 1}, {-4, 2, 1}});
        for (int i = 0; i < 4; i++) {
            EXPECT_TRUE(std::isfinite(gradient_tangent(i))) << i;
            EXPECT_TRUE(std::isfinite(gradient_curve_height(i, 0.5f))) << i;
        }
        EXPECT_TRUE(std::isfinite(gradient_linear_height(3, 0)));
        EXPECT_TRUE(std::isfinite(gradient_profile_height(-2)));
    });
}

TEST(GradientFlatten, ChecksTheSelectionFirst)
{
    in_child([] {
        EditorFixture f;
        g_editor.selected_gradient = 5; // past the end, as after a failed append
        gradient_flatten();
        EXPECT_EQ(g_terrain->change_flags, 3);
        Gradient *g = gradient_set(0, 0, 30, 40, {{0, 1, 1}, {7, 2, 1}, {50, 3, 0}});
        g_editor.selected_point = 1;
        gradient_flatten();
        ASSERT_EQ(g->points.count, 2);
        ASSERT_EQ(g->segment_types.count, 2);
        const GradientPoint *p = (const GradientPoint *)g->points.data;
        EXPECT_FLOAT_EQ(p[1].distance, 50);
        EXPECT_EQ(p[0].height + p[1].height, 0);
        EXPECT_EQ(((const uint8_t *)g->segment_types.data)[0], SEGMENT_LINE);
        EXPECT_EQ(g_editor.selected_point, -1);
    });
}
