// The race as a whole: who rides in which slot, the race clock beyond the
// tick, the results, and the rules that start a race and decide its end.
#pragma once

#include <cstdint>

#include "bike/autopilot/gates.h"
#include "track/race_limits.h"
#include "track/timing_gates.h"

struct Bike;

// What a lineup slot asks for.
enum EntryKind {
    ENTRY_EMPTY = 0,             // nobody (during demo playback: the next recorded rider)
    ENTRY_HUMAN = 1,             // the player on this machine
    ENTRY_ROBOT = 2,             // the next robot of the shuffled roster
    ENTRY_ROBOT_TWO_STROKE = 3,  // a roster robot on a 125
    ENTRY_ROBOT_FOUR_STROKE = 4, // a roster robot on a 250
    ENTRY_NETWORK = 5,           // a remote rider the network client described
    ENTRY_ROSTER = 1000,         // plus n: the roster robot numbered n
};

#define ROBOT_ROSTER_SIZE 80
#define MODEL_ALIAS_COUNT 4
// Lifts of a quarter foot tried before a bike is given up as unplaceable (100 ft).
#define PLACEMENT_MAX_LIFTS 400
#define RACE_UNDECIDED_LAPS 1000000

struct RobotRosterEntry {
    const char *number;
    const char *personality;
    const char *model;
    const char *rider_texture;   // null: the bike's default skin
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheel_texture;
};

extern const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE];

// Race state
extern int g_lineup[MAX_RIDERS];
extern int32_t g_intro_ticks;
extern int32_t g_time_limit_ticks;
extern int32_t g_total_laps;
extern int32_t g_half_laps;
extern int g_race_finished;
extern int g_viewed_slot;
extern int g_track_reload;
extern int g_lines_skill;
extern float g_start_position[3];
extern int32_t g_false_start_ticks;
extern int32_t g_best_lap_ticks;
extern int32_t g_last_lap_ticks;
extern float g_off_course_bias;   // seconds
extern float g_off_course_scale;
extern float g_start_gate_values[MAX_RIDERS]; // 1 while a starting gate is up, falling to 0
extern StandingEntry g_results[MAX_RIDERS];
extern int g_results_count;
extern int g_suspension_graph;
extern float g_suspension_samples[6][1024];
extern int g_suspension_sample_index;

// Roster and lineup (race_roster.cpp).
// The shuffled roster order for a seed: every entry leaves its place.
void roster_shuffle(int order[ROBOT_ROSTER_SIZE], uint32_t seed);
// The start tick drawn from the generator: 13 to 15 s.
int32_t race_start_tick_draw(void);
// Resolves the roster row a robot kind takes at robot position k, moving the
// found row to position k of order; -1 when robots are used up (at most 80).
int roster_pick(int order[ROBOT_ROSTER_SIZE], int k, int kind);
// Normalises a lineup as race start does: one human at most, a robot in slot 0
// when everything is empty (without a demo). Returns the slot to view, or
// `viewed` when the lineup had nobody.
int lineup_normalise(int lineup[MAX_RIDERS], int viewed, int playing_demo);
// The grid position of a network race's slot: the player's from the server
// (0 while not in its race), every other rider after the grid's positions in
// slot order, stepping over the player's own when that lies beyond the grid.
// network_riders counts the remote riders placed so far.
int network_grid_slot(int kind, int own, int grid_count, int *network_riders);
// The grid position of starting place p (x, z, heading).
void grid_position(int p, float *x, float *z, float *heading);
// 1 when race start must load the track.
int race_track_needs_load(const char *loaded, const char *chosen, int network, int edited, int reload);

// Race start (race_start.cpp).
// Empties a slot: its engine voice and bike freed, the slot remote.
void rider_slot_free(int m);
void race_start(const int *lineup, int play_demo, int record, int32_t time_limit_ticks, int laps, int skill);
void solo_reset(void);
// The shell's race start: the offline lineup g_lineup; 1 when a race with riders began.
int race_start_lineup(int play_demo, int record, int32_t time_limit_ticks, int32_t laps, float skill);
// The lines learned on the loaded track saved under the skill's file (when a
// race read one) and then forgotten; race start and shutdown both do it.
void race_lines_keep(void);
// Empties a racing line as a new race finds it.
void racing_line_forget(RacingLine *line);
// Drops crowded first-lap lines until fewer than 44 of a section have points.
void lines_prune(void);
// Places a bike at (x, z) facing heading on the ground; 0 when it stayed stuck.
int bike_place_at(Bike *bike, float x, float z, float heading);

// Standings and results (standings.cpp, results.cpp).
int bike_speed_compare(const void *a, const void *b);
int segment_typical_ticks(int from, int to);
int rider_off_course(Bike *bike, int n);
int rider_is_ghost(int slot);
// Entries for every slot with a bike, sorted; their count.
int standings_fill(StandingEntry *entries);
// Laps of a rider who passed g gates.
int laps_of_gates(int gates);
// Builds g_results with the missed-gate penalties and best laps.
void results_build(void);
// The best lap of a results entry (0 for none).
int result_best_lap(const Bike *bike, int laps);
// Writes the results text to the "@" name given, through a new file renamed into place.
int results_write(const char *name);
void trackinfo_save(void);

// The race tick (race_tick.cpp).
void race_tick(void);
// The starting gates for this tick (their fall after the start).
void start_gates_update(void);
