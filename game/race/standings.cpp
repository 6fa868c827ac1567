/*
 * Turns the bikes' gate crossings into a running order, then uses that order to set the laps of a
 * timed race, end the race, and judge segment times and riders who have lost the course. The
 * shared state is g_standings with g_standings_count: standings_update refills both, and the lap,
 * segment and off-course code walks them, so those answers are as fresh as the last update. For
 * riders neither local nor computer-driven, the recorded tick history tells whether they still
 * take part.
 */
#include "game/race/standings.h"

#include <cmath>

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/physics.h"
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/race/race.h"
#include "game/race/series.h"
#include "track/timing_gates.h"

void (*g_gate_standings_update)() = standings_update;

// A positive result puts a after b. The slot breaks the last tie, so two different riders never
// compare equal and the order does not depend on how the sort treats equals.
int standings_compare(const void *a, const void *b)
{
    const StandingEntry *x = (const StandingEntry *)a, *y = (const StandingEntry *)b;
    if (x->gates_passed != y->gates_passed)
        return y->gates_passed > x->gates_passed ? 1 : -1;
    if (x->last_gate_tick != y->last_gate_tick)
        return x->last_gate_tick > y->last_gate_tick ? 1 : -1;
    return (x->slot > y->slot) - (x->slot < y->slot);
}

// Counts lap ends passed, where the first lap may have its own gate count. With 3 gates in the
// first lap and 4 in later ones, 2 gates give 0 laps, 3 to 6 give 1 and 7 give 2. Without
// later-lap gates the answer stays at 1.
int laps_of_gates(int gates)
{
    int f = g_first_lap_gate_count, p = g_lap_gate_count;
    if (gates < f)
        return 0;
    return p > 0 ? (gates - f) / p + 1 : 1;
}

// Index of the gate that ends lap k (k >= 1).
static int lap_end_gate(int k) { return (k - 1) * g_lap_gate_count + g_first_lap_gate_count - 1; }

// The array needs room for MAX_RIDERS entries. Empty slots are skipped, so an entry's index is a
// race position and only its slot field leads back to the bike.
int standings_fill(StandingEntry *entries)
{
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        const Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        StandingEntry &entry = entries[count++];
        entry.slot = slot;
        entry.gates_passed = bike_get_gates_passed(bike);
        int tick = entry.gates_passed > 0 ? bike_gate_crossing_tick(bike, entry.gates_passed - 1) : 0;
        // A missing crossing counts as tick 0, which ranks the rider ahead of others with the same
        // number of gates.
        entry.last_gate_tick = tick == -1 ? 0 : tick;
    }
    heap_sort(entries, count, (int)sizeof(StandingEntry), standings_compare);
    return count;
}

// Needs g_standings freshly sorted, since entry 0 is taken as the leader.
static void timed_race_laps(void)
{
    if (g_half_laps == RACE_UNDECIDED_LAPS && g_standings_count > 0 &&
        g_tick >= g_start_tick + g_time_limit_ticks / 2)
        g_half_laps = laps_of_gates(g_standings[0].gates_passed) + 1;
    if (g_time_limit_ticks == 0 || g_tick < g_start_tick + g_time_limit_ticks || g_standings_count == 0)
        return;
    int32_t end = g_start_tick + g_time_limit_ticks;
    // The walk starts one lap before the leader's last completed one, because that last lap may
    // have ended after the time limit.
    int k = laps_of_gates(g_standings[0].gates_passed) - 1;
    if (k > g_total_laps)
        k = g_total_laps;
    if (k < 1)
        k = 1;
    // Bounded by the leader's laps: a lap nobody reached stops the walk.
    for (;;) {
        int gate = lap_end_gate(k);
        int earliest = -1;
        for (int i = 0; i < g_standings_count; i++) {
            const Bike *bike = g_bikes[g_standings[i].slot];
            if (!bike || gate < 0 || gate >= bike_get_gates_passed(bike))
                continue;
            int t = bike_gate_crossing_tick(bike, gate);
            if (t >= 0 && (earliest < 0 || t < earliest))
                earliest = t;
        }
        if (earliest < 0)
            return;
        // Lap k was completed in time, so the race runs at least through the next lap plus g_laps.
        // If lap 5 ends in time, lap 6 ends late and g_laps is 2, this raises the total to 8, and
        // the late lap 6 then caps it at 6 + 2 = 8.
        if (earliest < end) {
            if (k + g_laps + 1 > g_total_laps)
                g_total_laps = k + g_laps + 1;
            k += 1;
        } else {
            if (k + g_laps < g_total_laps)
                g_total_laps = k + g_laps;
            return;
        }
    }
}

