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

#include <cmath>

#include "bike/bike.h"
#include "bike/gates.h"
#include "bike/state_history.h"
#include "platform/vesk_core.h"
#include "files/services.h"
#include "game/race.h"
#include "game/standings.h"
#include "terrain/terrain.h"
#include "track/statue.h"
#include "track/timing_gates.h"

void (*g_race_tick_step_probe)(int after);

void start_gates_update(void)
{
    int32_t s = g_start_tick;
    // One float type on both sides: the clock in seconds against the start plus 10 s.
    if (g_tick * TICK_SECONDS > s * TICK_SECONDS + 10.0)
        return;
    for (int p = 0; p < g_starting_grid.count && p < MAX_RIDERS; p++) {
        int index = g_starting_grid.gate_statues[p];
        if (index < 0 || index >= (int)g_statues.count || g_start_gate_values[p] <= 0)
            continue;
        Statue *statue = (Statue *)grow_array_at(&g_statues, index);
        if (g_tick > s) {
            // A bike leaning on the gate this tick holds it where it is.
            if (statue->update_tick == g_tick)
                continue;
            g_start_gate_values[p] -= (float)(8 * TICK_SECONDS);
            if (g_start_gate_values[p] < 0)
                g_start_gate_values[p] = 0;
        }
        float base[9];
        terrain_orientation(base, statue->x, statue->z, statue->angle);
        float a = g_start_gate_values[p] * 0.5890486f, c = cosf(a), sn = sinf(a);
        const float r[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                float sum = 0;
                for (int k = 0; k < 3; k++)
                    sum += base[row * 3 + k] * r[k * 3 + col];
                statue->orientation[row * 3 + col] = sum;
            }
    }
}

static void time_trial_laps(const int laps_before[2])
{
    Bike *chased = g_bikes[1];
    int f = g_first_lap_gate_count, p = g_lap_gate_count;
    if (chased && bike_laps_done(chased) != laps_before[1] && bike_get_gates_passed(chased) >= f + p && f >= 1) {
        int a = bike_gate_crossing_tick(chased, f - 1), b = bike_gate_crossing_tick(chased, f + p - 1);
        int all = a >= 0 && b >= 0;
        for (int g = f; g < f + p - 1 && all; g++)
            all = bike_gate_crossing_tick(chased, g) >= 0;
        int lap = all ? b - a : 0;
        if (lap > 0 && (g_best_lap_ticks == 0 || lap < g_best_lap_ticks))
            g_best_lap_ticks = lap;
    }
    Bike *player = g_bikes[0];
    if (player && bike_laps_done(player) != laps_before[0] && g_gate_count > 0 && f >= 1) {
        int a = bike_gate_crossing_tick(player, f - 1), b = bike_gate_crossing_tick(player, f + p - 1);
        int lap = a >= 0 && b >= 0 ? b - a : 0;
        g_last_lap_ticks = lap;
        if (lap > 0 && (g_best_lap_ticks == 0 || lap < g_best_lap_ticks))
            g_best_lap_ticks = lap;
        // Each attempt starts again two gates before the end of the first lap.
        bike_reset_gates(player, f - 1 > 0 ? f - 1 : 0);
        gate_check(player);
        standings_update();
    }
}

void race_tick_with(RaceControlFunction control, void *user)
{
    // Replayed riders are posed from their records first.
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_bikes[slot] && g_rider_kind[slot] == RIDER_REMOTE)
            state_history_apply(slot, g_tick);

    int laps_before[2] = {-1, -1};
    if (g_time_trial)
        for (int s = 0; s < 2; s++)
            if (g_bikes[s])
                laps_before[s] = bike_laps_done(g_bikes[s]);

    // Contacts for the coming world step, fastest bike first so that the
    // order of pair contacts follows speed rather than slot.
    Bike *listed[MAX_RIDERS];
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        if (g_rider_kind[slot] == RIDER_REMOTE) {
            bike_collide_replay(bike);
            continue;
        }
        bike_collide_terrain(bike);
        listed[count++] = bike;
    }
    heap_sort(listed, count, (int)sizeof(Bike *), bike_speed_compare);

    if (g_race_tick_step_probe)
        g_race_tick_step_probe(0);
    physics_world_step();
    if (g_race_tick_step_probe)
        g_race_tick_step_probe(1);
    race_tick_bikes(control, user);

    start_gates_update();
    g_tick += 1;

    if (g_time_trial)
        time_trial_laps(laps_before);

    if (g_suspension_graph && g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS && g_bikes[g_viewed_slot]) {
        float *s[6];
        for (int i = 0; i < 6; i++)
            s[i] = &g_suspension_samples[i][g_suspension_sample_index];
        bike_fork_telemetry(g_bikes[g_viewed_slot], s[0], s[1], s[2]);
        bike_shock_telemetry(g_bikes[g_viewed_slot], s[3], s[4], s[5]);
        g_suspension_sample_index = (g_suspension_sample_index + 1) % 1024;
    }
}

void race_tick(void) { race_tick_with(nullptr, nullptr); }
