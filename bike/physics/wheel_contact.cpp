#include "bike/physics/wheel_contact.h"

#include <cfloat>
#include <cstring>

#include <cmath>

#include "bike/physics/collision_geometry.h"
#include "bike/physics/ground_cells.h"
#include "terrain/terrain.h"
#include "terrain/tile_types.h"

namespace {

const float SLIDE_MIN_SQ = 0.0009765625f;  // 2^-10

struct TyrePose {
    float centre[3];
    float axis[3];
    float ring;
    float tube;
};

void tyre_pose(const WheelContact *wheel, TyrePose *pose)
{
    const dReal *p = dBodyGetPosition(wheel->body);
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    for (int i = 0; i < 3; i++) {
        pose->centre[i] = (float)p[i];
        pose->axis[i] = (float)(tip[i] - p[i]);
    }
    pose->ring = wheel->ring_radius;
    pose->tube = wheel->tube_radius;
}

inline void copy3(float out[3], const float a[3])
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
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

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// fminf and fmaxf (a NaN loses to a number) without the library calls.
inline float min_number(float a, float b) { return (a < b || b != b) ? a : b; }
inline float max_number(float a, float b) { return (a > b || b != b) ? a : b; }

// Whether the tyre test of this triangle is sure to give no positive depth:
// with the centre on the open side, every penetrating case needs a point of
// the triangle within R + r of the centre, and the triangle's box is nearer
// than any of them. (Under the plane the whole wheel may be pushed up from a
// triangle far above, so those are always tested.) Saves the edge search for
// the corner cells of the range; the quick test has none to save.
inline int triangle_beyond_reach(const float tri[9], const float c[3], float reach)
{
    float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
    float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
    float n[3];
    cross3(n, e1, e2);
    float rel[3] = {c[0] - tri[0], c[1] - tri[1], c[2] - tri[2]};
    if (!(dot3(rel, n) > 0.0f))
        return 0;
    float d2 = 0.0f;
    for (int k = 0; k < 3; k++) {
        float lo = min_number(tri[k], min_number(tri[3 + k], tri[6 + k]));
        float hi = max_number(tri[k], max_number(tri[3 + k], tri[6 + k]));
        float d = c[k] < lo ? lo - c[k] : (c[k] > hi ? c[k] - hi : 0.0f);
        d2 += d * d;
    }
    float margin = reach * 1.001f + 1e-4f;
    return d2 > margin * margin;
}

// Likewise with the centre on the open side: the wheel, a disc thickened by
// the tube radius, lies within r of its own plane, so a triangle wholly
// beyond that slab on one side cannot be reached. Most triangles under an
// upright tyre lie beside it.
inline int triangle_beside_wheel(const float tri[9], const float c[3], const float axis[3], float tube)
{
    float a2 = dot3(axis, axis);
    if (!(a2 > 0.0f))
        return 0;
    float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
    float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
    float n[3];
    cross3(n, e1, e2);
    float rel[3] = {c[0] - tri[0], c[1] - tri[1], c[2] - tri[2]};
    if (!(dot3(rel, n) > 0.0f))
        return 0;
    float inv = 1.0f / sqrtf(a2);
    float margin = tube * 1.001f + 1e-4f;
    int above = 0, below = 0;
    for (int v = 0; v < 3; v++) {
        const float *q = tri + 3 * v;
        float d = ((q[0] - c[0]) * axis[0] + (q[1] - c[1]) * axis[1] + (q[2] - c[2]) * axis[2]) * inv;
        above += d > margin;
        below += d < -margin;
    }
    return above == 3 || below == 3;
}

}  // namespace

int wheel_terrain_query(const Terrain *terrain, const WheelContact *wheel, float point[3], float normal[3],
                        float *depth)
{
    TyrePose pose;
    tyre_pose(wheel, &pose);
    GroundCellRange range;
    // A miss leaves depth 0 behind: roost read from a stale depth would fly
    // off a wheel that no longer touches.
    *depth = 0.0f;
    if (!ground_cell_range(terrain, pose.centre[0], pose.centre[2], pose.ring + pose.tube, &range))
        return 0;
    int rows = range.z1 - range.z0, columns = range.x1 - range.x0;
    for (int kr = 0; kr < rows; kr++) {
        int j = ground_middle_out(range.z0, rows, kr);
        for (int kc = 0; kc < columns; kc++) {
            int i = ground_middle_out(range.x0, columns, kc);
            float first[9], second[9], p[3], n[3];
            ground_cell_triangles(terrain, i, j, first, second);
            float d = tyre_triangle_test_quick(p, n, pose.centre, pose.axis, pose.ring, pose.tube, first);
            if (!(d > 0.0f))
                d = tyre_triangle_test_quick(p, n, pose.centre, pose.axis, pose.ring, pose.tube, second);
            if (d > 0.0f) {
                ground_normal_repair(n);
                copy3(point, p);
                copy3(normal, n);
                *depth = d;
                return 1;
            }
        }
    }
    return 0;
}

