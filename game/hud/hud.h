// The HUD over the viewed rider's view (instruments, pit board, lapping banner,
// name tag, lean arc, track map, race title) and the overlays drawn in every view
// with a track (results board, frame rate, race time, ping, render statistics,
// the dab notice, message lines).
//
// Each layer is a pure producer (race state in; texts and vertices out, tested
// without a window) and a thin GL drawer that walks what the producer made.
#pragma once

#include "files/services.h"
#include "bike/autopilot/gates.h"
#include "track/race_limits.h"
#include "game/view/render_stats.h"

#include <cstddef>
#include <cstdint>

struct Bike;

// Samples in each telemetry ring of the suspension graphs.
#define HUD_GRAPH_SAMPLES 1024
// The lean arc: beyond this lean (36 degrees) it turns red.
#define HUD_LEAN_RED 0.6283185307179586f
#define HUD_LEAN_MAX_PIECES 64
// The lapping banner's text, with its terminator.
#define HUD_BANNER_BYTES 1024

// The name of the points-series event being raced, null outside a series (the
// series code's by default; a test may put its own).
extern const char *(*g_hud_series_event)();

// Drawn by the main loop once per frame while the HUD shows.
void hud_draw(int slot);
void overlays_draw(int slot);

// Times: cut to whole milliseconds first, never negative.
// "%d:%02d.%d" (minutes, seconds, tenths).
void hud_time_tenths(char *out, size_t size, double seconds);
// "%d:%02d.%03d" (minutes, seconds, milliseconds).
void hud_time_millis(char *out, size_t size, double seconds);

// Index of the slot in g_standings, g_standings_count when absent.
int hud_place_of(int slot);
// Ticks from P's to Q's passing of the same point: their last crossings when
// they passed as many gates, else the crossings of the last gate both passed;
// 0 when either crossing is missing or before tick 1.
int64_t hud_gap_ticks(const StandingEntry *p, const StandingEntry *q);
// The best lap of a rider with laps done (lap 1, from the start, never counts):
// its number and seconds, 0 (and 0 s) when there is none.
int hud_best_lap(const Bike *bike, int laps, float *seconds);

// The pit board's texts for a slot with a bike.
struct HudPlate {
    char number[8];
    char laps_place[32];  // "L%d P%d", or "P%d" in a time trial
    char gap[32];         // "%+.1f "
    char last[48];        // empty when there is no last lap
    char best[48];        // empty when there is no best lap
};
void hud_plate_make(int slot, HudPlate *plate);
// The blue banner's text naming the riders about to lap the slot's rider;
// returns its length (0: no banner).
int hud_lapping_text(int slot, char out[HUD_BANNER_BYTES]);

// Tachometer: the needle's clockwise turn in degrees, 0 rpm lower left, 8000 up.
float hud_needle_degrees(float rpm);
// The needle triangle turned for the rpm: three (x, y) in the dial's unit square.
void hud_needle_triangle(float rpm, float out[6]);
// The shifter cell of a gear (0 = first): s0, t0 (top left), s1, t1. 0 and
// nothing written for a gear with no cell (neutral).
int hud_shifter_cell(int gear, float uv[4]);

// One graph line: the ring read oldest first from next (the next sample's
// position), x across -1..1 and y the value times factor, clamped to -1..1;
// colours from green at ratio 0 to red at ratio 1, white without ratios.
void hud_graph_strip(const float values[HUD_GRAPH_SAMPLES], const float *ratios, int next, float factor,
                     float xy[2 * HUD_GRAPH_SAMPLES], float rgba[4 * HUD_GRAPH_SAMPLES]);

// Lean angle from the ground normal in the chassis frame (x right, y up).
float hud_lean_angle(const float normal[3]);
// The lean arc as a quad strip between radii 0.5 and 1: inner, outer, inner,
// outer ... and their colours. Returns the pieces (vertices = 2 * (pieces + 1)).
struct HudLeanStrip {
    int pieces;
    float xy[2 * 2 * (HUD_LEAN_MAX_PIECES + 1)];
    float rgba[4 * 2 * (HUD_LEAN_MAX_PIECES + 1)];
};
int hud_lean_strip(float lean, HudLeanStrip *strip);

// Track map, in the map square's frame: (-1, 0) is its top-left corner and the
// square reaches to (0, -1).
void hud_map_point(float x, float z, float extent, float out[2]);
struct HudMapMarker {
    float x, y, half;
    float r, g, b;
};
struct HudMap {
    int count;
    HudMapMarker markers[2 * MAX_RIDERS];
    int has_arrow;
    float arrow_black[12];  // head then tail triangle
    float arrow_red[12];
};
// The arrow at map point (x, y) turned to a forward direction (dx, dy) on the map.
void hud_map_arrow(float x, float y, float dx, float dy, float map_scale, float black[12], float red[12]);
// Markers of every rider (black squares, then the standings last to first) and
// the viewed rider's arrow.
void hud_map_make(int viewed, float extent, float map_scale, HudMap *map);

// The race title during the first three seconds: 1 with the texts and alpha.
// series_event is the event's name in a points series, else null.
int hud_title_make(int32_t tick, const char *track_title, const char *series_event, int32_t time_limit_ticks,
                   int32_t laps, char title[256], char length[64], float *alpha);
// The remote rider's name to show, or null.
const char *hud_name_tag(int slot);

// The results board.
struct OverlayRow {
    char place[16];
    char number[8];
    char lap[16];
    char gap[24];
    char best[24];
    char best_lap[16];
    int highlighted;
    int striped;
};
struct OverlayBoard {
    int shown;
    int final_results;
    const char *title;
    int row_count;
    OverlayRow rows[MAX_RIDERS];
    char total[64];  // empty until the race is over
    int penalty_count;
    char penalties[MAX_RIDERS][128];
};
void overlay_board_make(int highlighted, OverlayBoard *board);

// The overlay's text lines beside the board.
#define OVERLAY_LINES_MAX 16
struct OverlayLines {
    int count;
    char lines[OVERLAY_LINES_MAX][96];
};
// Frames per second from the longest frame time (0 when it is 0).
int overlay_fps(double max_frame_dt);
void overlay_lines_add(OverlayLines *lines, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "Time - ...", "Ping - ..." and the statistics lines, each added when asked for.
void overlay_time_line(OverlayLines *lines, int32_t tick, int32_t start_tick);
void overlay_ping_line(OverlayLines *lines, int32_t ping_ticks, int64_t server_tick, int32_t tick);
// The six statistics lines of the frame's figures with their maxima.
void overlay_stats_lines(OverlayLines *lines, const RenderStats *current, const int maxima[RENDER_STAT_COUNT]);
// The last count lines of the message ring, oldest first; their number.
int overlay_message_lines(const char *out[MESSAGE_LINES], int count, int next);
