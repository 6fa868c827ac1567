// The race tick's fixed order: contacts are collected for the coming world
// step, the world steps once, and only then does each bike's own physics add
// what acts in the next step.
#include "game/race_tick.h"

#include "bike/autopilot.h"
#include "bike/gates.h"
#include "bike/physics.h"
#include "bike/world.h"
#include "game/globals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    race_tick_world_step();
    race_tick_bikes(control, user);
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