// The most the tyre test can give for a triangle whose plane has the centre
// on its open side: the tube radius less the height of the centre circle's
// lowest point above the plane (every case measures at least that far). No
// bound (FLT_MAX) under the plane or for a degenerate triangle.
static float tyre_depth_bound(const float tri[9], const float c[3], const float axis[3], float ring, float tube)
{
    float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
    float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
    float n[3];
    cross3(n, e1, e2);
    float nn = dot3(n, n), aa = dot3(axis, axis);
    if (!(nn > 0.0f) || !(aa > 0.0f))
        return FLT_MAX;
    float rel[3] = {c[0] - tri[0], c[1] - tri[1], c[2] - tri[2]};
    float inv_n = 1.0f / sqrtf(nn);
    float height = dot3(rel, n) * inv_n;
    if (!(height > 0.0f))
        return FLT_MAX;
    float an = dot3(axis, n) * inv_n / sqrtf(aa);
    float across = 1.0f - an * an;
    float low = height - ring * sqrtf(across > 0.0f ? across : 0.0f);
    float bound = tube - low;
    return std::isfinite(bound) ? bound : FLT_MAX;
}

namespace {

struct TyreCandidate {
    float tri[9];
    float bound;
    int order;  // position in the cell scan, for the first of equal depths
};

// The candidates with the largest bound first; equal bounds keep scan order.
void candidates_sort(TyreCandidate *c, int n)
{
    for (int i = 1; i < n; i++) {
        TyreCandidate x = c[i];
        int j = i - 1;
        while (j >= 0 && (c[j].bound < x.bound || (c[j].bound == x.bound && c[j].order > x.order))) {
            c[j + 1] = c[j];
            j--;
        }
        c[j + 1] = x;
    }
}

}  // namespace

#define TYRE_CANDIDATES_MAX 96

int wheel_terrain_query_contact(const Terrain *terrain, const WheelContact *wheel, float point[3], float normal[3],
                                float *depth)
{
    TyrePose pose;
    tyre_pose(wheel, &pose);
    GroundCellRange range;
    if (!ground_cell_range(terrain, pose.centre[0], pose.centre[2], pose.ring + pose.tube, &range))
        return 0;
    float best = 0.0f, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    int best_order = -1;
    // Triangles out of reach are dropped; the rest are tested deepest bound
    // first, so once a bound falls below the best depth found the remaining
    // ones cannot reach it. The result is what testing them in scan order
    // gives, ties going to the first in that order.
    TyreCandidate candidates[TYRE_CANDIDATES_MAX];
    int count = 0, order = 0, overflow = 0;
    for (int j = range.z0; j < range.z1; j++) {
        for (int i = range.x0; i < range.x1; i++) {
            float tris[2][9];
            ground_cell_triangles(terrain, i, j, tris[0], tris[1]);
            for (int t = 0; t < 2; t++, order++) {
                if (triangle_beyond_reach(tris[t], pose.centre, pose.ring + pose.tube) ||
                    triangle_beside_wheel(tris[t], pose.centre, pose.axis, pose.tube))
                    continue;
                if (count == TYRE_CANDIDATES_MAX) {
                    overflow = 1;
                    continue;
                }
                TyreCandidate *c = &candidates[count++];
                memcpy(c->tri, tris[t], sizeof c->tri);
                c->bound = tyre_depth_bound(tris[t], pose.centre, pose.axis, pose.ring, pose.tube);
                c->order = order;
            }
        }
    }
    if (overflow) {
        // A wheel far bigger than the ground cells: the plain scan.
        for (int j = range.z0; j < range.z1; j++) {
            for (int i = range.x0; i < range.x1; i++) {
                float tris[2][9];
                ground_cell_triangles(terrain, i, j, tris[0], tris[1]);
                for (int t = 0; t < 2; t++) {
                    if (triangle_beyond_reach(tris[t], pose.centre, pose.ring + pose.tube))
                        continue;
                    float p[3], n[3];
                    float d = tyre_triangle_test(p, n, pose.centre, pose.axis, pose.ring, pose.tube, tris[t]);
                    if (d > best) {
                        best = d;
                        copy3(best_point, p);
                        copy3(best_normal, n);
                    }
                }
            }
        }
    } else {
        candidates_sort(candidates, count);
        float margin = 1e-4f + 1e-3f * (pose.ring + pose.tube);
        for (int k = 0; k < count; k++) {
            const TyreCandidate *c = &candidates[k];
            if (best > 0.0f && c->bound + margin < best)
                break;
            float p[3], n[3];
            // Edges that cannot reach the best depth found are not measured.
            float d = tyre_triangle_test_beat(p, n, pose.centre, pose.axis, pose.ring, pose.tube, c->tri, best);
            if (d > best || (d == best && d > 0.0f && c->order < best_order)) {
                best = d;
                best_order = c->order;
                copy3(best_point, p);
                copy3(best_normal, n);
            }
        }
    }
    if (!(best > 0.0f))
        return 0;
    ground_normal_repair(best_normal);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best;
    return 1;
}

