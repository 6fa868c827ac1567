/*
 * Defines the storage for the variables that game/globals.h declares extern. Those without an
 * initialiser start at zero or null, the rest at the values given here.
 */
#include "game/globals.h"
#include "track/race_limits.h"

// Zero is RIDER_LOCAL, so an empty slot reads as local too; test g_bikes first.
int g_rider_kind[MAX_RIDERS];

int32_t g_editor_enabled;

// Settings, command line and bindings: plain settings and the run's switches.
int g_fugly;
int g_practice;
float g_detail_distance = 100;
float g_detail_distance_far = 105;
float g_fake_lag;
int g_fake_loss;
int g_rotate_lineup;
int g_cfg_xres = 640;
int g_cfg_yres = 480;
int g_cfg_draw_fps;
int g_cfg_draw_time;
int g_cfg_draw_ping = 1;
int g_cfg_spy;
int g_cfg_billboard_optimize_lookahead = 8;
int g_cfg_demo_backups;
float g_cfg_map_scale = 1;
int g_draw_render_stats;
int g_accurate_skip;
int g_print_orientation;
const char *g_connect_address;
const char *g_server_password;
const char *g_play_demo_path;
int g_time_trial;
int g_arcade_disabled;

// Stock collision shapes
int g_stock_shapes_ok = 1;
