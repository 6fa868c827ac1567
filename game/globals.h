// The game's shared state that the lower layers read: race clock and ticks,
// settings, and the open window and audio device.
#pragma once

#include <cstdint>

struct Window;
struct AudioDevice;
struct Bike;
struct Stream;
struct GrowArray;

#define MAX_RIDERS 160
#define TICK_SECONDS (1.0 / 128.0)

enum RiderKind { RIDER_LOCAL = 0, RIDER_REMOTE = 1, RIDER_COMPUTER = 2 };

struct StandingEntry {
    int slot;
    int gates_passed;
    int last_gate_tick;
};

// Race clock.
extern int32_t g_tick;
extern int32_t g_start_tick;
extern int32_t g_ready_tick;
extern int32_t g_laps;
extern double g_clock;

extern StandingEntry g_standings[MAX_RIDERS];
extern int g_standings_count;
extern Bike *g_bikes[MAX_RIDERS];
extern int g_rider_kind[MAX_RIDERS];
extern int32_t g_knockout[16];

extern float g_erode;
extern int32_t g_roost_frequency;
extern int32_t g_learn_lines;
extern int32_t g_debug_level;
extern int32_t g_cfg_message_lines;

extern AudioDevice *g_audio;
extern Window *g_window;

extern char g_track_name[256];
extern int32_t g_editor_enabled;

// Graphics settings.
extern int g_texture_detail;
extern int g_texture_compress;
extern int g_use_shaders;
extern int g_reflections;
extern int g_no_vertex_arrays;
extern float g_lod_bias;
extern float g_lod_scale;
extern float g_camera_position[3];
extern float g_bike_alpha;

// Terrain settings.
extern float g_detail;
extern int g_ground_texture_size;
extern int g_ground_texture_detail;
extern int g_ground_mipmaps;
extern int g_terrain_shaders;
extern int g_cfg_render_texture;
extern float g_cfg_fov;
extern int g_have_mmx;

extern Stream *g_demo_in;
extern int g_demo_version;

extern int32_t g_cursor_x;
extern int32_t g_cursor_y;
extern int32_t g_menu_keys[12];
extern int32_t g_view_width;
extern int32_t g_view_height;
// Tangents of the half field of view across and up the screen (the view's half
// extents at distance 1), written by perspective_set.
extern float g_view_tan_x;
extern float g_view_tan_y;
