/*
 * Cuts ruts where wheels have pressed hard and heaps the soil beside them. Each tick the two
 * wheels' contact forces go into one ring on the bike, and the oldest samples are taken out and
 * dug once the chassis is far enough away, so the ground does not change under the bike. The same
 * per-tile erosion settings steer both ends: speed scales a sample as it is stored, force sets how
 * far its soil is moved when it is dug.
 */
#include "bike/draw/ruts.h"

#include <cmath>

#include "bike/physics/bike.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

float g_erode = 0;

// Two wheels add at most two samples a tick, so four digs let a backlog shrink.
#define RUT_DIGS_PER_TICK 4

static const TileErosion *rut_erosion_at(float x, float z)
{
    int tile = terrain_tile_at(g_terrain, x, z);
    if (tile < 0 || tile >= MAX_TILE_TYPES)
        tile = 0;
    return &g_terrain->tile_erosion[tile];
}

void rut_sample_push(Bike *bike, const WheelContact *wheel)
{
    const ContactState *c = &wheel->contact;
    RutRing *ring = &bike->ruts;
    if (!g_terrain || !wheel->body || !(c->depth > 0))
        return;
    // One slot stays free so that full and empty differ; a full ring drops the new sample and
    // keeps the older ones.
    int next = (ring->write + 1) % RUT_RING_SAMPLES;
    if (next == ring->read)
        return;
    const TileErosion *e = rut_erosion_at(c->point[0], c->point[2]);
    const dReal *v = dBodyGetLinearVel(wheel->body);
    float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float span = e->erode_on_speed - e->erode_off_speed;
    float u = speed >= e->erode_off_speed ? 1.0f : 0.0f;  // equal bounds: a step
    // Ramps from 0 to 1 between the two speeds: with bounds 10 and 30, a speed of 20 gives 0.5.
    if (span > 0) {
        u = (speed - e->erode_off_speed) / span;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
    }
    RutSample *s = &ring->samples[ring->write];
    s->x = c->point[0];
    s->z = c->point[2];
    s->force_x = u * (float)c->feedback.f1[0];
    s->force_z = u * (float)c->feedback.f1[2];
    float f2 = s->force_x * s->force_x + s->force_z * s->force_z;
    // Light touches are not worth digging: the slot is reused by the next sample.
    if (f2 > e->erode_lower * e->erode_lower && f2 > 0.0009765625f)
        ring->write = next;
}

void rut_apply(Bike *bike)
{
    if (!g_terrain)
        return;
    rut_sample_push(bike, &bike->front_contact);
    rut_sample_push(bike, &bike->rear_contact);
    RutRing *ring = &bike->ruts;
    const dReal *chassis = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    for (int dig = 0; dig < RUT_DIGS_PER_TICK; dig++) {
        if (ring->read == ring->write)
            break;
        const RutSample s = ring->samples[ring->read];
        float dx = s.x - (float)chassis[0], dz = s.z - (float)chassis[2];
        // Samples leave in order, so one that is still too near holds back all behind it and is
        // tried again next tick.
        if (dx * dx + dz * dz < 100.0f)
            break;
        const TileErosion *e = rut_erosion_at(s.x, s.z);
        ring->read = (ring->read + 1) % RUT_RING_SAMPLES;
        float f = std::sqrt(s.force_x * s.force_x + s.force_z * s.force_z);
        if (!(f > 0))
            continue;
        float span = e->erode_upper - e->erode_lower;
        float c = 1.0f;  // equal bounds: the full displacement
        if (span > 0) {
            c = (f - e->erode_lower) / span;
            c = c < 0 ? 0 : c > 1 ? 1 : c;
        }
        float g = c * e->erode_displacement;
        float px = s.x - s.force_x / f * g;
        float pz = s.z - s.force_z / f * g;
        // The ground is pushed against the force, but not up a wall.
        if (terrain_height(g_terrain, px, pz) - terrain_height(g_terrain, s.x, s.z) <= g * e->erode_max_slope) {
            // The same amount is taken out at the sample and added at the shifted point; g_erode
            // scales both.
            float a = (g_erode * (1.0f / 2048.0f)) * e->erode_depth;
            terrain_deform(g_terrain, s.x, s.z, e->erode_radius, -a);
            terrain_deform(g_terrain, px, pz, e->erode_radius, a);
        }
    }
}
