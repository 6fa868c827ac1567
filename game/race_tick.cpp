// The race tick's fixed order: contacts are collected for the coming world
// step, the world steps once, and only then does each bike's own physics add
// what acts in the next step.
#include "game/race_tick.h"

#include "bike/autopilot.h"
#include "bike/crash.h"
#include "bike/gates.h"
#include "bike/physics.h"
#include "bike/roost.h"
#include "bike/ruts.h"
#include "bike/world.h"
#include "bike/shape.h"
#include "game/globals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Slot numbers of the simulated bikes, fastest chassis first: the order in
// which the pairs are collided (ties keep slot order).
static int g_collide_order[MAX_RIDERS];

static int bikes_by_speed(void)
{
    float speed[MAX_RIDERS];
    int n = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike || g_rider_kind[slot] == RIDER_REMOTE)
            continue;
        float v = body_speed(bike->bodies[BODY_CHASSIS]);
        int i = n++;
        // Insertion keeps it stable; NaN speeds go last.
        while (i > 0 && (v > speed[i - 1] || (speed[i - 1] != speed[i - 1] && v == v))) {
            speed[i] = speed[i - 1];
            g_collide_order[i] = g_collide_order[i - 1];
            i--;
        }
        speed[i] = v;
        g_collide_order[i] = slot;
    }
    return n;
}

// A sphere round everything of the bike that can touch another bike: a pair
// whose spheres are apart cannot touch, so it is skipped unasked.
static float g_reach[MAX_RIDERS][4];

static void bike_reach(const Bike *bike, float out[4])
{
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    float r = 0;
    auto grow = [&](int body, float radius) {
        const dReal *p = dBodyGetPosition(bike->bodies[body]);
        double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        float d = (float)sqrt(dx * dx + dy * dy + dz * dz) + radius;
        if (d > r)
            r = d;
    };
    grow(BODY_FRONT_WHEEL, bike->front_contact.ring_radius + bike->front_contact.tube_radius);
    grow(BODY_REAR_WHEEL, bike->rear_contact.ring_radius + bike->rear_contact.tube_radius);
    Shape *shapes[7] = {bike->frame_shape,    bike->front_wheel_shape, bike->rear_wheel_shape, bike->fork_upper_shape,
                        bike->fork_lower_shape, bike->swingarm_shape,  bike->rider_shape};
    const int bodies[7] = {BODY_CHASSIS,    BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_FORK_UPPER,
                           BODY_FORK_LOWER, BODY_SWINGARM,    BODY_RIDER};
    for (int i = 0; i < 7; i++)
        if (shapes[i])
            grow(bodies[i], shape_radius(shapes[i]));
    out[0] = (float)c[0];
    out[1] = (float)c[1];
    out[2] = (float)c[2];
    // A little slack for rounding.
    out[3] = r * 1.001f + 0.01f;
}

static int reaches_overlap(const float a[4], const float b[4])
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2], r = a[3] + b[3];
    // NaN positions are not skipped: the contact code decides.
    return !(dx * dx + dy * dy + dz * dz > r * r);
}

void race_tick_collide(void)
{
    // Remote riders are posed from their received states; they only meet
    // the local bike below.
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (bike && g_rider_kind[slot] != RIDER_REMOTE)
            bike_collide_track(bike);
    }
    int n = bikes_by_speed();
    for (int i = 0; i < n; i++)
        bike_reach(g_bikes[g_collide_order[i]], g_reach[i]);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (reaches_overlap(g_reach[i], g_reach[j]))
                bike_collide_pair(g_bikes[g_collide_order[i]], g_bikes[g_collide_order[j]], 0);
    // Online: the local bike against each remote one, which wakes when touched
    // and then meets the track too.
    Bike *local = nullptr;
    for (int slot = 0; slot < MAX_RIDERS && !local; slot++)
        if (g_bikes[slot] && g_rider_kind[slot] == RIDER_LOCAL)
            local = g_bikes[slot];
    if (!local)
        return;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *remote = g_bikes[slot];
        if (!remote || g_rider_kind[slot] != RIDER_REMOTE)
            continue;
        if (bike_collide_pair(local, remote, 1))
            bike_wake_on_contact(remote);
        if (bike_is_awake(remote))
            bike_collide_track(remote);
    }
}

void race_tick_roost(void)
{
    int order[MAX_RIDERS];
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_bikes[slot])
            order[count++] = slot;
    if (count == 0)
        return;
    // A position among the bikes that exist, not a slot number.
    int first = (int)((uint32_t)g_tick % (uint32_t)count);
    for (int i = 0; i < count; i++) {
        int slot = order[(first + i) % count];
        wheel_roost_emit(g_bikes[slot], g_rider_kind[slot] != RIDER_REMOTE);
    }
}

void race_tick_ruts(void)
{
    if (!(g_erode > 0))
        return;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (bike && g_rider_kind[slot] != RIDER_REMOTE)
            rut_apply(bike);
    }
}

int race_tick_world_step(void) { return physics_world_step(); }

#ifdef KV_CHECK_CONTROLS
// Test builds stop at the first control input that is not a number, where it
// is still clear which rider and tick made it.
static void controls_check(const Bike *bike, int slot)
{
    const float inputs[] = {bike->throttle, bike->clutch, bike->front_brake_input, bike->rear_brake_input,
                            bike->steer, bike->dab};
    for (float x : inputs)
        if (!std::isfinite(x)) {
            fprintf(stderr, "race tick: control input of slot %d is not finite at tick %d\n", slot, (int)g_tick);
            abort();
        }
}
#endif

void race_tick_bikes(RaceControlFunction control, void *user)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        if (control)
            control(user, slot, bike);
        if (g_rider_kind[slot] == RIDER_COMPUTER)
            autopilot_tick(bike);
#ifdef KV_CHECK_CONTROLS
        controls_check(bike, slot);
#endif
        bike_physics_step(bike);
        // Remote riders' gates come with their states.
        if (g_rider_kind[slot] != RIDER_REMOTE) {
            int was_finished = bike->finished;
            gate_check(bike);
            if (bike->finished && !was_finished && g_rider_kind[slot] == RIDER_COMPUTER)
                autopilot_finish_slowdown(bike);
        }
    }
}

void race_tick_headless(RaceControlFunction control, void *user)
{
    race_tick_collide();
    race_tick_roost();
    race_tick_world_step();
    race_tick_ruts();
    race_tick_bikes(control, user);
    roost_particles_update();
    g_tick += 1;
}

int bike_place_on_ground(Bike *bike)
{
    int free_of_ground = 0;
    for (int i = 0; i < 4000 && !free_of_ground; i++) {
        if (bike_touches_ground(bike))
            bike_translate(bike, 0, 0.25f, 0);
        else
            free_of_ground = 1;
    }
    return free_of_ground;
}
