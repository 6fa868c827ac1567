// A bike against the world: the ground, then the statues whose grid cells lie
// within 6 ft of the chassis; and the side-effect-free ground probe for
// placing bikes.
#include "bike/rider/crash.h"

#include <cmath>

#include "bike/physics/physics.h"
#include "bike/physics/shape_contact.h"
#include "bike/physics/wheel_contact.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"
#include "track/statue.h"

// Two scratch lists merged into in turn; they keep their storage.
GrowArray g_statue_candidates[2];

static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Merges two increasing lists into out (emptied first), equal numbers once.
static void candidates_merge(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    out->count = 0;
    if (!out->data && !grow_array_init(out, sizeof(int32_t)))
        return;
    const int32_t *x = (const int32_t *)a->data, *y = (const int32_t *)b->data;
    int na = x ? a->count : 0, nb = y ? b->count : 0;
    int i = 0, j = 0;
    while (i < na || j < nb) {
        int32_t v;
        if (j >= nb || (i < na && x[i] < y[j]))
            v = x[i++];
        else if (i >= na || y[j] < x[i])
            v = y[j++];
        else {
            v = x[i++];
            j++;
        }
        // A number with no room is dropped; the rest still collide.
        grow_array_append(out, &v);
    }
}

// The chassis position and a radius round it holding every part a statue
// is tested against: each wheel's tyre and each part's shape.
static float bike_statue_reach(const Bike *bike, float centre[3])
{
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    for (int k = 0; k < 3; k++)
        centre[k] = (float)c[k];
    float reach = 0.0f;
    auto grow = [&](dBodyID body, float radius) {
        const dReal *p = dBodyGetPosition(body);
        float d[3] = {(float)p[0] - centre[0], (float)p[1] - centre[1], (float)p[2] - centre[2]};
        float r = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + radius;
        if (!(r <= reach))
            reach = r;  // NaN stays, and then nothing is passed over
    };
    const WheelContact *wheels[2] = {&bike->front_contact, &bike->rear_contact};
    for (const WheelContact *w : wheels)
        grow(w->body, w->ring_radius + w->tube_radius);
    Shape *const shapes[5] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape,
                              bike->rider_shape};
    const int bodies[5] = {BODY_CHASSIS, BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER};
    for (int i = 0; i < 5; i++)
        if (shapes[i])
            grow(bike->bodies[bodies[i]], shape_radius(shapes[i]));
    return reach;
}

void bike_collide_track(Bike *bike)
{
    bike_collide_terrain(bike);
    if (!g_terrain)
        return;
    float extent = g_terrain->extent;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    float x = (float)p[0], z = (float)p[2];
    int x0 = statue_grid_cell(x - 6, extent), x1 = statue_grid_cell(x + 6, extent);
    int z0 = statue_grid_cell(z - 6, extent), z1 = statue_grid_cell(z + 6, extent);
    const GrowArray *candidates;
    if (x0 == x1 && z0 == z1) {
        candidates = &g_statue_grid[z0][x0];
    } else {
        g_statue_candidates[0].count = 0;
        g_statue_candidates[1].count = 0;
        int turn = 0;
        for (int iz = z0; iz <= z1; iz++)
            for (int ix = x0; ix <= x1; ix++) {
                candidates_merge(&g_statue_candidates[turn], &g_statue_grid[iz][ix], &g_statue_candidates[1 - turn]);
                turn = 1 - turn;
            }
        candidates = &g_statue_candidates[turn];
    }
    const int32_t *list = (const int32_t *)candidates->data;
    float centre[3];
    float reach = list && candidates->count > 0 ? bike_statue_reach(bike, centre) : 0.0f;
    for (int k = 0; list && k < candidates->count; k++) {
        Statue *s = (Statue *)grow_array_at(&g_statues, list[k]);
        if (!s || !s->shape)
            continue;
        // A statue beyond the reach of the whole bike fails every part's own
        // reach test (the margin is far beyond their rounding): the grid's
        // cells are wide, and a start gate stands beside each of 40 bikes.
        float d[3] = {s->x - centre[0], s->y - centre[1], s->z - centre[2]};
        float apart =
            reach + shape_radius(s->shape) + 0.05f + 1e-5f * (fabsf(centre[0]) + fabsf(centre[1]) + fabsf(centre[2]));
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > apart * apart)
            continue;
        float position[3] = {s->x, s->y, s->z};
        const float *rotation = s->facing != 0 ? IDENTITY : s->orientation;
        if (bike_collide_object(bike, s->shape, nullptr, position, rotation))
            s->update_tick = g_tick;
    }
}

static int shape_touches_ground(Shape *shape, dBodyID body)
{
    if (!shape)
        return 0;
    float position[3], rotation[9];
    body_pose(body, position, rotation);
    shape_instance_pose(shape, position, rotation);
    for (int i = 0; i < shape->sphere_count; i++) {
        const ShapeSphere *s = &shape->spheres[i];
        float centre[3] = {s->x, s->y, s->z}, point[3], normal[3], depth;
        if (sphere_terrain_query(g_terrain, centre, s->radius, point, normal, &depth))
            return 1;
    }
    return 0;
}

int bike_touches_ground(Bike *bike)
{
    if (!g_terrain || !g_terrain->heights)
        return 0;
    float point[3], normal[3], depth;
    if (wheel_terrain_query_contact(g_terrain, &bike->front_contact, point, normal, &depth) ||
        wheel_terrain_query_contact(g_terrain, &bike->rear_contact, point, normal, &depth))
        return 1;
    Shape *shapes[5] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape,
                        bike->rider_shape};
    const int bodies[5] = {BODY_CHASSIS, BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER};
    for (int i = 0; i < 5; i++)
        if (shape_touches_ground(shapes[i], bike->bodies[bodies[i]]))
            return 1;
    return 0;
}
