// The race tick's fixed order: contacts are collected for the coming world
// step, the world steps once, and only then does each bike's own physics add
// what acts in the next step.
#include "game/race/race_tick.h"

#include "game/demo/demo.h"

#include "bike/autopilot/autopilot.h"
#include "bike/physics/bike.h"
#include "bike/rider/crash.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/physics.h"
#include "bike/draw/roost.h"
#include "bike/draw/ruts.h"
#include "bike/physics/world.h"
#include "files/shape.h"
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/standings.h"
#include "platform/vesk_core.h"
#include "terrain/terrain.h"
#include "track/statue.h"
#include "track/timing_gates.h"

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

static int online(void) { return g_net_socket >= 0; }

// Offline every simulated bike meets the track and every other simulated
// bike, fastest first; replayed riders take no contacts.
static void race_tick_collide_offline(void)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (bike && g_rider_kind[slot] != RIDER_REMOTE)
            bike_collide_track(bike);
        else if (bike)
            bike_collide_replay(bike);
    }
    int n = bikes_by_speed();
    for (int i = 0; i < n; i++)
        bike_reach(g_bikes[g_collide_order[i]], g_reach[i]);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (reaches_overlap(g_reach[i], g_reach[j]))
                bike_collide_pair(g_bikes[g_collide_order[i]], g_bikes[g_collide_order[j]], 0);
}

// Out of the racing for contacts: finished, no gate passed yet, or off the
// course on one of its last few gates.
static int rider_out_of_contact(Bike *bike)
{
    int passed = bike_get_gates_passed(bike);
    if (bike_check_finished(bike) || passed == 0)
        return 1;
    for (int g = passed - 3 > 1 ? passed - 3 : 1; g <= passed; g++)
        if (rider_off_course(bike, g))
            return 1;
    return 0;
}

// Online, which remote bikes the own bike may touch: none whose states have
// stopped coming, and once the race is under way only riders who are racing
// the same stretch as the own rider.
// own_out: -1 before the race is under way (or with one rider), else whether
// the own rider is out of the racing; it is the same for every remote rider.
static int remote_listed(int slot, Bike *own, int own_out)
{
    int own_slot = g_net_slot < MAX_RIDERS ? (int)g_net_slot : -1;
    if (!own)
        return 1;
    if (slot != own_slot && ((double)((int64_t)g_tick - g_entry_state_tick[slot])) * TICK_SECONDS >= 1.0)
        return 0;
    if (own_out < 0 || own_out)
        return 1;
    return !rider_out_of_contact(g_bikes[slot]);
}

static void race_tick_collide_online(void)
{
    Bike *own = g_net_slot < MAX_RIDERS ? g_bikes[g_net_slot] : nullptr;
    int own_out = -1;
    if (own && g_standings_count >= 2 &&
        ((double)((int64_t)g_tick - g_start_tick)) * TICK_SECONDS >= (double)g_off_course_bias)
        own_out = rider_out_of_contact(own);
    int listed[MAX_RIDERS];
    float speed[MAX_RIDERS];
    int n = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike || g_rider_kind[slot] != RIDER_REMOTE || !remote_listed(slot, own, own_out))
            continue;
        bike_collide_replay(bike);
        // Fastest first, ties in slot order; NaN speeds go last.
        float v = body_speed(bike->bodies[BODY_CHASSIS]);
        int i = n++;
        while (i > 0 && (v > speed[i - 1] || (speed[i - 1] != speed[i - 1] && v == v))) {
            speed[i] = speed[i - 1];
            listed[i] = listed[i - 1];
            i--;
        }
        speed[i] = v;
        listed[i] = slot;
    }
    if (!own)
        return;
    bike_collide_track(own);
    // Warm-up watchers touch only the ground and the statues.
    if (g_net_joined_race >= MAX_RIDERS)
        return;
    for (int i = 0; i < n; i++) {
        Bike *remote = g_bikes[listed[i]];
        if (bike_collide_pair(own, remote, 1))
            bike_wake_on_contact(remote);
        if (bike_is_awake(remote))
            bike_collide_track(remote);
    }
}

