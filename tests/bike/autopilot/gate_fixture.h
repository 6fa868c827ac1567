// A track of timing gates made in memory and a headless bike whose front
// wheel and chassis the test places by hand: the timing and line learning
// run without any riding.
#pragma once

#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "track/race_limits.h"
#include "game/race/race.h"
#include "track/timing_gates.h"

#include "tests/bike/physics/bike_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

struct GateLayout {
    float x, z;    // position (y is 0)
    float dx, dz;  // the way through
    float radius;
};

// Sets the gate tables, the lap lists and an empty line database.
inline void gate_track_make(const std::vector<GateLayout> &gates, const std::vector<int> &first,
                            const std::vector<int> &lap)
{
    timing_gates_free();
    g_gate_count = (int)gates.size();
    g_gates = (TimingGate *)calloc(gates.size(), sizeof(TimingGate));
    for (size_t i = 0; i < gates.size(); i++) {
        g_gates[i].position[0] = gates[i].x;
        g_gates[i].position[2] = gates[i].z;
        g_gates[i].direction[0] = gates[i].dx;
        g_gates[i].direction[2] = gates[i].dz;
        g_gates[i].radius = gates[i].radius;
    }
    g_first_lap_gate_count = (int)first.size();
    g_lap_gate_count = (int)lap.size();
    g_lap_gates = (int32_t *)calloc(first.size() + lap.size(), sizeof(int32_t));
    g_first_lap_section_count = g_lap_section_count = 0;
    for (size_t i = 0; i < first.size(); i++) {
        g_lap_gates[i] = first[i];
        g_first_lap_section_count += first[i] < LAP_GATE_NO_SWITCH_POINT;
    }
    for (size_t i = 0; i < lap.size(); i++) {
        g_lap_gates[first.size() + i] = lap[i];
        g_lap_section_count += lap[i] < LAP_GATE_NO_SWITCH_POINT;
    }
    int sections = g_first_lap_section_count + g_lap_section_count;
    g_line_sections = (LineSection *)calloc((size_t)sections, sizeof(LineSection));
    g_line_plans = (int32_t *)calloc((size_t)sections * LINE_PLANS, sizeof(int32_t));
    for (int s = 0; s < sections; s++)
        for (RacingLine &line : g_line_sections[s].lines)
            racing_line_clear(&line);
    g_line_next_id = 0;
}

// Six gates 100 ft apart along x, passed toward +x; the first lap takes 0 1 2,
// every further lap 3 4 5 2: F = 3, L = 4, entries 2, 6, 10 end laps 1, 2, 3.
inline void gate_track_f3_l4()
{
    std::vector<GateLayout> gates;
    for (int i = 0; i < 6; i++)
        gates.push_back({100.0f * (float)i, 0, 1, 0, 10});
    gate_track_make(gates, {0, 1, 2}, {3, 4, 5, 2});
}

class GateTest : public BikeTest {
protected:
    int32_t saved_tick = 0, saved_start_tick = 0, saved_laps = 0, saved_debug = 0, saved_learn = 0, saved_next_id = 0;
    int saved_standings_count = 0, saved_race_finished = 0;
    Bike *saved_bikes[MAX_RIDERS] = {};
    StandingEntry saved_standings[MAX_RIDERS] = {};
    std::vector<Bike *> extra;

    void SetUp() override
    {
        BikeTest::SetUp();
        saved_tick = g_tick;
        saved_start_tick = g_start_tick;
        saved_laps = g_laps;
        saved_debug = g_debug_level;
        saved_learn = g_learn_lines;
        saved_next_id = g_line_next_id;
        saved_standings_count = g_standings_count;
        // A race finished by an earlier test would freeze the standings.
        saved_race_finished = g_race_finished;
        g_race_finished = 0;
        memcpy(saved_bikes, g_bikes, sizeof g_bikes);
        memcpy(saved_standings, g_standings, sizeof g_standings);
        memset(g_bikes, 0, sizeof g_bikes);
        g_tick = 0;
        g_start_tick = 0;
        g_laps = 3;
        g_debug_level = 0;
        g_standings_count = 0;
    }

    void TearDown() override
    {
        timing_gates_free();
        for (Bike *b : extra)
            bike_destroy(b);
        extra.clear();
        g_tick = saved_tick;
        g_race_finished = saved_race_finished;
        g_start_tick = saved_start_tick;
        g_laps = saved_laps;
        g_debug_level = saved_debug;
        g_learn_lines = saved_learn;
        g_line_next_id = saved_next_id;
        g_standings_count = saved_standings_count;
        memcpy(g_bikes, saved_bikes, sizeof g_bikes);
        memcpy(g_standings, saved_standings, sizeof g_standings);
        BikeTest::TearDown();
    }

    // A bike in a rider slot, in g_bikes so the standings see it.
    Bike *rider(int slot)
    {
        Bike *b = bike_create("crf450(2013)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        extra.push_back(b);
        g_bikes[slot] = b;
        return b;
    }

    static void wheel_at(Bike *b, float x, float y, float z)
    {
        dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], x, y, z);
    }

    static void chassis_at(Bike *b, float x, float y, float z, float vx = 0, float vy = 0, float vz = 0)
    {
        dBodySetPosition(b->bodies[BODY_CHASSIS], x, y, z);
        dBodySetLinearVel(b->bodies[BODY_CHASSIS], vx, vy, vz);
    }

    // Puts the front wheel just past the gate of entry n and runs one tick of timing.
    static void through(Bike *b, int n)
    {
        const TimingGate &g = g_gates[lap_entry_gate(n)];
        float len = sqrtf(g.direction[0] * g.direction[0] + g.direction[2] * g.direction[2]);
        wheel_at(b, g.position[0] + 0.5f * g.direction[0] / len, 0, g.position[2] + 0.5f * g.direction[2] / len);
        gate_check(b);
        g_tick++;
    }

    // Front wheel far from every gate for one tick.
    static void away(Bike *b)
    {
        wheel_at(b, -5000, 0, -5000);
        gate_check(b);
        g_tick++;
    }
};
