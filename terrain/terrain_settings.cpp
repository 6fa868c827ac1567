/*
 * Defines the shared terrain settings with the values they hold until changed.
 */
#include "terrain/terrain_settings.h"

float g_detail = 0.125f / 50.0f;
int g_ground_texture_size = 32 << 2;
int g_ground_texture_detail = 0;
int g_ground_mipmaps = 1;
int g_terrain_shaders = 0;
int g_cfg_render_texture = 0;
int g_have_mmx = 0;

char g_track_name[256];
