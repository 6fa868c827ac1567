// Moving a demo's playback: forward by running race ticks without roost,
// backward (and, in old demos, anywhere) by stepping the read position back
// and reading again from there.
#include "game/demo/demo.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/state_history.h"
#include "game/race/standings.h"
#include "bike/draw/roost.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

static int pure_playback(void)
{
    int any = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (!g_bikes[slot])
            continue;
        if (g_rider_kind[slot] != RIDER_REMOTE)
            return 0;
        any = 1;
    }
    return any;
}

// Every bike forgets the gates it crossed after the target (or never did).
static void gates_cut_back(int32_t target)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        int n = bike_get_gates_passed(bike);
        while (n > 0) {
            int crossed = bike_gate_crossing_tick(bike, n - 1);
            if (crossed >= 0 && crossed <= target)
                break;
            n--;
        }
        if (n != bike_get_gates_passed(bike))
            bike_reset_gates(bike, n);
    }
    if (g_demo_race.finish_clear)
        g_demo_race.finish_clear();
    standings_update();
}

// A tick from the clock and a number of seconds, kept inside the clock's range.
static int32_t seek_target(double ticks)
{
    if (!(ticks > 0))
        return 0;
    return ticks >= 2147483647.0 ? 2147483647 : (int32_t)ticks;
}

int demo_seek(float seconds)
{
    if (!g_demo_in || g_demo_out || !pure_playback() || !(seconds == seconds))
        return 0;
    int32_t saved_roost = g_roost_frequency;
    int old = g_demo_reader.version != 6;
    if (seconds <= 0 || (old && !g_accurate_skip)) {
        int32_t target = seek_target(g_tick + seconds / TICK_SECONDS - 1.0);
        if (!old) {
            int32_t stop = target - DEMO_READ_AHEAD_TICKS;
            demo_step_back(&g_demo_reader, stop > 0 ? stop : 0);
        } else if (!demo_frame_seek(&g_demo_reader, target)) {
            g_roost_frequency = saved_roost;
            return 0;
        }
        g_demo_reader.read_tick = target;
        if (target < g_tick)
            gates_cut_back(target);
        g_tick = target;
        state_history_clear_all();
        demo_read_tick();
        g_roost_frequency = 0;
        g_demo_race.tick();
    } else {
        int32_t target = seek_target(g_tick + seconds / TICK_SECONDS);
        g_roost_frequency = 0;
        while (g_tick < target)
            g_demo_race.tick();
    }
    g_roost_frequency = saved_roost;
    return 1;
}
