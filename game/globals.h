// The game's own shared state: who rides each slot, the editor switch, and the
// settings and switches of the run that only the game reads. What the lower
// folders read lives with them (the race clock in bike/physics/race_clock.h,
// graphics settings in render/render_settings.h, terrain settings in
// terrain/terrain_settings.h, the screen in ui/screen.h, the open window in
// platform/open_devices.h).
#pragma once

#include "track/race_limits.h"

#include <cstdint>

enum RiderKind { RIDER_LOCAL = 0, RIDER_REMOTE = 1, RIDER_COMPUTER = 2 };

extern int g_rider_kind[MAX_RIDERS];

extern int32_t g_editor_enabled;

// Settings, command line and bindings: plain settings and the run's switches.
extern int g_fugly;
extern int g_practice;
extern float g_detail_distance;
extern float g_detail_distance_far;
extern float g_fake_lag;   // seconds
extern int g_fake_loss;    // percent
extern int g_rotate_lineup;
extern int g_cfg_xres;
extern int g_cfg_yres;
extern int g_cfg_draw_fps;
extern int g_cfg_draw_time;
extern int g_cfg_draw_ping;
extern int g_cfg_spy;
extern int g_cfg_billboard_optimize_lookahead;
extern int g_cfg_demo_backups;
extern float g_cfg_map_scale;
extern int g_draw_render_stats;
extern int g_accurate_skip;
extern int g_print_orientation;
extern const char *g_connect_address;   // null when not connecting
extern const char *g_server_password;   // from the command line only; never logged or saved
extern const char *g_play_demo_path;    // null when no demo was named
extern int g_time_trial;
extern int g_arcade_disabled;           // the race server's word

// Stock collision shapes
// 1 while the stock collision-shape files match the digest the game was built with.
extern int g_stock_shapes_ok;