// The record after the current tick in a replayed rider's history, or the
// newest once the recording has ended; -1 for an empty history.
static int history_following_tick(int slot)
{
    // The scan covers the whole history and assumes no order of the records; negative ticks mark
    // unused ones.
    const int32_t *ticks = g_state_history.ticks[slot];
    int following = -1, newest = -1;
    for (int i = 0; i < STATE_HISTORY_LENGTH; i++) {
        int t = ticks[i];
        if (t < 0)
            continue;
        if (t > newest)
            newest = t;
        if (t > g_tick && (following < 0 || t < following))
            following = t;
    }
    return following >= 0 ? following : newest;
}

static int still_racing(int slot)
{
    int kind = g_rider_kind[slot];
    if (kind == RIDER_LOCAL || kind == RIDER_COMPUTER)
        return 1;
    int following = history_following_tick(slot);
    if (following < 0)
        return 0;
    // A record still ahead of the clock gives a negative difference, so the rider counts as racing
    // until ten seconds after the last record.
    return (int64_t)g_tick - following <= (int64_t)(10 / TICK_SECONDS);
}

void standings_update()
{
    if (g_race_finished)
        return;
    g_standings_count = standings_fill(g_standings);
    timed_race_laps();
    for (int i = 0; i < g_standings_count; i++) {
        int slot = g_standings[i].slot;
        // One unfinished rider who is still racing keeps the race open. With no bikes at all the
        // loop has nothing to hold it, and the race ends at once.
        if (!bike_check_finished(g_bikes[slot]) && still_racing(slot))
            return;
    }
    results_build();
    // The file is written only if the first rider in the results really finished.
    if (g_standings_count > 0 && g_results_count > 0 && bike_check_finished(g_bikes[g_results[0].slot]))
        results_write("@results.txt");
    g_race_finished = 1;
    series_standings_update();
}

// Sorts an array of Bike pointers, so each argument points to a pointer. The fastest bike comes
// first.
int bike_speed_compare(const void *a, const void *b)
{
    const Bike *x = *(Bike *const *)a, *y = *(Bike *const *)b;
    float vx = body_speed(bike_get_chassis_body(x)), vy = body_speed(bike_get_chassis_body(y));
    return vy > vx ? 1 : (vy < vx ? -1 : 0);
}

// One rider's time from gate index from (the race clock's 0 when below 0) to
// gate index to, -1 when a crossing between them is missing.
static int segment_measure(const Bike *bike, int from, int to)
{
    int passed = bike_get_gates_passed(bike);
    if (to >= passed || to < 0 || from >= to)
        return -1;
    int start = from < 0 ? 0 : bike_gate_crossing_tick(bike, from);
    if (start < 0)
        return -1;
    for (int g = from + 1; g <= to; g++)
        if (bike_gate_crossing_tick(bike, g) < 0)
            return -1;
    return bike_gate_crossing_tick(bike, to) - start;
}

