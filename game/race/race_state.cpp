// The race's own state beyond the clock in the shared globals.
#include "game/race/race.h"
#include "bike/autopilot/gates.h"
#include "track/race_limits.h"

// The player in slot 0 until the New Race screen fills the lineup.
int g_lineup[MAX_RIDERS] = {ENTRY_HUMAN};
int32_t g_intro_ticks = 640;
int32_t g_time_limit_ticks;
int32_t g_total_laps;
int32_t g_half_laps;
int g_race_finished;
int g_track_reload;
int g_lines_skill = -1;
float g_start_position[3];
int32_t g_false_start_ticks;
int32_t g_best_lap_ticks;
int32_t g_last_lap_ticks;
float g_off_course_bias = 10.0f;
float g_off_course_scale = 1.5f;
float g_start_gate_values[MAX_RIDERS];
StandingEntry g_results[MAX_RIDERS];
int g_results_count;
int g_suspension_graph;
float g_suspension_samples[6][1024];
int g_suspension_sample_index;
