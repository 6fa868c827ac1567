// The terrain settings, set from the options and menus, and the name of the
// track folder whose ground is loaded and saved.
#pragma once

extern float g_detail;
extern int g_ground_texture_size;
extern int g_ground_texture_detail;
extern int g_ground_mipmaps;
extern int g_terrain_shaders;
extern int g_cfg_render_texture;
extern int g_have_mmx;

extern char g_track_name[256];
