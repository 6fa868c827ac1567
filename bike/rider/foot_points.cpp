// The rider's feet: on the pose targets while he rides; two falling point
// masses tied to his body by leg length and a plane below the hips while he
// is down, so the legs flail without being bodies of their own.
#include "bike/rider/crash.h"

#include "bike/physics/physics.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"

// Replaces the radial part (along unit u) of v by the body's velocity at p.
static void radial_velocity_from_body(dBodyID body, const float p[3], const float u[3], float v[3])
{
    // Only the part of v along u is swapped for the body's; the sideways part stays. u has to be
    // of unit length for the two dot products to be speeds.
    dVector3 vb;
    dBodyGetPointVel(body, p[0], p[1], p[2], vb);
    float uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    float ub = (float)(u[0] * vb[0] + u[1] * vb[1] + u[2] * vb[2]);
    for (int i = 0; i < 3; i++)
        v[i] += u[i] * (ub - uv);
}

void foot_distance_constraint(dBodyID body, const float a[3], float length, float p[3], float v[3])
{
    float d[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Within the length the leg is slack and nothing changes. The second test also stops a point
    // lying on its anchor, or a NaN, before the division by dl.
    if (d2 < length * length || !(d2 > 0))
        return;
    float dl = sqrtf(d2);
    float u[3] = {d[0] / dl, d[1] / dl, d[2] / dl};
    for (int i = 0; i < 3; i++)
        p[i] = a[i] + u[i] * length;
    radial_velocity_from_body(body, p, u, v);
}

void foot_plane_constraint(dBodyID body, const float q[3], const float n[3], float p[3], float v[3])
{
    // s is the signed distance from the plane, so n must be a unit vector. A negative s is taken
    // back out along n, which puts p exactly on the plane.
    float s = (p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1] + (p[2] - q[2]) * n[2];
    if (s >= 0 || s != s)
        return;
    for (int i = 0; i < 3; i++)
        p[i] -= s * n[i];
    radial_velocity_from_body(body, p, n, v);
}

void foot_points_update(Bike *bike)
{
    const float h = (float)TICK_SECONDS;
    // The dab fades by 4 per second, a full 1 in a quarter of a second. It stops at exactly 0
    // because rider_limb_targets tests for that value.
    bike->dab_level = bike->dab_level - 4 * h > 0 ? bike->dab_level - 4 * h : 0;
    dBodyID rider = bike->bodies[BODY_RIDER];
    // While he rides, the points are overwritten each tick with the targets and the rider body's
    // velocity there, so no error builds up in them.
    if (bike->crash_timer < 1) {
        float feet[2][3];
        rider_limb_targets(bike, feet[0], nullptr, feet[1], nullptr);
        for (int f = 0; f < 2; f++) {
            dVector3 v;
            dBodyGetPointVel(rider, feet[f][0], feet[f][1], feet[f][2], v);
            for (int i = 0; i < 3; i++) {
                bike->foot_points[f].position[i] = feet[f][i];
                bike->foot_points[f].velocity[i] = (float)v[i];
            }
        }
        return;
    }
    // Positions move by the velocity left from the last tick, including one set by rider_remount,
    // before gravity and damping alter it.
    for (FootPoint &foot : bike->foot_points)
        for (int i = 0; i < 3; i++)
            foot.position[i] += foot.velocity[i] * h;
    const BikeInfo *info = &bike->info;
    float hips[2][3];
    for (int f = 0; f < 2; f++) {
        dVector3 w;
        dBodyGetRelPointPos(rider, info->hip_points[f][0], info->hip_points[f][1], info->hip_points[f][2], w);
        for (int i = 0; i < 3; i++)
            hips[f][i] = (float)w[i];
    }
    float leg = info->leg_lengths[0] + info->leg_lengths[1];
    dVector3 down;
    dBodyVectorToWorld(rider, 0, -1, 0, down);
    float n[3] = {(float)down[0], (float)down[1], (float)down[2]};
    // The plane lies 1 ft from the left hip along the body's own down axis. It turns with the
    // rider and serves both feet.
    float q[3] = {hips[0][0] + n[0], hips[0][1] + n[1], hips[0][2] + n[2]};
    int ground = g_terrain && g_terrain->heights;
    for (int f = 0; f < 2; f++) {
        float *p = bike->foot_points[f].position, *v = bike->foot_points[f].velocity;
        v[1] -= 32 * h;
        float g = ground ? terrain_height(g_terrain, p[0], p[2]) : 0;
        // A foot is held 0.25 ft above the ground and loses all its velocity there, so it sticks
        // instead of sliding.
        if (p[1] < g + 0.25f) {
            p[1] = g + 0.25f;
            v[0] = v[1] = v[2] = 0;
        }
        // Damping keeps 15/16 of the velocity per tick. At 128 ticks a second gravity adds 0.25
        // ft/s each tick, so a free fall levels off near 3.75 ft/s.
        for (int i = 0; i < 3; i++)
            v[i] *= 0.9375f;
        // The plane comes last and so wins over the leg length when both apply.
        foot_distance_constraint(rider, hips[f], leg, p, v);
        foot_plane_constraint(rider, q, n, p, v);
    }
}
