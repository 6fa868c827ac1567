// The graphics settings the drawing code reads, set from the options and menus.
#pragma once

extern int g_texture_detail;
extern int g_texture_compress;
extern int g_use_shaders;
extern int g_reflections;
extern int g_no_vertex_arrays;
extern float g_lod_bias;
extern float g_lod_scale;
extern float g_camera_position[3];
extern float g_bike_alpha;
extern float g_cfg_fov;
