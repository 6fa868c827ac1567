// The race tick's fixed order: contacts are collected for the coming world
// step, the world steps once, and only then does each bike's own physics add
// what acts in the next step.
#include "game/race_tick.h"

#include "bike/crash.h"
#include "bike/physics.h"
#include "bike/world.h"
#include "game/globals.h"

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
        for (int j = i + 1; j < n; j++)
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

int race_tick_world_step(void) { return physics_world_step(); }

void race_tick_bikes(RaceControlFunction control, void *user)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        if (control)
            control(user, slot, bike);
        bike_physics_step(bike);
    }
}

void race_tick_headless(RaceControlFunction control, void *user)
{
    race_tick_collide();
    race_tick_world_step();
    race_tick_bikes(control, user);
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
