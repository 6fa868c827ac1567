// The race tick's fixed order: contacts are collected for the coming world
// step, the world steps once, and only then does each bike's own physics add
// what acts in the next step.
#include "game/race_tick.h"

#include "bike/physics.h"
#include "bike/roost.h"
#include "bike/ruts.h"
#include "bike/world.h"
#include "game/globals.h"

void race_tick_collide(void)
{
    // Remote riders are posed from their received states, which come with the
    // network work; they take no contacts here.
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (bike && g_rider_kind[slot] != RIDER_REMOTE)
            bike_collide_terrain(bike);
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
        if (bike_collide_terrain(bike))
            bike_translate(bike, 0, 0.25f, 0);
        else
            free_of_ground = 1;
        dJointGroupEmpty(g_contact_group);
    }
    // The tries' rolling resistance must not push the placed bike off.
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetForce(bike->bodies[i], 0, 0, 0);
        dBodySetTorque(bike->bodies[i], 0, 0, 0);
    }
    return free_of_ground;
}
