// Evaluating the selected gradient's height profile: straight and curved
// segments, and the two ways a world point finds its distance along it.
//
// Profiles read from "edinfo" may hold fewer than two points, equal distances
// or an axis of length 0; each of those gets a fixed, finite answer (slope 0,
// the first point's height) instead of a division by zero.
#include <cmath>

#include "editor/editor.h"
#include "files/services.h"
#include "terrain/terrain.h"

// The result points into the gradient array's own storage. It is null when nothing is selected or
// the index lies outside the array, and the evaluators below answer 0 for that.
Gradient *gradient_selected()
{
    const EditorState *e = &g_editor;
    if (e->selected_gradient < 0 || e->selected_gradient >= e->gradients.count || !e->gradients.data)
        return nullptr;
    return (Gradient *)e->gradients.data + e->selected_gradient;
}

// Points and segment types are parallel arrays, so the smaller count is the range in which an
// index is valid in both.
static int point_count(const Gradient *g)
{
    return g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
}

static const GradientPoint *points_of(const Gradient *g)
{
    return (const GradientPoint *)g->points.data;
}

// Segment i runs from point i to point i + 1, so the last point's type is never consulted when
// evaluating.
static int segment_type(const Gradient *g, int i)
{
    return ((const uint8_t *)g->segment_types.data)[i];
}

// Slope of segment j; 0 for a segment of no length.
static float segment_slope(const GradientPoint *p, int j)
{
    float run = p[j + 1].distance - p[j].distance;
    if (run == 0)
        return 0;
    return (p[j + 1].height - p[j].height) / run;
}

// An end point takes the slope of its only segment. An inner point beside a straight segment takes
// that line's slope, so a curve meets the line without a kink; between two curves it takes the
// mean, so slopes 0.2 and 0.4 give 0.3.
float gradient_tangent(int i)
{
    const Gradient *g = gradient_selected();
    if (!g)
        return 0;
    int n = point_count(g);
    if (n < 2)
        return 0;
    const GradientPoint *p = points_of(g);
    if (i < 1)
        return segment_slope(p, 0);
    if (i >= n - 1)
        return segment_slope(p, n - 2);
    if (segment_type(g, i - 1) != SEGMENT_CURVE)
        return segment_slope(p, i - 1);
    if (segment_type(g, i) != SEGMENT_CURVE)
        return segment_slope(p, i);
    return (segment_slope(p, i - 1) + segment_slope(p, i)) / 2;
}

// Cubic Hermite interpolation across segment i, with t running from 0 at point i to 1 at point i +
// 1.
float gradient_curve_height(int i, float t)
{
    const Gradient *g = gradient_selected();
    if (!g)
        return 0;
    int n = point_count(g);
    if (n < 1)
        return 0;
    const GradientPoint *p = points_of(g);
    if (i < 0)
        i = 0;
    if (i >= n - 1)
        return p[i < n ? i : n - 1].height;
    float delta = p[i + 1].distance - p[i].distance;
    // Tangents are height per unit of distance; multiplying by the segment's length turns them
    // into height per unit of t, which the cubic needs.
    float f = gradient_tangent(i) * delta;
    float gg = gradient_tangent(i + 1) * delta;
    float h0 = p[i].height, h1 = p[i + 1].height;
    // With h0 = 0, h1 = 10 and both tangents 0 this is 30t² - 20t³: 0 at t = 0, 5 at t = 0.5 and
    // 10 at t = 1.
    return h0 + f * t + (3 * (h1 - h0) - 2 * f - gg) * t * t + (f + gg + 2 * (h0 - h1)) * t * t * t;
}

float gradient_profile_height(float d)
{
    const Gradient *g = gradient_selected();
    if (!g)
        return 0;
    int n = point_count(g);
    if (n < 1)
        return 0;
    const GradientPoint *p = points_of(g);
    if (d < p[0].distance)
        return p[0].height;
    for (int i = 0; i + 1 < n; i++) {
        // The half-open test never matches a segment of no length, so run is positive in both
        // divisions.
        if (p[i].distance <= d && d < p[i + 1].distance) {
            float run = p[i + 1].distance - p[i].distance;
            if (segment_type(g, i) == SEGMENT_CURVE)
                return gradient_curve_height(i, (d - p[i].distance) / run);
            return p[i].height + (d - p[i].distance) * (p[i + 1].height - p[i].height) / run;
        }
    }
    return p[n - 1].height;
}

// Height by projection onto the axis: with an axis from (0, 0) to (100, 0), the point (30, 40) is
// evaluated at distance 30.
float gradient_linear_height(float x, float z)
{
    const Gradient *g = gradient_selected();
    if (!g || point_count(g) < 1)
        return 0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    float length = sqrtf(ax * ax + az * az);
    if (!(length > 0))
        return points_of(g)[0].height;
    float d = ((x - g->x0) * ax + (z - g->z0) * az) / length;
    return gradient_profile_height(d);
}

// Ahead of the start, d is the straight distance from it, so (30, 40) on an axis along x gives 50.
// Behind the start, d is the distance from the axis line, so (-30, 40) gives 40. The two agree on
// the dividing line, which leaves no step there.
float gradient_radial_height(float x, float z)
{
    const Gradient *g = gradient_selected();
    if (!g || point_count(g) < 1)
        return 0;
    float vx = x - g->x0, vz = z - g->z0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    float d;
    float length = sqrtf(ax * ax + az * az);
    if (vx * ax + vz * az >= 0 || !(length > 0)) {
        d = sqrtf(vx * vx + vz * vz);
    } else {
        float ux = ax / length, uz = az / length;
        float along = vx * ux + vz * uz;
        float px = vx - ux * along, pz = vz - uz * along;
        d = sqrtf(px * px + pz * pz);
    }
    return gradient_profile_height(d);
}

void gradient_flatten()
{
    EditorState *e = &g_editor;
    if (e->edited_terrain)
        e->edited_terrain->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
    Gradient *g = gradient_selected();
    if (!g)
        return;
    g->points.count = 0;
    g->segment_types.count = 0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    GradientPoint first = {0, 0};
    GradientPoint last = {sqrtf(ax * ax + az * az), 0};
    uint8_t line = SEGMENT_LINE;
    if (grow_array_append(&g->points, &first) && grow_array_append(&g->segment_types, &line) &&
        grow_array_append(&g->points, &last))
        grow_array_append(&g->segment_types, &line);
    // If an append failed, the arrays may differ in length; cutting both to the shorter keeps them
    // parallel.
    int n = point_count(g);
    g->points.count = n;
    g->segment_types.count = n;
    // The old index may lie beyond the two new points.
    e->selected_point = -1;
}
