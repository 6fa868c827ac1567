// The camera views the main loop draws by view mode, and their pure steps.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#define TICKER_CELL_WIDTH 21.5f
#define TICKER_MAX_CELLS 64

// The view dispatch installed in g_view_draw.
void views_draw(int mode, int slot);

void tv_view_draw();
void first_person_view_draw(dBodyID rider_body, int viewed_slot);

// One ticker cell: its left edge and the listed entry it shows (n: the separator).
struct TickerCell {
    float x;
    int entry;
};
// The cells of the running-order ticker at clock for n listed riders on a
// screen w line units wide; their number.
int ticker_cells(double clock, int n, float w, TickerCell *out, int room);
// The gap in ticks of a rider behind the first listed one: equal gate counts
// compare the last crossing ticks, else both crossings of the last gate both
// passed (none passed: 0); 0 when either tick is below 1.
int ticker_gap_ticks(const void *rider, int gates, int32_t tick, const void *first, int first_gates,
                     int32_t first_tick, int (*crossing)(const void *rider, int gate));
// "%7.3f" seconds of a gap.
void ticker_gap_text(int gap_ticks, char out[16]);

enum LapBoard { LAP_BOARD_GREEN = 0, LAP_BOARD_WHITE = 1, LAP_BOARD_CHEQUERED = 2 };
// Laps the leader is on (0 on the first lap before its gates) and the board it shows.
int lap_board_laps(int gates_passed, int first_count, int lap_count);
int lap_board_kind(int laps, int total_laps);

// The eye in the rider body's frame at a height setting 0..1.
void first_person_eye_local(float height, float out[3]);
// Tilts the camera matrix down by angle degrees about its right axis.
void first_person_tilt(float m[9], float angle_degrees);
