// The game's shell: start-up, the main loop's pure rules, the projection, the
// loading screen and the lists start-up builds. The pure pieces are apart from
// the GL and platform calls so they run in the tests without a window.
#pragma once
#include "render/texture_id.h"
#include <cstdint>
#include <cstdio>

struct RunOptions;
struct DisplayMode;

// View modes of the main loop; 1 is never taken.
enum ViewMode {
    VIEW_FIRST_PERSON = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_TV = 4,
    VIEW_TITLE = 5,
};

#define SHELL_VERSION_TEXT "2015-12-22-1289 snapshot"

// Projection: the field of view spans a 4:3 area of the screen.
void perspective_tangents(float width, float height, float fov, float *tan_x, float *tan_y);
void perspective_set(float width, float height, float fov);

// Loading screen and title view. The caller has begun the frame and set the projection.
extern TextureId g_title_texture;
// The title image's corners (x0, y0, x1, y1) at 2:1, covering a view of half extents x, y.
void splash_rect(float x, float y, float rect[4]);
void splash_quad(TextureId texture, float x0, float y0, float x1, float y1);
void loading_screen(const char *message);

// Track list: from the file index's names (null-ended), "desc" files read through desc_read
// (the first bytes of the named file into buf, the count, or -1 when missing). Fills
// g_track_dirs, g_track_long_names, g_track_count and the Track setting's options.
typedef int (*DescReadFunction)(const char *name, char *buf, int size);
int desc_read_file(const char *name, char *buf, int size);
int track_list_build(const char *const *names, DescReadFunction desc_read);
void track_list_free();
// 1 when name is one of the listed track folders.
int track_list_has(const char *name);
// Index of the folder in the list, -1 when absent.
int track_list_find(const char *folder);

// Demo list: "demos/*.kvdemo" names and their display names.
extern const char **g_demo_files;
extern const char **g_demo_names;
extern int g_demo_count;
int demo_list_build(const char *const *names);
void demo_list_free();
// The list built again from the demos there are now (recorded since start
// too); the count.
int demo_list_refresh();

// Video modes: "Default Fullscreen", "Windowed", then each mode of the desktop's depth.
extern int (*g_video_mode_sizes)[2];
int video_mode_list_build_from(const DisplayMode *modes);
int video_mode_list_build();
void video_mode_list_free();

// Main loop rules.
// Histogram bin of a frame time: the smallest b in 0..6 with dt < 2^b ticks, else 7.
int frame_histogram_bin(double dt);
// The offline frame time from the measured one: "--lock-fps", "--warp" or the 0.125 s cap.
// Never negative. (The sleep is the caller's.)
double frame_dt_offline(double measured, float lock_fps, int warp);
// The shortest frame the loop lets pass: one tick, or one refresh of the display
// when the loop keeps to pace_rate frames a second by itself (0: no pace).
double frame_pace_period(int pace_rate);
// Sleeps (through sleep, in seconds) until period seconds have passed since
// last on the clock now; returns the clock then. A clock that went back before
// last is not waited for.
double frame_pace(double last, double period, double (*now)(), void (*sleep)(double seconds));
// The online catch-up factor for a frame.
double frame_catch_up_scale(int32_t server_tick, int32_t tick, int32_t start_tick);
// The view mode for this frame from the state at its start.
int view_mode_fix(int mode, int track_loaded, int viewed_local, int viewed_has_bike);
// Tab: the next view mode.
int view_mode_next(int mode, int editor_enabled);
// Leaving the editor view with Tab: the ground refreshed, then the bikes lifted.
void editor_view_leave();
// Every bike raised by quarter feet until it no longer touches the ground.
void bikes_lift_clear_of_ground();
// A digit key's track camera: -1 for the free camera.
int tv_camera_from_digit(int digit, int camera_count);
// The position in the standings the Prev/Next keys move to; -1 when refused.
int viewed_position_step(int position, int step, int count);
// The number the first screenshot takes, from the names present (null-ended).
int screenshot_first_number(const char *const *names);
// One frame of "--record-video": rgb rows bottom first. 1 when written whole.
int video_frame_write(FILE *out, const uint8_t *rgb, int width, int height);
// Laps the leader has done from its gates passed; 0 when no lap has gates.
int warp_leader_laps(int gates_passed, int first_lap_gates, int lap_gates);

// Seams the later pieces fill; null until they exist.
// Starts a race on g_track_name; 1 when a race runs.
typedef int (*RaceStartFunction)(int play_demo, int record, int32_t time_limit_ticks, int32_t laps, float skill);
extern RaceStartFunction g_race_start;
// Draws one view (first person, chase, TV) of slot v; the title is drawn when null.
typedef void (*ViewDrawFunction)(int mode, int slot);
extern ViewDrawFunction g_view_draw;
// The editor's view, drawn by the view dispatch in VIEW_EDITOR; null until the editor installs it.
extern void (*g_editor_view_draw)();
// The HUD and overlays, and the menus (draw, and an event: 1 when handled).
extern void (*g_hud_draw)(int slot);
extern void (*g_overlays_draw)(int slot);
extern void (*g_menu_draw)();
extern void (*g_menu_handle_event)(int code);
// The network client's tick while connected.
extern void (*g_net_tick)();

// The race start the shell has until the race itself lands: the track loaded and
// the player's bike on the grid's first place. 1 on success.
int shell_race_start_basic(int play_demo, int record, int32_t time_limit_ticks, int32_t laps, float skill);

// Loop state shared with the tests.
extern int g_view_mode;
extern int g_viewed_slot;
extern int g_quit;
extern int g_menu_screen;  // -1 when no menu is open
extern int g_paused;
extern int g_tv_camera;
extern uint32_t g_frame_histogram[8];
extern double g_min_frame_dt;
extern double g_max_frame_dt;
extern int g_screenshot_counter;
extern int g_frame_count;
// The real time start-up began, for the log line of the first frame.
extern double g_startup_time;

// The handling of one input event in the loop (not the menus' own).
void main_loop_event(int code, int pressed);
// Shadowed white text centred across the screen on a line of a 30-line projection
// ("Paused", the director's rider, the warm-up note).
void screen_line_centred(int line, const char *text);
// Runs the loop until g_quit or a frame cannot be ended.
void main_loop_run(const RunOptions *options);
// Takes the screenshot of the current frame.
int screenshot_take();

// Start-up and shutdown (the whole program).
int shell_main(int argc, char **argv);
