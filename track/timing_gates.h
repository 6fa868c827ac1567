// The timing gates of a track, the two ordered lap lists, the starting grid
// with its starting-gate statues, and the racing-line tables sized by them.
#pragma once

#include <cstdint>

#include "track/race_limits.h"

struct Stream;

#define MAX_TIMING_GATES 256
#define MAX_LAP_GATE_ENTRIES 256
// Added to a lap entry whose gate is timed but starts no new racing-line section.
#define LAP_GATE_NO_SWITCH_POINT 100000
#define LINES_PER_SECTION 45
#define LINE_PLANS 3
#define LINE_EMPTY_TICKS 1000000

#define START_GATE_MODEL "@startgate.vm"
#define START_GATE_TEXTURE "@startgate.ppm"
#define START_GATE_SHAPE "@startgate.shp"

struct TimingGate {
    float position[3];
    float direction[3]; // the way the gate is passed; not normalised
    float radius;
    int32_t rider_down; // set each frame by the world renderer
};

struct StartingGrid {
    float positions[MAX_RIDERS][3];
    float headings[MAX_RIDERS]; // radians in [-pi, pi]
    float fall_angles[MAX_RIDERS];
    int32_t gate_statues[MAX_RIDERS]; // index in g_statues
    int32_t count;
};

struct LinePoint {
    float position[3];
    float speed; // negative when both wheels were off the ground
    float lean;
};

struct RacingLine {
    LinePoint *points;
    int32_t point_count; // 0 marks an empty slot
    int32_t section_ticks;
    int32_t pair_ticks;
    int32_t tested;
    int32_t best_section_ticks;
    int32_t best_pair_ticks;
    int32_t sum_section_ticks;
    int32_t sum_pair_ticks;
    int32_t cancels;
    int32_t last_picked_tick;
    int32_t id; // 0 names no line
};

struct LineSection {
    RacingLine lines[LINES_PER_SECTION];
};

extern TimingGate *g_gates;
extern int32_t g_gate_count;
// The first-lap entries, then the normal-lap entries.
extern int32_t *g_lap_gates;
extern int32_t g_first_lap_gate_count;
extern int32_t g_lap_gate_count;
extern int32_t g_first_lap_section_count;
extern int32_t g_lap_section_count;
extern StartingGrid g_starting_grid;
extern LineSection *g_line_sections;
// LINE_PLANS plans of one line id per section.
extern int32_t *g_line_plans;
extern int32_t g_line_next_id;

// Fills the gates, lap lists, grid and line tables from the file and adds the
// starting-gate statues; a missing or failing file leaves no gates.
void timing_gates_read(const char *path);
void timing_gates_read_stream(Stream *stream);
int timing_gates_save();
void timing_gates_write(Stream *stream);
// Makes a racing line empty (its points freed).
void racing_line_clear(RacingLine *line);
// Frees the gates, lap lists and line tables.
void timing_gates_free();