void race_tick_collide(void)
{
    if (online())
        race_tick_collide_online();
    else
        race_tick_collide_offline();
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

// Online the start is the server's: a rider who leaves the grid before it is
// held for 15 s from the start.
void false_start_rule(Bike *bike)
{
    if (g_false_start_ticks > 0) {
        g_false_start_ticks -= 1;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_dab(bike, 1);
        return;
    }
    if (g_tick > g_start_tick)
        return;
    bike_set_dab(bike, 1);
    const dReal *p = dBodyGetPosition(bike_get_chassis_body(bike));
    double dx = p[0] - g_start_position[0], dy = p[1] - g_start_position[1], dz = p[2] - g_start_position[2];
    if (dx * dx + dy * dy + dz * dz >= 9.0) {
        g_false_start_ticks = (int32_t)(15 / TICK_SECONDS) + (g_start_tick - g_tick);
        message_print("15 second false start penalty");
    }
}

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
        if (online() && g_rider_kind[slot] == RIDER_REMOTE)
            bike_fade_awake(bike);
        if (online() && g_rider_kind[slot] == RIDER_LOCAL)
            false_start_rule(bike);
#ifdef KV_CHECK_CONTROLS
        controls_check(bike, slot);
#endif
        bike_physics_step(bike);
        // Online the server times the remote riders; offline replayed riders
        // are timed here like everyone (a time trial's ghost closes laps).
        if (!online() || g_rider_kind[slot] == RIDER_LOCAL) {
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

// How long after the drop a bike pushing its gate can still hold it up.
static const int32_t START_GATE_HOLD_TICKS = 32;

void start_gates_update(void)
{
    int32_t s = g_start_tick;
    if (online() && g_net_joined_race >= MAX_RIDERS)
        s += 127;
    // Gates move until every one is down, however late that is; a gate at 0
    // is left alone, so a race long past its start costs nothing here.
    for (int p = 0; p < g_starting_grid.count && p < MAX_RIDERS; p++) {
        int index = g_starting_grid.gate_statues[p];
        if (index < 0 || index >= (int)g_statues.count || g_start_gate_values[p] <= 0)
            continue;
        Statue *statue = (Statue *)grow_array_at(&g_statues, index);
        if (g_tick > s) {
            // A bike leaning on the gate this tick holds it where it is, but
            // only just after the drop: a rider revving against the bar must
            // not keep it up for good.
            if (statue->update_tick == g_tick && g_tick <= s + START_GATE_HOLD_TICKS)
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
        // The lap's recording ends and the fastest lap rides again in slot 1.
        int ghost_gates = chased ? bike_get_gates_passed(chased) : -1;
        demo_time_trial_lap_change(lap, bike_get_gates_passed(player), ghost_gates);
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
    // Replayed riders are posed from their records first; warm-up watchers
    // see the race 127 ticks late.
    int32_t pose_tick = online() && g_net_joined_race >= MAX_RIDERS ? g_tick - 127 : g_tick;
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_bikes[slot] && g_rider_kind[slot] == RIDER_REMOTE)
            state_history_apply(slot, pose_tick);

    int laps_before[2] = {-1, -1};
    if (g_time_trial)
        for (int s = 0; s < 2; s++)
            if (g_bikes[s])
                laps_before[s] = bike_laps_done(g_bikes[s]);

    // Contacts for the coming world step: the track and the pairs, fastest
    // bike first; replayed riders take none.
    race_tick_collide();

    race_tick_roost();

    physics_world_step();
    race_tick_ruts();
    race_tick_bikes(control, user);

    roost_particles_update();
    start_gates_update();
    g_tick += 1;
    if (online() && (g_tick & 511) == 511)
        standings_update();
    demo_write_tick(0);
    demo_read_tick();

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
