// Racing lines: the samples riders who are not computer riders leave behind,
// the database of up to LINES_PER_SECTION lines per section that learns from
// them, the feedback of the computer riders, the analysis that chains lines
// into laps, and the lines files that keep them between runs.
#pragma once

#include "track/timing_gates.h"

#include <cstdint>

struct Bike;
struct Stream;

#define LINE_SAMPLE_TICKS 32
// What a cancellation costs a line's expected time: five seconds of ticks.
#define LINE_CANCEL_PENALTY 640
// Cost of a chain that does not exist.
#define LINE_NO_CHAIN 100000000
// The "no line" choice in the chain tables.
#define LINE_NONE LINES_PER_SECTION
// Points a lines file may give one line (over seven hours of samples).
#define LINE_MAX_POINTS 100000

typedef uint8_t LineChoiceTable[LINES_PER_SECTION][LINES_PER_SECTION];
typedef int32_t LineCostTable[LINES_PER_SECTION][LINES_PER_SECTION];

// Learning (racing_line.cpp).
int64_t line_expected_ticks(const RacingLine *line);
// The line to overwrite in a full section, or -1.
int line_evict_pick(const LineSection *section);
float autopilot_path_progress(const Bike *bike);
// The section of database slot `slot`, or null.
LineSection *line_section_at(int slot);
// Looks a line up by id in a database slot (null for id 0 or not there).
RacingLine *line_find(int slot, int id);
// The parts of gate_check that learn: the sample every LINE_SAMPLE_TICKS,
// a new fall, a gate taken while fallen, and a switch point crossed at the
// given window offset (entry n, before gates_passed advances).
void line_sample(Bike *bike);
void line_fall(Bike *bike);
void line_cancel_current(Bike *bike);
void line_section_end(Bike *bike, int n, int window_offset);
// Empties every line of the database (points freed).
void lines_empty();

// Analysis (line_analysis.cpp).
void circle_centre_xz(float out[3], const float p1[3], const float p2[3], const float p3[3]);
// 255 at [i][j] when line i of the first section continues into line j of the second.
void line_links_test(LineChoiceTable links, const LineSection *from, const LineSection *to);
int32_t line_cost(const RacingLine *line, int mode);
// Chain costs over race sections first .. first + count - 1 into the section
// after them; choices holds count - 1 tables (may be null when count <= 1).
void line_links_build(LineChoiceTable *choices, LineCostTable costs, int first, int count, int mode);
void line_best_chain(int plan, int mode);
void line_plans_build();
int segment_straddles(const float a[3], const float b[3], const float c[3], const float d[3]);
// The point on the fastest learned line ahead that a rider steers toward (the
// next gate where there is no line); 0 and nothing written without gates.
int line_target_point(const Bike *bike, float out[3]);

// Files (line_files.cpp).
// 1 while the riders' lines are learned and written back (a setting).
extern int32_t g_learn_lines;
extern const char *const LINE_FILE_NAMES[3];  // by robot skill: novice, amateur, expert
void lines_write(Stream *stream);
// Writes "@<track>/<name>" when learning is on; a new file renamed into place.
void lines_save(const char *name);
// Reads one record into the line, or skips it for a null line; 1 when its
// nine numbers were there.
int line_record_read(Stream *stream, RacingLine *line);
// Fills the emptied database from a lines file; 1 when the header matched.
int lines_read_stream(Stream *stream);
int lines_load(const char *name);
