/*
 * Throws up spray behind the wheels, using a fixed pool of particles that each drive one
 * billboard. wheel_roost_emit sets a cap for the call, wheel_roost_emit_one reads the ground under
 * a wheel, and the two emitters turn its roost types into particles. A particle sits on either the
 * live or the free list, both threaded through the same next pointer, and roost_particles_update
 * moves it back once it lands. roost_sprites_add has to come before roost_pool_reset, which uses
 * the sprite indexes, and until that reset the free list is empty and nothing can be emitted.
 */
#include "bike/draw/roost.h"

#include <cmath>

#include "bike/physics/bike.h"
#include "bike/physics/wheel_contact.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"
#include "track/billboard.h"

RoostParticle g_roost_pool[ROOST_POOL_SIZE];
RoostParticle *g_roost_live;
RoostParticle *g_roost_free;
// Hundredths of a particle: the cap for each roost type, wheel and call. 250 allows two, and a
// third half of the time.
int32_t g_roost_frequency = 250;

// Stores an index, not a pointer, which is looked up in the current billboard array at each use.
void roost_sprites_add()
{
    // Hidden until a particle flies.
    for (RoostParticle &particle : g_roost_pool)
        particle.billboard = billboard_add(0, 0, 0, 1, 1, nullptr);
}

// Returns null for an index outside the list. Callers then skip the drawing side, and the particle
// still flies and lands.
static Billboard *roost_sprite(const RoostParticle *particle)
{
    if (particle->billboard < 0 || particle->billboard >= g_billboards.count)
        return nullptr;
    return (Billboard *)g_billboards.data + particle->billboard;
}

// Drops all live particles and relinks the whole pool. Pushing from the last slot down leaves slot
// 0 at the head of the free list.
void roost_pool_reset()
{
    g_roost_live = nullptr;
    g_roost_free = nullptr;
    for (int i = ROOST_POOL_SIZE - 1; i >= 0; i--) {
        RoostParticle *particle = &g_roost_pool[i];
        if (Billboard *sprite = roost_sprite(particle)) {
            sprite->texture = 0;
            sprite->width = 0;
            sprite->height = 0;
        }
        particle->type = nullptr;
        particle->next = g_roost_free;
        g_roost_free = particle;
    }
}

// Returns 0 and drops the particle when the pool is used up. The type is kept by pointer and read
// on every update, so it must outlive the particle. The types emitted here live inside g_terrain,
// so the pool has to be reset before that terrain goes away.
int roost_particle_emit(const float position[3], const float velocity[3], const RoostType *type)
{
    RoostParticle *particle = g_roost_free;
    if (!particle)
        return 0;
    g_roost_free = particle->next;
    particle->type = type;
    for (int k = 0; k < 3; k++) {
        particle->position[k] = position[k];
        particle->velocity[k] = velocity[k];
    }
    if (Billboard *sprite = roost_sprite(particle)) {
        sprite->x = position[0];
        sprite->y = position[1];
        sprite->z = position[2];
        sprite->width = type->size;
        sprite->texture = type->texture;
        sprite->color[0] = type->r;
        sprite->color[1] = type->g;
        sprite->color[2] = type->b;
        sprite->color[3] = type->a;
    }
    particle->next = g_roost_live;
    g_roost_live = particle;
    return 1;
}