void wheel_contact_stiffness(float depth, float tube_radius, float *k, float *c)
{
    float q = depth / tube_radius;
    if (!(q >= 0.0f))  // a broken tube radius as well as NaN
        q = 0.0f;
    if (q > 1.0f)
        q = 1.0f;
    float m = q * q * q;
    *k = 24000.0f * m + 1000.0f;
    *c = 2300.0f * m + 200.0f;
}

int wheel_ground_contact(const Terrain *terrain, WheelContact *wheel, float friction_factor)
{
    ContactState *contact = &wheel->contact;
    float point[3], normal[3], depth;
    if (!wheel_terrain_query_contact(terrain, wheel, point, normal, &depth)) {
        contact->depth = 0.0f;
        return 0;
    }
    dVector3 pv;
    dBodyGetPointVel(wheel->body, point[0], point[1], point[2], pv);
    for (int i = 0; i < 3; i++) {
        contact->point_velocity[i] = (float)pv[i];
        contact->point[i] = point[i];
        contact->normal[i] = normal[i];
    }
    contact->depth = depth;

    int tile = terrain_tile_at(terrain, point[0], point[2]);
    float v2 = dot3(contact->point_velocity, contact->point_velocity);
    float mu = tile_friction_at(terrain, tile, v2) * friction_factor;

    float k, c;
    wheel_contact_stiffness(depth, wheel->tube_radius, &k, &c);

    // Friction direction across the sliding; a contact at rest takes it
    // across the axle instead, so the first direction is along the ground.
    float f[3];
    cross3(f, normal, contact->point_velocity);
    if (dot3(f, f) < SLIDE_MIN_SQ) {
        dVector3 axle;
        dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], axle);
        float a[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
        cross3(f, normal, a);
    }
    float ff = dot3(f, f);
    float fdir[3];
    const float *fdir1 = nullptr;
    if (ff > 0.0f) {
        float len = sqrtf(ff);
        fdir[0] = f[0] / len;
        fdir[1] = f[1] / len;
        fdir[2] = f[2] / len;
        fdir1 = fdir;
    }
    if (!contact_joint_add(wheel->body, nullptr, point, normal, depth, mu, k, c, fdir1, &contact->feedback)) {
        contact->depth = 0.0f;
        return 0;
    }

    // Rolling resistance: constant against the motion along the ground above
    // 1 ft/s, falling linearly to nothing at rest below it.
    const dReal *lv = dBodyGetLinearVel(wheel->body);
    float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float vn = dot3(v, normal);
    float vt[3] = {v[0] - normal[0] * vn, v[1] - normal[1] * vn, v[2] - normal[2] * vn};
    float speed = sqrtf(dot3(vt, vt));
    float shallow, deep;
    tile_roll_at(terrain, tile, speed, &shallow, &deep);
    float q = depth / wheel->tube_radius;
    if (!(q >= 0.0f))
        q = 0.0f;
    if (q > 1.0f)
        q = 1.0f;
    float resistance = shallow + (deep - shallow) * q;
    if (speed > 1.0f) {
        vt[0] /= speed;
        vt[1] /= speed;
        vt[2] /= speed;
    }
    float force[3] = {-resistance * vt[0], -resistance * vt[1], -resistance * vt[2]};
    if (std::isfinite(force[0]) && std::isfinite(force[1]) && std::isfinite(force[2]))
        dBodyAddForce(wheel->body, force[0], force[1], force[2]);
    return 1;
}
