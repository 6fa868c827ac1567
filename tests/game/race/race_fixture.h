// Riders whose gate records a test writes by hand, on the in-memory gate
// track of the timing tests, with the race globals saved and restored.
#pragma once

#include "game/race/race.h"
#include "game/race/standings.h"
#include "tests/bike/autopilot/gate_fixture.h"
#include "bike/autopilot/gates.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <vector>

class RaceTest : public GateTest {
protected:
    int32_t saved_limit = 0, saved_total = 0, saved_half = 0, saved_results_count = 0;
    int saved_finished = 0, saved_kind[MAX_RIDERS] = {};
    StandingEntry saved_results[MAX_RIDERS] = {};

    void SetUp() override
    {
        GateTest::SetUp();
        saved_limit = g_time_limit_ticks;
        saved_total = g_total_laps;
        saved_half = g_half_laps;
        saved_finished = g_race_finished;
        saved_results_count = g_results_count;
        memcpy(saved_kind, g_rider_kind, sizeof g_rider_kind);
        memcpy(saved_results, g_results, sizeof g_results);
        g_time_limit_ticks = 0;
        g_total_laps = g_half_laps = 3;
        g_race_finished = 0;
        g_results_count = 0;
        for (int &k : g_rider_kind)
            k = RIDER_COMPUTER;
        gate_track_f3_l4();
    }

    void TearDown() override
    {
        g_time_limit_ticks = saved_limit;
        g_total_laps = saved_total;
        g_half_laps = saved_half;
        g_race_finished = saved_finished;
        g_results_count = saved_results_count;
        memcpy(g_rider_kind, saved_kind, sizeof g_rider_kind);
        memcpy(g_results, saved_results, sizeof g_results);
        GateTest::TearDown();
    }

    // A rider in the slot whose crossings are the given seconds (-1: missed).
    Bike *timed(int slot, const std::vector<double> &seconds)
    {
        Bike *b = rider(slot);
        for (size_t i = 0; i < seconds.size(); i++)
            bike_set_gate_tick(b, (int)i, seconds[i] < 0 ? -1 : (int)(seconds[i] * 128));
        b->gates.gates_passed = (int)seconds.size();
        return b;
    }
};
