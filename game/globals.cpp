#include "game/globals.h"

int32_t g_tick;
int32_t g_start_tick;
int32_t g_ready_tick = 640;
int32_t g_laps;
double g_clock;

StandingEntry g_standings[MAX_RIDERS];
int g_standings_count;
Bike *g_bikes[MAX_RIDERS];
int g_rider_kind[MAX_RIDERS];
int32_t g_knockout[16];

float g_erode = 0;
int32_t g_roost_frequency = 250;
int32_t g_learn_lines = 0;
int32_t g_debug_level = 0;
int32_t g_cfg_message_lines = 5;

AudioDevice *g_audio;
Window *g_window;

char g_track_name[256];
int32_t g_editor_enabled;

int g_texture_detail = 0;
int g_texture_compress = 1;
int g_use_shaders = 0;
int g_reflections = 1;
int g_no_vertex_arrays = 0;
float g_lod_bias = 0;
float g_lod_scale = 1;
float g_camera_position[3];
float g_bike_alpha = 1;

float g_detail = 0.125f / 50.0f;
int g_ground_texture_size = 32 << 2;
int g_ground_texture_detail = 0;
int g_ground_mipmaps = 1;
int g_terrain_shaders = 0;
int g_cfg_render_texture = 0;
float g_cfg_fov = 60;
int g_have_mmx = 0;

Stream *g_demo_in;
int g_demo_version;

int32_t g_cursor_x;
int32_t g_cursor_y;
int32_t g_menu_keys[12];
int32_t g_view_width;
int32_t g_view_height;
float g_view_tan_x;
float g_view_tan_y;