// Adds in int so the result stops at the ends and does not wrap: 250 + 10 gives 255, and 5 - 10
// gives 0.
static uint8_t colour_step(uint8_t value, int8_t change)
{
    int v = (int)value + (int)change;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Advances all live particles by one tick. The link variable points at the pointer leading to the
// current particle, the list head or the previous one's next, so removal needs no special case for
// the first.
void roost_particles_update()
{
    const float dt = (float)TICK_SECONDS;
    // The sprite list does not change while the particles move.
    Billboard *sprites = (Billboard *)g_billboards.data;
    int sprite_count = g_billboards.count;
    const Terrain *terrain = g_terrain;
    RoostParticle **link = &g_roost_live;
    while (RoostParticle *particle = *link) {
        const RoostType *type = particle->type;
        float *p = particle->position;
        float *v = particle->velocity;
        for (int k = 0; k < 3; k++)
            p[k] += v[k] * dt;
        // The share of speed lost in this tick. Gravity is added after it, so drag acts on the
        // velocity from before this tick's pull.
        float d = dt * type->drag;
        for (int k = 0; k < 3; k++)
            v[k] -= v[k] * d;
        v[1] -= 32.0f * dt;
        int index = particle->billboard;
        Billboard *sprite = index >= 0 && index < sprite_count ? sprites + index : nullptr;
        if (sprite) {
            sprite->x = p[0];
            sprite->y = p[1];
            sprite->z = p[2];
            sprite->width += type->grow * dt;
            // Growth is per second, but the colour changes are per tick, so a different tick
            // length would alter how fast particles fade.
            sprite->color[0] = colour_step(sprite->color[0], type->fade_r);
            sprite->color[1] = colour_step(sprite->color[1], type->fade_g);
            sprite->color[2] = colour_step(sprite->color[2], type->fade_b);
            sprite->color[3] = colour_step(sprite->color[3], type->fade_a);
        }
        // Only a falling particle can land: one thrown up from a wheel sunk
        // into the ground must get out first.
        if (v[1] < 0 && terrain && terrain_height(terrain, p[0], p[2]) > p[1]) {
            if (sprite)
                sprite->texture = 0;
            *link = particle->next;
            // The list must already have taken over next, because this line reuses it for the free
            // list. The link does not advance here, as it now leads to the following particle.
            particle->next = g_roost_free;
            g_roost_free = particle;
            continue;
        }
        link = &particle->next;
    }
}

// 24 bits fit a float exactly, so the result stays below 1.
static float u24() { return (float)(mt_next() & 0xFFFFFF) * (1.0f / 16777216.0f); }
// 31 bits do not fit a float, so the largest values round up to exactly 1.
static float u31() { return (float)((double)(mt_next() & 0x7FFFFFFF) * (1.0 / 2147483648.0)); }

static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Goes through temporaries so that out may be the same array as a or b.
static void cross3(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Sprays to both sides of the direction of travel. The wheel's velocity loses its part along the
// normal, and what is left, of length g, sets the strength. For a unit normal, d0 and d1 each have
// length g and point 45 degrees up: at g = 20, about 14.1 up and 14.1 outwards.
static void emit_splash(const WheelContact *wheel, const RoostType *type, int n)
{
    const ContactState *c = &wheel->contact;
    const dReal *vb = dBodyGetLinearVel(wheel->body);
    float v[3] = {(float)vb[0], (float)vb[1], (float)vb[2]};
    float vn = dot3(v, c->normal);
    float ground[3] = {v[0] - c->normal[0] * vn, v[1] - c->normal[1] * vn, v[2] - c->normal[2] * vn};
    float g = std::sqrt(dot3(ground, ground));
    // A wheel not moving along the ground has no sideways to spray to.
    if (!(g > 0))
        return;
    float dir[3] = {ground[0] / g, ground[1] / g, ground[2] / g};
    float side[3];
    cross3(side, c->normal, dir);
    float d0[3], d1[3];
    for (int k = 0; k < 3; k++) {
        d0[k] = (c->normal[k] + side[k]) * g * 0.70710677f;
        d1[k] = (c->normal[k] - side[k]) * g * 0.70710677f;
    }
    const float dt = (float)TICK_SECONDS;
    for (int j = 0; j < n; j++) {
        // Neighbouring particles go to opposite sides, and the tick flips which side starts, so
        // even one particle per tick alternates.
        const float *d = ((g_tick ^ j) & 1) == 0 ? d0 : d1;
        // Spreads the starts over one tick of flight: with n = 4 they lie at 0, 1/4, 1/2 and 3/4
        // of it, not in one clump.
        float t = dt * (float)j / (float)n;
        float position[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = c->point[k] + d[k] * t;
        for (int k = 0; k < 3; k++)
            velocity[k] = d[k] + type->randomize * (u24() - 0.5f);
        // One factor for all three axes changes the speed but keeps the direction.
        float speed = type->vscale * u31();
        for (int k = 0; k < 3; k++)
            velocity[k] *= speed;
        roost_particle_emit(position, velocity, type);
    }
}

// Throws dirt off the tread: the contact point is turned back around the axle by a random angle,
// and the wheel's own velocity at that place becomes the launch velocity.
static void emit_roost(const WheelContact *wheel, const RoostType *type, int n, float angle_limit)
{
    const ContactState *c = &wheel->contact;
    // Nearly zero while the wheel rolls without slipping. Squares are compared, which saves a
    // root.
    float pv2 = dot3(c->point_velocity, c->point_velocity);
    if (type->slip_threshold * type->slip_threshold > pv2)
        return;
    dBodyID body = wheel->body;
    const dReal *vb = dBodyGetLinearVel(body);
    float v[3] = {(float)vb[0], (float)vb[1], (float)vb[2]};
    // About 2.8 degrees, kept when the contact point does not move against the wheel's travel, as
    // with a locked wheel sliding. A tread spinning backwards over the ground gets an angle from
    // its spin instead.
    float angle = 0.049087387f;
    if (dot3(v, c->point_velocity) < 0) {
        const dReal *w = dBodyGetAngularVel(body);
        float w2 = (float)(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float slow2 = type->slow_speed * type->slow_speed;
        float span = type->fast_speed * type->fast_speed - slow2;
        float e = 1.0f;  // equal bounds: always the fast angle
        if (span > 0) {
            // Blends on squared spin: with bounds 10 and 30, a spin of 20 gives (400 - 100) / (900
            // - 100) = 0.375, not one half.
            e = (w2 - slow2) / span;
            e = e < 0 ? 0 : e > 1 ? 1 : e;
        }
        angle = type->slow_angle + e * (type->fast_angle - type->slow_angle);
        if (angle > angle_limit)
            angle = angle_limit;
    }
    const dReal *centre = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    // ODE stores rotations as rows of four, so 0, 4 and 8 form the first column: the body's x axis
    // in the world, which serves as the axle.
    float axis[3] = {(float)r[0], (float)r[4], (float)r[8]};
    float axis_len = std::sqrt(dot3(axis, axis));
    if (axis_len > 0)
        for (float &a : axis)
            a /= axis_len;
    // The contact point relative to the wheel's centre. With its cross and dot products with the
    // axle it feeds Rodrigues' rotation formula in the loop, and none of the three depends on the
    // particle.
    float q[3] = {c->point[0] - (float)centre[0], c->point[1] - (float)centre[1], c->point[2] - (float)centre[2]};
    float axis_x_q[3];
    cross3(axis_x_q, axis, q);
    float along = dot3(axis, q);
    const float dt = (float)TICK_SECONDS;
    for (int j = 0; j < n; j++) {
        // Rotated back against the axle's right-hand sense: up the tyre's
        // rear where the spinning tread leaves the ground.
        float phi = -angle * u24();
        float cs = std::cos(phi), sn = std::sin(phi);
        float p[3];
        for (int k = 0; k < 3; k++)
            p[k] = (float)centre[k] + q[k] * cs + axis_x_q[k] * sn + axis[k] * along * (1 - cs);
        dVector3 u;
        // Taken at the turned point, so it includes the spin there and its direction changes along
        // the tread.
        dBodyGetPointVel(body, p[0], p[1], p[2], u);
        float t = dt * (float)j / (float)n;
        float position[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = p[k] + (float)u[k] * t;
        for (int k = 0; k < 3; k++)
            velocity[k] = ((float)u[k] + type->randomize * (u24() - 0.5f)) * type->vscale;
        roost_particle_emit(position, velocity, type);
    }
}

// With simulated set, the contact already stored in the wheel is used. Otherwise it is worked out
// here from the terrain and written back, with depth 0 when there is no contact.
void wheel_roost_emit_one(WheelContact *wheel, int simulated, int limit, float angle_limit)
{
    if (!g_terrain || !wheel->body)
        return;
    ContactState *c = &wheel->contact;
    if (!simulated) {
        float depth = 0;
        if (wheel_terrain_query(g_terrain, wheel, c->point, c->normal, &depth)) {
            c->depth = depth;
            dVector3 pv;
            dBodyGetPointVel(wheel->body, c->point[0], c->point[1], c->point[2], pv);
            for (int k = 0; k < 3; k++)
                c->point_velocity[k] = (float)pv[k];
        } else {
            c->depth = 0;
        }
    }
    if (!(c->depth > 0))
        return;
    // The index selects a row of tile_roost, so a position with no valid tile must stop here.
    int tile = terrain_tile_at(g_terrain, c->point[0], c->point[2]);
    if (tile < 0 || tile >= MAX_TILE_TYPES)
        return;
    // The first slot with splash 0 ends the list, so used slots must come first. A splash of 2
    // sprays sideways, and other values throw from the tread.
    for (int slot = 0; slot < 4; slot++) {
        const RoostType *type = &g_terrain->tile_roost[tile][slot];
        if (type->splash == 0)
            break;
        // Counted in float: the count comes from the track's files.
        float whole = std::floor(type->count);
        float count = whole;
        // The fraction becomes a chance: a count of 2.3 gives 2, or 3 in three calls out of ten,
        // and so 2.3 on average.
        if (u31() < type->count - whole)
            count += 1;
        // The cap is applied before the conversion, because a float too large for int has no
        // defined result. NaN fails both tests and gives 0.
        int n = count >= (float)limit ? limit : count > 0 ? (int)count : 0;
        if (n <= 0)
            continue;
        if (type->splash == 2)
            emit_splash(wheel, type, n);
        else
            emit_roost(wheel, type, n, angle_limit);
    }
}

// Draws the cap once for both wheels: 250 gives 2, raised to 3 when the draw from 0 to 99 is below
// 50. A cap of 0 or less emits nothing.
void wheel_roost_emit(Bike *bike, int simulated)
{
    int limit = g_roost_frequency / 100;
    if (mt_next() % 100u < (uint32_t)(g_roost_frequency % 100))
        limit++;
    if (limit <= 0)
        return;
    // The front wheel throws from at most an eighth of pi, 22.5 degrees behind the contact. The
    // rear may use up to a full turn, leaving its angle to the roost type.
    wheel_roost_emit_one(&bike->front_contact, simulated, limit, 3.14159265f / 8.0f);
    wheel_roost_emit_one(&bike->rear_contact, simulated, limit, 2.0f * 3.14159265f);
}