// Each rider's laps are averaged first and the riders after that, so someone with many laps weighs
// no more than someone with one. If nobody has a usable time the answer is one minute in ticks.
int segment_typical_ticks(int from, int to)
{
    int f_count = g_first_lap_gate_count, p = g_lap_gate_count;
    int64_t sum = 0;
    int riders = 0;
    for (int i = 0; i < g_standings_count; i++) {
        const Bike *bike = g_bikes[g_standings[i].slot];
        if (!bike)
            continue;
        int measure = -1;
        if (from < f_count || p <= 0) {
            measure = segment_measure(bike, from, to);
        } else {
            int passed = bike_get_gates_passed(bike);
            // Moves the segment back to its first occurrence after the first lap, then steps lap
            // by lap. With 3 first-lap gates and 4 per later lap, 9 to 11 becomes 5 to 7, followed
            // by 9 to 11, 13 to 15 and so on.
            int f = f_count + (from - f_count) % p, t = f + (to - from);
            int64_t lap_sum = 0;
            int laps = 0;
            for (; t < passed; f += p, t += p) {
                int d = segment_measure(bike, f, t);
                if (d >= 0) {
                    lap_sum += d;
                    laps++;
                }
            }
            if (laps > 0)
                measure = (int)(lap_sum / laps);
        }
        if (measure >= 0) {
            sum += measure;
            riders++;
        }
    }
    return riders > 0 ? (int)(sum / riders) : (int)(60 / TICK_SECONDS);
}

int rider_off_course(Bike *bike, int n)
{
    int passed = bike_get_gates_passed(bike);
    int start = g_start_tick;
    // The clock for this rider starts at the nearest recorded crossing among the three gates
    // before n, or at the race start when none is recorded.
    for (int g = n - 1; g >= 0 && g >= n - 3; g--) {
        int t = bike_gate_crossing_tick(bike, g);
        if (t != -1) {
            start = t;
            break;
        }
    }
    int end = g_tick;
    for (int g = n; g < passed; g++) {
        int t = bike_gate_crossing_tick(bike, g);
        if (t != -1) {
            end = t;
            break;
        }
    }
    for (int i = 0; i < g_standings_count; i++) {
        const Bike *reference = g_bikes[g_standings[i].slot];
        if (!reference)
            continue;
        // The standings are sorted by gates, so once a rider has not passed gate n, those behind
        // have not either and there is no reference time.
        if (bike_get_gates_passed(reference) <= n)
            return 0;
        int a = n >= 1 ? bike_gate_crossing_tick(reference, n - 1) : -1;
        int b = bike_gate_crossing_tick(reference, n);
        if (a == -1 || b == -1)
            continue;
        // Compares in seconds. With a scale of 2 and a bias of 5, a reference time of 4 s allows
        // 13 s from start to end. For gate 0 there is no previous crossing, so this is never
        // reached.
        return (float)start * (float)TICK_SECONDS +
                   (float)(b - a) * (float)TICK_SECONDS * g_off_course_scale + g_off_course_bias <=
               (float)end * (float)TICK_SECONDS;
    }
    return 0;
}

int rider_is_ghost(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
        return 1;
    int kind = g_rider_kind[slot];
    if (kind == RIDER_LOCAL || kind == RIDER_COMPUTER)
        return 0;
    // A replayed or remote rider with no record within a second of the clock.
    const int32_t *ticks = g_state_history.ticks[slot];
    int before = -1, after = -1, oldest = -1, newest = -1;
    for (int i = 0; i < STATE_HISTORY_LENGTH; i++) {
        int t = ticks[i];
        if (t < 0)
            continue;
        if (oldest < 0 || t < oldest)
            oldest = t;
        if (t > newest)
            newest = t;
        if (t < g_tick && t > before)
            before = t;
        if (t >= g_tick && (after < 0 || t < after))
            after = t;
    }
    if (newest < 0)
        return 1;
    // The fallbacks matter only outside the recorded span: a clock before all records is measured
    // against the oldest, one past them all against the newest. A gap between two records does not
    // make a ghost.
    int first = before >= 0 ? before : oldest;
    int second = after >= 0 ? after : newest;
    int second_s = (int)(1 / TICK_SECONDS);
    if (g_tick < first - second_s || g_tick > second + second_s)
        return 1;
    // The rules past this compare against the own seat of a network race;
    // offline there is none.
    return 0;
}
