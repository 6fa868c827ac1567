#include "bike/physics/collision_geometry.h"

#include <cfloat>
#include <cmath>

namespace {

const float NEWTON_FLAT_SLOPE = 9.313225746154785e-10f;  // 2^-30
const int NEWTON_STEPS = 4;

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void sub3(float out[3], const float a[3], const float b[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void cross3(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void copy3(float out[3], const float a[3])
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

// out = a + b * s
inline void add_scaled3(float out[3], const float a[3], const float b[3], float s)
{
    out[0] = a[0] + b[0] * s;
    out[1] = a[1] + b[1] * s;
    out[2] = a[2] + b[2] * s;
}

inline int finite3(const float a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

inline float clamp01(float t)
{
    if (!(t >= 0.0f))  // NaN too
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

// v minus its component along axis; axis_inv_sq is 1 / |axis|^2, 0 for no axis.
inline void remove_along(float out[3], const float v[3], const float axis[3], float axis_inv_sq)
{
    add_scaled3(out, v, axis, -dot3(v, axis) * axis_inv_sq);
}

inline float axis_inverse_square(const float axis[3])
{
    float aa = dot3(axis, axis);
    if (!(aa > 0.0f))
        return 0.0f;
    float h = 1.0f / aa;
    return std::isfinite(h) ? h : 0.0f;
}

// P lies outside edge i when (P - V_i) . m_i > 0.
inline int outside_edge(const float p[3], const float *v, const float m[3])
{
    float d[3];
    sub3(d, p, v);
    return dot3(d, m) > 0.0f;
}

inline int inside_triangle(const float p[3], const float *tri, const float m[3][3])
{
    for (int i = 0; i < 3; i++) {
        if (outside_edge(p, tri + 3 * i, m[i]))
            return 0;
    }
    return 1;
}

// Inside the vertical prism: (P - V_i) . (-E_i.z, 0, E_i.x) <= 0 for every edge.
inline int inside_vertical_prism(const float p[3], const float *tri, const float e[3][3])
{
    for (int i = 0; i < 3; i++) {
        const float *v = tri + 3 * i;
        float h = (p[0] - v[0]) * -e[i][2] + (p[2] - v[2]) * e[i][0];
        if (h > 0.0f)
            return 0;
    }
    return 1;
}

struct TriangleFrame {
    float e[3][3];  // edges E_i
    float m[3][3];  // outward edge normals E_i x n
    float n[3];     // (V1 - V0) x (V2 - V0), not normalised
};

void triangle_frame(TriangleFrame *f, const float *tri)
{
    for (int i = 0; i < 3; i++)
        sub3(f->e[i], tri + 3 * ((i + 1) % 3), tri + 3 * i);
    float e2[3];
    sub3(e2, tri + 6, tri);
    cross3(f->n, f->e[0], e2);
    for (int i = 0; i < 3; i++)
        cross3(f->m[i], f->e[i], f->n);
}

// The edge polynomial p(t) = c0 + c1 t + c2 t^2 + c3 t^3 + c4 t^4 and its slope.
inline float quartic(const float c[5], float t) { return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]; }

inline float quartic_slope(const float c[5], float t)
{
    return ((4.0f * c[4] * t + 3.0f * c[3]) * t + 2.0f * c[2]) * t + c[1];
}

float newton_search(const float c[5], float t)
{
    for (int step = 0; step < NEWTON_STEPS; step++) {
        float p = quartic(c, t);
        float slope = quartic_slope(c, t);
        if (!(fabsf(slope) >= NEWTON_FLAT_SLOPE))
            break;
        float next = t - p / slope;
        // A step that makes things worse (or leaves the numbers) is discarded.
        if (!(fabsf(quartic(c, next)) <= fabsf(p)))
            break;
        t = next;
    }
    return t;
}

inline float distance_to_circle(float nearest[3], const float centre[3], const float axis[3], float radius,
                                const float p[3])
{
    circle_closest_point(nearest, centre, axis, radius, p);
    float d[3];
    sub3(d, p, nearest);
    return sqrtf(dot3(d, d));
}

// The point of edge (p0, d) nearest the centre circle: the stationary points
// of the distance solve a quartic, searched by Newton from either side of the
// point nearest the centre, one radius apart along the edge.
float edge_nearest_to_circle(float out_point[3], const float centre[3], const float axis[3], float radius,
                             float axis_inv_sq, const float p0[3], const float d[3])
{
    float w0[3];
    sub3(w0, centre, p0);
    float j = dot3(d, d);
    float g = dot3(w0, d);
    float i = dot3(axis, d);
    float f = dot3(axis, w0);
    float l = dot3(w0, w0);
    float h = axis_inv_sq;
    float alpha = j - h * i * i;
    float beta = g - h * f * i;
    float gamma = l - h * f * f;
    float r2 = radius * radius;
    float c[5];
    c[0] = r2 * beta * beta - gamma * g * g;
    c[1] = -2.0f * r2 * alpha * beta + 2.0f * beta * g * g + 2.0f * gamma * j * g;
    c[2] = r2 * alpha * alpha - alpha * g * g - 4.0f * beta * j * g - gamma * j * j;
    c[3] = 2.0f * alpha * j * g + 2.0f * beta * j * j;
    c[4] = -alpha * j * j;

    float mid = j > 0.0f ? g / j : 0.0f;
    float u[3];
    cross3(u, d, axis);
    cross3(u, u, axis);
    float uu = dot3(u, u);
    float half_span;
    if (radius * 1e-6f > uu || !(uu > 0.0f) || !(j > 0.0f)) {
        half_span = 0.001f * radius;
    } else {
        float k = radius / sqrtf(uu);
        float ru[3] = {u[0] * k, u[1] * k, u[2] * k};
        half_span = fabsf(dot3(ru, d)) / j;
    }

    float best = 0.0f;
    for (int start = 0; start < 2; start++) {
        float t = newton_search(c, start == 0 ? mid - half_span : mid + half_span);
        t = clamp01(t);
        float p[3], nearest[3];
        add_scaled3(p, p0, d, t);
        float dist = distance_to_circle(nearest, centre, axis, radius, p);
        if (start == 0 || dist < best) {
            best = dist;
            copy3(out_point, p);
        }
    }
    return best;
}

}  // namespace

static float tyre_edge_distance_within(float out_point[3], float out_normal[3], const float centre[3],
                                       const float axis[3], float ring_radius, float tube_radius,
                                       const float triangle[9], const float n[3], float limit);

namespace {

// The tyre tests without the final check; *wrote says whether point and
// normal were written. beat >= 0: a depth the caller already has, so the
// edge search may pass over edges that cannot give more (see
// tyre_triangle_test_beat); a negative beat searches every edge.
float tyre_test_core(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                     float ring_radius, float tube_radius, const float *tri, int quick, int *wrote, float beat)
{
    *wrote = 0;
    TriangleFrame fr;
    triangle_frame(&fr, tri);
    const float *n = fr.n;
    const float *v0 = tri;

    // w: the direction in the wheel plane that points most against n.
    float w[3];
    cross3(w, n, axis);
    cross3(w, w, axis);
    if (dot3(w, n) > 0.0f) {
        w[0] = -w[0];
        w[1] = -w[1];
        w[2] = -w[2];
    }
    // A wheel lying flat on the plane (or a degenerate triangle or axle) has
    // no lowest point: no contact. Checked in double so tiny and huge inputs
    // cannot fool it.
    double nn_d = (double)dot3(n, n);
    double aa_d = (double)dot3(axis, axis);
    double ww_d = (double)w[0] * w[0] + (double)w[1] * w[1] + (double)w[2] * w[2];
    if (!(ww_d > 1e-24 * nn_d * aa_d * aa_d) || !std::isfinite(ww_d))
        return 0.0f;
    float w_len = (float)sqrt(ww_d);
    float w_hat[3] = {w[0] / w_len, w[1] / w_len, w[2] / w_len};
    float p_low[3], p_high[3];
    add_scaled3(p_low, centre, w_hat, ring_radius);
    add_scaled3(p_high, centre, w_hat, -ring_radius);

    float n_len = sqrtf(dot3(n, n));
    float n_hat[3] = {n[0] / n_len, n[1] / n_len, n[2] / n_len};

    float rel[3];
    sub3(rel, p_low, v0);
    float low_height = dot3(rel, n);
    sub3(rel, p_high, v0);
    float high_height = dot3(rel, n);

    if (low_height <= 0.0f && high_height > 0.0f) {
        // The centre circle crosses the plane; X is where its diameter through
        // the lowest and highest points meets it.
        float x[3];
        line_plane_intersect(x, centre, w, v0, n);
        if (inside_triangle(x, tri, fr.m)) {
            float nearest[3];
            circle_closest_point(nearest, centre, axis, ring_radius, p_low);
            copy3(out_normal, n_hat);
            add_scaled3(out_point, nearest, n_hat, -tube_radius);
            *wrote = 1;
            return point_plane_distance(v0, n, p_low) + tube_radius;
        }
        // Edges that pierce the wheel's disc.
        int side[3];
        for (int k = 0; k < 3; k++) {
            sub3(rel, tri + 3 * k, centre);
            side[k] = dot3(rel, axis) <= 0.0f;
        }
        for (int k = 0; k < 3; k++) {
            if (!outside_edge(x, tri + 3 * k, fr.m[k]) || side[k] == side[(k + 1) % 3])
                continue;
            float y[3];
            line_plane_intersect(y, tri + 3 * k, fr.e[k], centre, axis);
            float yc[3];
            sub3(yc, y, centre);
            if (!(dot3(yc, yc) < ring_radius * ring_radius))
                continue;
            float t[3];
            cross3(t, yc, axis);
            if (dot3(t, n) < 0.0f) {
                t[0] = -t[0];
                t[1] = -t[1];
                t[2] = -t[2];
            }
            float nrm[3];
            cross3(nrm, fr.e[k], t);
            float len = sqrtf(dot3(nrm, nrm));
            if (len > 0.0f) {
                nrm[0] /= len;
                nrm[1] /= len;
                nrm[2] /= len;
            } else {
                copy3(nrm, n_hat);  // the edge runs through the hub
            }
            float nearest[3];
            circle_closest_point(nearest, centre, axis, ring_radius, y);
            copy3(out_normal, nrm);
            add_scaled3(out_point, nearest, nrm, -tube_radius);
            *wrote = 1;
            return tube_radius - TYRE_EDGE_TOUCH;
        }
    } else if (low_height <= 0.0f && high_height <= 0.0f) {
        // The whole centre circle is under the plane.
        if (inside_vertical_prism(centre, tri, fr.e)) {
            copy3(out_point, p_low);
            out_normal[0] = 0.0f;
            out_normal[1] = 1.0f;
            out_normal[2] = 0.0f;
            *wrote = 1;
            return 2.0f * ring_radius;
        }
    } else if (low_height > 0.0f) {
        // Above the plane: the lowest point over the inside of the triangle.
        if (inside_triangle(p_low, tri, fr.m)) {
            float foot[3];
            add_scaled3(foot, p_low, n, -low_height / dot3(n, n));
            float nearest[3];
            circle_closest_point(nearest, centre, axis, ring_radius, foot);
            copy3(out_normal, n_hat);
            add_scaled3(out_point, nearest, n_hat, -tube_radius);
            *wrote = 1;
            sub3(rel, foot, p_low);
            return tube_radius - sqrtf(dot3(rel, rel));
        }
    } else {
        return 0.0f;  // NaN heights
    }

    if (quick)
        return 0.0f;
    float limit = beat >= 0.0f ? tube_radius - beat : FLT_MAX;
    float dist = tyre_edge_distance_within(out_point, out_normal, centre, axis, ring_radius, tube_radius, tri, n,
                                           limit);
    if (dist == FLT_MAX)
        return 0.0f;
    *wrote = 1;
    return tube_radius - dist;
}

float tyre_test_checked(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                        float ring_radius, float tube_radius, const float *tri, int quick, float beat)
{
    float point[3], normal[3];
    int wrote;
    float depth = tyre_test_core(point, normal, centre, axis, ring_radius, tube_radius, tri, quick, &wrote, beat);
    if (!std::isfinite(depth))
        return 0.0f;
    if (wrote) {
        if (!finite3(point) || !finite3(normal))
            return 0.0f;
        copy3(out_point, point);
        copy3(out_normal, normal);
    }
    return depth;
}

}  // namespace

void circle_closest_point(float out[3], const float centre[3], const float axis[3], float radius,
                          const float point[3])
{
    float h = axis_inverse_square(axis);
    float d[3], v[3];
    sub3(d, point, centre);
    remove_along(v, d, axis, h);
    // On (or next to) the axis every direction is as near: take the first of
    // the trial vectors (radius or 0 per component) that is not along it. The
    // comparison is with the radius itself, not its square.
    for (int trial = 0; radius * 1e-6f > dot3(v, v) && trial < 8; trial++) {
        float t[3] = {(trial & 1) ? radius : 0.0f, (trial & 2) ? radius : 0.0f, (trial & 4) ? radius : 0.0f};
        remove_along(v, t, axis, h);
    }
    float len = sqrtf(dot3(v, v));
    if (!(len > 0.0f)) {
        copy3(out, centre);
        return;
    }
    add_scaled3(out, centre, v, radius / len);
}

float point_plane_distance(const float plane_point[3], const float normal[3], const float point[3])
{
    float d[3];
    sub3(d, point, plane_point);
    float nn = dot3(normal, normal);
    if (!(nn > 0.0f))
        return sqrtf(dot3(d, d));
    float k = dot3(d, normal) / nn;
    float kn[3] = {k * normal[0], k * normal[1], k * normal[2]};
    return sqrtf(dot3(kn, kn));
}

int line_plane_intersect(float out[3], const float origin[3], const float direction[3], const float plane_point[3],
                         const float plane_normal[3])
{
    float h = dot3(direction, plane_normal);
    float s = 0.0f;
    if (h != 0.0f) {
        float d[3];
        sub3(d, plane_point, origin);
        s = dot3(d, plane_normal) / h;
    }
    if (h == 0.0f || !std::isfinite(s)) {
        copy3(out, origin);
        return 0;
    }
    add_scaled3(out, origin, direction, s);
    return 1;
}

// No point of segment p0 + t d (0 <= t <= 1) comes nearer the circle than
// this: every circle point lies in the wheel plane at the ring radius from
// the centre, so a point is at least its distance from the plane away, and
// at least the difference of its distance from the centre and the radius.
static float edge_circle_distance_floor(const float centre[3], const float axis_unit[3], float ring_radius,
                                        const float p0[3], const float d[3])
{
    float w0[3], w1[3];
    sub3(w0, p0, centre);
    add_scaled3(w1, w0, d, 1.0f);
    float a0 = dot3(w0, axis_unit), a1 = dot3(w1, axis_unit);
    float axial = 0.0f;
    if (a0 > 0.0f && a1 > 0.0f)
        axial = a0 < a1 ? a0 : a1;
    else if (a0 < 0.0f && a1 < 0.0f)
        axial = a0 > a1 ? -a0 : -a1;
    float dd = dot3(d, d);
    float t = dd > 0.0f ? clamp01(-dot3(w0, d) / dd) : 0.0f;
    float f[3];
    add_scaled3(f, w0, d, t);
    float nearest = sqrtf(dot3(f, f));
    float e0 = dot3(w0, w0), e1 = dot3(w1, w1);
    float farthest = sqrtf(e0 > e1 ? e0 : e1);
    float ring = nearest > ring_radius ? nearest - ring_radius : (ring_radius > farthest ? ring_radius - farthest : 0.0f);
    return axial > ring ? axial : ring;
}

// The edge search of the tyre test. limit: an edge whose distance must
// exceed it (and the nearest vertex's, and the nearest edge's found so far)
// cannot be the nearest, or cannot give the caller a deeper contact, and is
// passed over; the floor of each edge is measured first, with a margin far
// beyond the rounding of both. Only sane input is pruned: a tyre of sensible
// size with every corner of the triangle within a thousand feet of it.
static float tyre_edge_distance_within(float out_point[3], float out_normal[3], const float centre[3],
                                       const float axis[3], float ring_radius, float tube_radius,
                                       const float triangle[9], const float n[3], float limit)
{
    float h = axis_inverse_square(axis);
    float best_point[3] = {0.0f, 0.0f, 0.0f};
    float best = 0.0f;
    int winner = -1;  // 0..2 edges, 3..5 vertices

    // Vertices are measured to the disc: one above the disc's inside is
    // nearest to the flat of the wheel, not to its rim.
    float vertex_dist[3];
    for (int k = 0; k < 3; k++) {
        const float *vtx = triangle + 3 * k;
        float rel[3], v[3];
        sub3(rel, vtx, centre);
        remove_along(v, rel, axis, h);
        float vv = dot3(v, v);
        if (vv > ring_radius * ring_radius) {
            float s = ring_radius / sqrtf(vv);
            v[0] *= s;
            v[1] *= s;
            v[2] *= s;
        }
        float q[3];
        sub3(q, v, rel);  // C + v - V
        vertex_dist[k] = sqrtf(dot3(q, q));
    }

    int prune = h > 0.0f && ring_radius > 0.01f && ring_radius < 1000.0f && std::isfinite(tube_radius) &&
                finite3(centre) && finite3(axis);
    for (int k = 0; k < 9 && prune; k++)
        prune = fabsf(triangle[k] - centre[k % 3]) < 1000.0f;
    float axis_unit[3] = {0.0f, 0.0f, 0.0f}, margin = 0.0f;
    if (prune) {
        float a = sqrtf(h);
        axis_unit[0] = axis[0] * a;
        axis_unit[1] = axis[1] * a;
        axis_unit[2] = axis[2] * a;
        float size = fabsf(centre[0]) > fabsf(centre[1]) ? fabsf(centre[0]) : fabsf(centre[1]);
        size = fabsf(centre[2]) > size ? fabsf(centre[2]) : size;
        margin = 0.01f + 1e-5f * size + 1e-4f * ring_radius;
        for (int k = 0; k < 3; k++) {
            if (!std::isfinite(vertex_dist[k]))
                prune = 0;
            else if (vertex_dist[k] < limit)
                limit = vertex_dist[k];
        }
    }

    for (int k = 0; k < 3; k++) {
        const float *p0 = triangle + 3 * k;
        float d[3], p[3] = {0.0f, 0.0f, 0.0f};
        sub3(d, triangle + 3 * ((k + 1) % 3), p0);
        if (prune) {
            float bound = winner < 0 || limit < best ? limit : best;
            if (edge_circle_distance_floor(centre, axis_unit, ring_radius, p0, d) > bound + margin)
                continue;
        }
        float dist = edge_nearest_to_circle(p, centre, axis, ring_radius, h, p0, d);
        if (winner < 0 || dist < best) {
            best = dist;
            winner = k;
            copy3(best_point, p);
        }
    }
    for (int k = 0; k < 3; k++) {
        float dist = vertex_dist[k];
        if (winner < 0 || dist < best) {
            best = dist;
            winner = 3 + k;
        }
    }
    if (!std::isfinite(best))
        return FLT_MAX;

    float point[3], normal[3];
    if (winner < 3) {
        float x[3];
        circle_closest_point(x, centre, axis, ring_radius, best_point);
        if (best > TYRE_EDGE_TOUCH) {
            copy3(point, best_point);
            sub3(normal, x, best_point);
        } else {
            // The edge touches the centre circle: the normal is across the
            // edge and the circle's direction there.
            float xc[3], t[3], e[3];
            sub3(xc, x, centre);
            cross3(t, xc, axis);
            if (dot3(t, n) < 0.0f) {
                t[0] = -t[0];
                t[1] = -t[1];
                t[2] = -t[2];
            }
            sub3(e, triangle + 3 * ((winner + 1) % 3), triangle + 3 * winner);
            cross3(normal, e, t);
            if (dot3(normal, normal) < TYRE_EDGE_TOUCH)
                copy3(normal, n);
            float len = sqrtf(dot3(normal, normal));
            if (len > 0.0f) {
                normal[0] /= len;
                normal[1] /= len;
                normal[2] /= len;
            } else {
                normal[0] = 0.0f;
                normal[1] = 1.0f;
                normal[2] = 0.0f;
            }
            add_scaled3(point, x, normal, -tube_radius);
        }
    } else {
        const float *vtx = triangle + 3 * (winner - 3);
        float rel[3];
        sub3(rel, vtx, centre);
        float s = dot3(rel, axis) > 0.0f ? -1.0f : 1.0f;
        copy3(point, vtx);
        normal[0] = axis[0] * s;
        normal[1] = axis[1] * s;
        normal[2] = axis[2] * s;
    }
    if (!finite3(point) || !finite3(normal))
        return FLT_MAX;
    copy3(out_point, point);
    copy3(out_normal, normal);
    return best;
}

float tyre_edge_distance(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                         float ring_radius, float tube_radius, const float triangle[9], const float n[3])
{
    return tyre_edge_distance_within(out_point, out_normal, centre, axis, ring_radius, tube_radius, triangle, n,
                                     FLT_MAX);
}

float tyre_triangle_test(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                         float ring_radius, float tube_radius, const float triangle[9])
{
    return tyre_test_checked(out_point, out_normal, centre, axis, ring_radius, tube_radius, triangle, 0, -1.0f);
}

float tyre_triangle_test_beat(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                              float ring_radius, float tube_radius, const float triangle[9], float beat)
{
    return tyre_test_checked(out_point, out_normal, centre, axis, ring_radius, tube_radius, triangle, 0,
                             beat >= 0.0f ? beat : 0.0f);
}

float tyre_triangle_test_quick(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                               float ring_radius, float tube_radius, const float triangle[9])
{
    return tyre_test_checked(out_point, out_normal, centre, axis, ring_radius, tube_radius, triangle, 1, -1.0f);
}

float sphere_triangle_test(float out_point[3], float out_normal[3], const float centre[3], float radius,
                           const float triangle[9])
{
    TriangleFrame fr;
    triangle_frame(&fr, triangle);
    float nn = dot3(fr.n, fr.n);
    // A triangle without area has no side to push from; its neighbours do.
    if (!(nn > 0.0f) || !std::isfinite(nn))
        return 0.0f;
    float n_len = sqrtf(nn);
    float n_hat[3] = {fr.n[0] / n_len, fr.n[1] / n_len, fr.n[2] / n_len};

    float point[3], normal[3], depth;
    int outside = 0;
    for (int i = 0; i < 3 && !outside; i++)
        outside = outside_edge(centre, triangle + 3 * i, fr.m[i]);
    if (outside) {
        // The nearest point of the triangle is on its boundary: the nearest
        // of the three edges, each clamped to its ends (the first of equals).
        float dvec[3] = {0.0f, 0.0f, 0.0f};
        float best = 0.0f;
        for (int l = 0; l < 3; l++) {
            const float *v = triangle + 3 * l;
            float ee = dot3(fr.e[l], fr.e[l]);
            float rel[3];
            sub3(rel, centre, v);
            float t = ee > 0.0f ? clamp01(dot3(rel, fr.e[l]) / ee) : 0.0f;
            float foot[3], dv[3];
            add_scaled3(foot, v, fr.e[l], t);
            sub3(dv, centre, foot);
            float dd = dot3(dv, dv);
            if (l == 0 || dd < best) {
                best = dd;
                copy3(dvec, dv);
            }
        }
        float len = sqrtf(dot3(dvec, dvec));
        if (len > 0.0f) {
            normal[0] = dvec[0] / len;
            normal[1] = dvec[1] / len;
            normal[2] = dvec[2] / len;
        } else {
            copy3(normal, n_hat);  // the centre sits on the edge itself
        }
        add_scaled3(point, centre, normal, -radius);
        depth = radius - len;
    } else {
        float rel[3];
        sub3(rel, centre, triangle);
        depth = radius - dot3(rel, n_hat);
        if (!(depth <= 2.0f * radius)) {
            // More than a radius under the plane: only within the vertical
            // prism does the ground still hold it, and then without a point.
            if (!inside_vertical_prism(centre, triangle, fr.e))
                return 0.0f;
            return std::isfinite(depth) ? depth : 0.0f;
        }
        copy3(normal, n_hat);
        add_scaled3(point, centre, n_hat, -radius);
    }
    if (!std::isfinite(depth) || !finite3(point) || !finite3(normal))
        return 0.0f;
    copy3(out_point, point);
    copy3(out_normal, normal);
    return depth;
}
