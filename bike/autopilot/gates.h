// Timing through the track's gates: where each rider is along the race's one
// long sequence of gate entries (the first-lap list, then the normal-lap list
// once per further lap), the tick each entry was crossed, laps, lap times and
// the finish, and which racing-line section a rider is in.
#pragma once

#include "track/race_limits.h"

#include <cstdint>

struct Bike;

// The running order of the race, kept by the race's standings: every rider
// with a bike, by gates passed and then by the tick of the last gate.
struct StandingEntry {
    int slot;
    int gates_passed;
    int last_gate_tick;
};
extern StandingEntry g_standings[MAX_RIDERS];
extern int g_standings_count;
// Re-sorts the running order after every accepted gate: the race's
// standings_update, filled in where the standings are defined.
extern void (*g_gate_standings_update)();

// A lap entry's window is looked at this many entries behind and ahead.
#define GATE_WINDOW_SIZE 5

// Position in g_lap_gates of entry n of the race's sequence (-1 without gates).
int lap_gate_entry(int n);
// Gate number of entry n of the race's sequence (-1 without gates).
int lap_entry_gate(int n);
// 1 when entry n starts a new racing-line section.
int lap_entry_is_switch_point(int n);
// 1 when entry n is the last gate of a lap.
int lap_entry_ends_lap(int n);
// The line-database section serving race section s (-1 for s < 0 or no sections).
int line_section_slot(int s);
// Racing-line section of a rider who has passed count entries.
int gate_section_index(int count);

// Once per tick and rider: the crossing test and the line learning.
void gate_check(Bike *bike);

int bike_get_gates_passed(const Bike *bike);
// The tick entry n was crossed, or -1.
int bike_gate_crossing_tick(const Bike *bike, int n);
// Stores a crossing tick without moving gates_passed (gate times from the server).
void bike_set_gate_tick(Bike *bike, int n, int tick);
// Rewinds the record to n entries passed.
void bike_reset_gates(Bike *bike, int n);
int bike_laps_done(const Bike *bike);
// Seconds of a completed lap (lap < 0: the last one), 0 when not available.
float lap_time(const Bike *bike, int lap);
// The finish rule; a finish is latched in the bike.
int bike_check_finished(Bike *bike);
