// The pit board's texts, the gap and best-lap rules it shares with the results
// board, and the banner of riders about to lap the viewed one.
#include "game/hud/hud.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "game/race/race.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <cstdio>
#include <cstring>

// Whole milliseconds of a time, never negative, and small enough that its
// minutes fit an int.
static int64_t time_millis(double seconds)
{
    // Written as a negation so that NaN also gives 0.
    if (!(seconds > 0))
        return 0;
    if (seconds > 1e8)
        seconds = 1e8;
    return (int64_t)(seconds * 1000.0);
}

// Tenths are cut, not rounded, so 75.99 seconds reads 1:15.9. Minutes aren't split into hours:
// 3725 seconds reads 62:05.0.
void hud_time_tenths(char *out, size_t size, double seconds)
{
    int64_t ms = time_millis(seconds);
    snprintf(out, size, "%d:%02d.%d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000 / 100));
}

void hud_time_millis(char *out, size_t size, double seconds)
{
    int64_t ms = time_millis(seconds);
    snprintf(out, size, "%d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

// The place counts from 0. An unlisted slot gives g_standings_count, which is no valid index, so
// callers compare before they use it on g_standings.
int hud_place_of(int slot)
{
    for (int i = 0; i < g_standings_count; i++)
        if (g_standings[i].slot == slot)
            return i;
    return g_standings_count;
}

static const Bike *standing_bike(const StandingEntry *e)
{
    return e->slot >= 0 && e->slot < MAX_RIDERS ? g_bikes[e->slot] : nullptr;
}

// Positive when q is behind p. On equal gate counts the listed ticks are compared, which can
// include a penalty; otherwise both riders' own crossings of the last gate they share are. With 12
// and 10 gates passed, that is crossing index 9. An empty slot or a tick below 1 gives 0, which
// looks the same as a dead heat.
int64_t hud_gap_ticks(const StandingEntry *p, const StandingEntry *q)
{
    int64_t a, b;
    if (p->gates_passed == q->gates_passed) {
        a = p->last_gate_tick;
        b = q->last_gate_tick;
    } else {
        const Bike *pb = standing_bike(p), *qb = standing_bike(q);
        if (!pb || !qb)
            return 0;
        int both = p->gates_passed < q->gates_passed ? p->gates_passed : q->gates_passed;
        a = bike_gate_crossing_tick(pb, both - 1);
        b = bike_gate_crossing_tick(qb, both - 1);
    }
    if (a < 1 || b < 1)
        return 0;
    return b - a;
}

int hud_best_lap(const Bike *bike, int laps, float *seconds)
{
    int best = 0;
    float best_time = 0;
    // Lap 1 is left out, so a rider needs two laps done before there is a best. Equal times keep
    // the earlier lap, and with no usable lap both the result and seconds are 0.
    for (int lap = 2; lap <= laps; lap++) {
        float t = lap_time(bike, lap);
        if (t > 0 && (best == 0 || t < best_time)) {
            best = lap;
            best_time = t;
        }
    }
    *seconds = best_time;
    return best;
}

void hud_plate_make(int slot, HudPlate *plate)
{
    // Clearing first makes each text left unwritten below an empty string, including the whole
    // plate when the slot has no bike.
    memset(plate, 0, sizeof *plate);
    const Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    if (!bike)
        return;
    int place = hud_place_of(slot);
    int laps = bike_laps_done(bike);
    snprintf(plate->number, sizeof plate->number, "%s", bike_get_number(bike));
    if (g_time_trial)
        snprintf(plate->laps_place, sizeof plate->laps_place, "P%d", place + 1);
    else
        snprintf(plate->laps_place, sizeof plate->laps_place, "L%d P%d", laps + 1, place + 1);

    // Against the rider one place ahead; the leader against the second.
    int64_t gap = 0;
    // An unlisted rider has place equal to the count and must not reach the array. The leader's
    // lead prints with a plus, and the time lost to the rider ahead is negated to print with a
    // minus.
    if (place < g_standings_count && g_standings_count > 1) {
        if (place == 0)
            gap = hud_gap_ticks(&g_standings[0], &g_standings[1]);
        else
            gap = -hud_gap_ticks(&g_standings[place - 1], &g_standings[place]);
    }
    snprintf(plate->gap, sizeof plate->gap, "%+.1f ", (double)gap * TICK_SECONDS);

    double last = 0, best = 0;
    // In a time trial both times come from globals, whichever slot was asked for. In a race the
    // last lap appears only from lap 2 on, matching hud_best_lap.
    if (g_time_trial) {
        last = g_last_lap_ticks * TICK_SECONDS;
        best = g_best_lap_ticks * TICK_SECONDS;
    } else {
        if (laps > 1)
            last = lap_time(bike, laps);
        float seconds = 0;
        hud_best_lap(bike, laps, &seconds);
        best = seconds;
    }
    char text[32];
    if (time_millis(last) > 0) {
        hud_time_tenths(text, sizeof text, last);
        snprintf(plate->last, sizeof plate->last, "Last - %s ", text);
    }
    if (time_millis(best) > 0) {
        hud_time_tenths(text, sizeof text, best);
        snprintf(plate->best, sizeof plate->best, "Best - %s", text);
    }
}

// Finds riders placed ahead who have come up behind the viewed one on the track, by comparing when
// both crossed the same gate. Returns the text's length, 0 when there is nobody to announce.
int hud_lapping_text(int slot, char out[HUD_BANNER_BYTES])
{
    out[0] = 0;
    int place = hud_place_of(slot);
    int lap = g_lap_gate_count;
    if (g_standings_count < 2 || place >= g_standings_count || lap <= 0)
        return 0;
    const StandingEntry &v = g_standings[place];
    const Bike *viewed = standing_bike(&v);
    if (!viewed || v.gates_passed < g_first_lap_gate_count)
        return 0;
    size_t used = 0;
    for (int i = 0; i < place; i++) {
        const StandingEntry &r = g_standings[i];
        const Bike *rider = standing_bike(&r);
        if (!rider || r.gates_passed <= v.gates_passed)
            continue;
        // k is the viewed rider's crossing of the gate the other has just passed, one or more laps
        // earlier. With 10 gates a lap, 25 passed by the viewed rider and 33 by the other, q is 0
        // and k is 22. The -1 keeps a lead of exactly one lap at q = 0, so that 35 gives k = 24,
        // the viewed rider's newest gate.
        int64_t q = ((int64_t)r.gates_passed - v.gates_passed - 1) / lap;
        int64_t k = r.gates_passed - (q + 1) * lap - 1;
        if (k < 0 || k > INT32_MAX)
            continue;
        int64_t t = bike_gate_crossing_tick(viewed, (int)k);
        if (t < 0)
            continue;
        // The first time is how long the viewed rider has gone on since that gate, the second how
        // long after them the other reached it. Only a rider at most 3 seconds back is announced,
        // and only while the gate is at most 15 seconds old for the viewed rider.
        double behind = ((double)v.last_gate_tick - t) * TICK_SECONDS;
        double ahead = ((double)r.last_gate_tick - t) * TICK_SECONDS;
        if (behind > 15 || !(ahead > 0) || ahead > 3)
            continue;
        int n = snprintf(out + used, HUD_BANNER_BYTES - used, " %.5s (%.1f) ", bike_get_number(rider), ahead);
        // snprintf returns the length it wanted, not what fitted, so a full banner is pinned to
        // its last byte and the loop ends before the remaining size could wrap.
        if (n < 0 || used + (size_t)n >= HUD_BANNER_BYTES - 1) {
            used = HUD_BANNER_BYTES - 1;
            break;
        }
        used += (size_t)n;
    }
    out[used] = 0;
    return (int)used;
}
