#include "bike/physics/shape_contact.h"

#include <cmath>
#include <cstring>

#include "bike/physics/collision_geometry.h"
#include "bike/physics/ground_cells.h"
#include "terrain/terrain.h"

namespace {

// Shapes touching the ground get this spring and damping, whatever their
// spheres carry (those apply between shapes).
const float SHAPE_GROUND_STIFFNESS = 2500.0f;
const float SHAPE_GROUND_DAMPING = 250.0f;
const float PAIR_FORCE_LIMIT = 1000.0f;

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline float minf(float a, float b) { return b < a ? b : a; }

void point_velocity(dBodyID body, const float p[3], float out[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

}  // namespace

void shape_instance_pose(Shape *instance, const float position[3], const float rotation[9])
{
    const Shape *source = instance->source;
    // A cached shape has no other copy of its local centres to move from.
    if (!source)
        return;
    // A bike's parts are posed for the ground and then again for every
    // nearby bike within the same tick, from the same numbers.
    if (instance->posed && memcmp(instance->pose, position, 3 * sizeof(float)) == 0 &&
        memcmp(instance->pose + 3, rotation, 9 * sizeof(float)) == 0)
        return;
    memcpy(instance->pose, position, 3 * sizeof(float));
    memcpy(instance->pose + 3, rotation, 9 * sizeof(float));
    instance->posed = 1;
    int count = instance->sphere_count < source->sphere_count ? instance->sphere_count : source->sphere_count;
    for (int i = 0; i < count; i++) {
        const ShapeSphere *s = &source->spheres[i];
        ShapeSphere *d = &instance->spheres[i];
        d->x = rotation[0] * s->x + rotation[1] * s->y + rotation[2] * s->z + position[0];
        d->y = rotation[3] * s->x + rotation[4] * s->y + rotation[5] * s->z + position[1];
        d->z = rotation[6] * s->x + rotation[7] * s->y + rotation[8] * s->z + position[2];
    }
}

int sphere_terrain_query(const Terrain *terrain, const float centre[3], float radius, float point[3],
                         float normal[3], float *depth)
{
    GroundCellRange range;
    if (!ground_cell_range(terrain, centre[0], centre[2], radius, &range))
        return 0;
    // Every point of a triangle lies at or below its highest corner, so a
    // sphere whose lowest point is above every corner of the range touches
    // none of them: most body spheres ride well clear of the ground. The
    // margin is far beyond the rounding of the triangle test.
    float highest = ground_range_highest(terrain, &range);
    float margin = 0.01f + 1e-5f * fabsf(centre[1]);
    if (centre[1] - radius - margin > highest)
        return 0;
    float best = 0.0f, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    for (int j = range.z0; j < range.z1; j++) {
        for (int i = range.x0; i < range.x1; i++) {
            float tris[2][9];
            ground_cell_triangles(terrain, i, j, tris[0], tris[1]);
            for (int t = 0; t < 2; t++) {
                // A sphere deep under a triangle gets a depth but no point or
                // normal: it is pushed straight up from its lowest point.
                float p[3] = {centre[0], centre[1] - radius, centre[2]};
                float n[3] = {0.0f, 1.0f, 0.0f};
                float d = sphere_triangle_test(p, n, centre, radius, tris[t]);
                if (d > best) {
                    best = d;
                    memcpy(best_point, p, sizeof p);
                    memcpy(best_normal, n, sizeof n);
                }
            }
        }
    }
    if (!(best > 0.0f))
        return 0;
    ground_normal_repair(best_normal);
    memcpy(point, best_point, sizeof best_point);
    memcpy(normal, best_normal, sizeof best_normal);
    *depth = best;
    return 1;
}

// Whether no sphere of the posed instance can touch the ground: the lowest
// sphere bottom clears, with the largest margin sphere_terrain_query uses,
// the highest corner of the cells under the box of all the spheres. Each
// sphere's own cells lie inside those and its own test would pass it over
// (the same rounded sums, compared the same way), so nothing changes.
static int shape_clear_of_ground(const Shape *instance, const Terrain *terrain)
{
    if (instance->sphere_count <= 0)
        return 1;
    float lo_x = INFINITY, hi_x = -INFINITY, lo_z = INFINITY, hi_z = -INFINITY, lowest = INFINITY, size = 0.0f;
    for (int i = 0; i < instance->sphere_count; i++) {
        const ShapeSphere *s = &instance->spheres[i];
        float r = s->radius;
        if (!std::isfinite(s->x) || !std::isfinite(s->y) || !std::isfinite(s->z) || !std::isfinite(r))
            return 0;
        // All finite here: plain comparisons do.
        float a = s->x - r, b = s->x + r, c = s->z - r, d = s->z + r, e = s->y - r, f = fabsf(s->y);
        lo_x = a < lo_x ? a : lo_x;
        hi_x = b > hi_x ? b : hi_x;
        lo_z = c < lo_z ? c : lo_z;
        hi_z = d > hi_z ? d : hi_z;
        lowest = e < lowest ? e : lowest;
        size = f > size ? f : size;
    }
    float inv = 1.0f / terrain->spacing;
    float x0 = floorf(lo_x * inv), x1 = ceilf(hi_x * inv), z0 = floorf(lo_z * inv), z1 = ceilf(hi_z * inv);
    const float LIMIT = 16777216.0f;
    if (!(x0 >= -LIMIT && x1 <= LIMIT && z0 >= -LIMIT && z1 <= LIMIT) || x1 - x0 > GROUND_CELLS_MAX ||
        z1 - z0 > GROUND_CELLS_MAX)
        return 0;
    GroundCellRange range = {(int)x0, (int)x1, (int)z0, (int)z1};
    float highest = ground_range_highest(terrain, &range);
    return lowest - (0.01f + 1e-5f * size) > highest;
}

int shape_terrain_contacts(Shape *instance, dBodyID body, const float position[3], const float rotation[9],
                           const Terrain *terrain)
{
    shape_instance_pose(instance, position, rotation);
    if (shape_clear_of_ground(instance, terrain))
        return 0;
    int touched = 0;
    for (int i = 0; i < instance->sphere_count; i++) {
        const ShapeSphere *s = &instance->spheres[i];
        float centre[3] = {s->x, s->y, s->z};
        float point[3], normal[3], depth;
        if (!sphere_terrain_query(terrain, centre, s->radius, point, normal, &depth))
            continue;
        touched = 1;
        if (body)
            contact_joint_add(body, nullptr, point, normal, depth, s->friction, SHAPE_GROUND_STIFFNESS,
                              SHAPE_GROUND_DAMPING, nullptr, nullptr);
    }
    return touched;
}

int body_pair_contact(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b, dBodyID body_b, int mode,
                      ContactState *out)
{
    float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    float d2 = dot3(d, d);
    float reach = a->radius + b->radius;
    if (!(reach * reach > d2))
        return 0;
    if (!body_a && !body_b)
        return 1;
    float dist = sqrtf(d2);
    float depth = reach - dist;
    float normal[3];
    if (dist > 0.0f) {
        normal[0] = d[0] / dist;
        normal[1] = d[1] / dist;
        normal[2] = d[2] / dist;
    } else {
        // Coincident centres have no direction between them: push b up.
        normal[0] = 0.0f;
        normal[1] = 1.0f;
        normal[2] = 0.0f;
    }
    float along = a->radius - depth * 0.5f;
    float point[3] = {a->x + normal[0] * along, a->y + normal[1] * along, a->z + normal[2] * along};
    if (out) {
        memcpy(out->point, point, sizeof point);
        memcpy(out->normal, normal, sizeof normal);
        out->depth = depth;
        point_velocity(body_a, point, out->point_velocity);
        memset(&out->feedback, 0, sizeof out->feedback);
    }
    if (mode == CONTACT_REPORT)
        return 1;
    float k = minf(a->stiffness, b->stiffness);
    float c = minf(a->damping, b->damping);
    float mu = minf(a->friction, b->friction);
    if (mode == CONTACT_JOINT) {
        contact_joint_add(body_b, body_a, point, normal, depth, mu, k, c, nullptr, nullptr);
        return 1;
    }
    float va[3], vb[3];
    point_velocity(body_a, point, va);
    point_velocity(body_b, point, vb);
    float closing[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    float force = depth * k + dot3(closing, normal) * c;
    if (!std::isfinite(force))
        return 1;  // a broken sphere or body pushes nothing
    if (force < -PAIR_FORCE_LIMIT)
        force = -PAIR_FORCE_LIMIT;
    if (force > PAIR_FORCE_LIMIT)
        force = PAIR_FORCE_LIMIT;
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, force * normal[0], force * normal[1], force * normal[2], point[0], point[1],
                           point[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -force * normal[0], -force * normal[1], -force * normal[2], point[0], point[1],
                           point[2]);
    return 1;
}

int shape_shape_contact(Shape *a, dBodyID body_a, const float position_a[3], const float rotation_a[9], Shape *b,
                        dBodyID body_b, const float position_b[3], const float rotation_b[9], int mode)
{
    float d[3] = {position_b[0] - position_a[0], position_b[1] - position_a[1], position_b[2] - position_a[2]};
    float reach = a->radius + b->radius;
    if (!(dot3(d, d) < reach * reach))
        return 0;
    shape_instance_pose(a, position_a, rotation_a);
    shape_instance_pose(b, position_b, rotation_b);
    // The box of b's centres and its largest radius: a sphere of a farther
    // from the box than its radius and that largest one overlaps none of b's.
    // Rounding is monotonic, so the squared distance to the box never comes
    // out above the one to any centre in it: the skip is exact. (NaN centres
    // and radii touch nothing, so they may stay out of the box; a file's
    // negative radius spoils the bound, and then every pair is tested.)
    int box_usable = 1;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY}, largest = 0.0f;
    for (int j = 0; j < b->sphere_count; j++) {
        const float c[3] = {b->spheres[j].x, b->spheres[j].y, b->spheres[j].z};
        for (int k = 0; k < 3; k++) {
            if (c[k] < lo[k])
                lo[k] = c[k];
            if (c[k] > hi[k])
                hi[k] = c[k];
        }
        if (b->spheres[j].radius > largest)
            largest = b->spheres[j].radius;
        if (!(b->spheres[j].radius >= 0.0f))
            box_usable = 0;
    }
    int hit = 0;
    for (int i = 0; i < a->sphere_count; i++) {
        const ShapeSphere *s = &a->spheres[i];
        const float c[3] = {s->x, s->y, s->z};
        float e[3];
        for (int k = 0; k < 3; k++)
            e[k] = c[k] < lo[k] ? lo[k] - c[k] : (c[k] > hi[k] ? c[k] - hi[k] : 0.0f);
        float reach_most = s->radius + largest;
        if (box_usable && s->radius >= 0.0f && e[0] * e[0] + e[1] * e[1] + e[2] * e[2] >= reach_most * reach_most)
            continue;
        for (int j = 0; j < b->sphere_count; j++)
            hit |= body_pair_contact(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
    }
    return hit;
}

int wheel_shape_contact(Shape *instance, dBodyID body, const float position[3], const float rotation[9],
                        WheelContact *wheel, int mode)
{
    const dReal *wp = dBodyGetPosition(wheel->body);
    float centre[3] = {(float)wp[0], (float)wp[1], (float)wp[2]};
    float ring = wheel->ring_radius, tube = wheel->tube_radius;
    float d[3] = {centre[0] - position[0], centre[1] - position[1], centre[2] - position[2]};
    float reach = tube + ring + instance->radius;
    if (!(dot3(d, d) < reach * reach))
        return 0;
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    float axis[3] = {(float)(tip[0] - wp[0]), (float)(tip[1] - wp[1]), (float)(tip[2] - wp[2])};
    shape_instance_pose(instance, position, rotation);

    ShapeSphere tyre = {0, 0, 0, tube, TYRE_SPHERE_FRICTION, TYRE_SPHERE_STIFFNESS, TYRE_SPHERE_DAMPING};
    ContactState best{};
    int hit = 0;
    for (int i = 0; i < instance->sphere_count; i++) {
        const ShapeSphere *s = &instance->spheres[i];
        float sc[3] = {s->x, s->y, s->z}, nearest[3];
        circle_closest_point(nearest, centre, axis, ring, sc);
        tyre.x = nearest[0];
        tyre.y = nearest[1];
        tyre.z = nearest[2];
        // Written whenever the spheres overlap, and read only then.
        ContactState scratch;
        int overlap = body_pair_contact(&tyre, wheel->body, s, body, mode, &scratch);
        hit |= overlap;
        if (overlap && scratch.depth > best.depth)
            best = scratch;
    }
    // A tyre off the ground this tick takes its deepest overlap as its contact
    // (for roost and ruts); a ground contact stays.
    if (best.depth > 0.0f && wheel->contact.depth == 0.0f)
        wheel->contact = best;
    return hit;
}
