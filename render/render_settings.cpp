/*
 * Defines the shared drawing settings and their starting values: shaders off, reflections on,
 * camera at the origin.
 */
#include "render/render_settings.h"

int g_texture_detail = 0;
int g_texture_compress = 1;
int g_use_shaders = 0;
int g_reflections = 1;
int g_no_vertex_arrays = 0;
float g_lod_bias = 0;
float g_lod_scale = 1;
float g_camera_position[3];
float g_bike_alpha = 1;
float g_cfg_fov = 60;
