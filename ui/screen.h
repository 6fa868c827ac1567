// The screen the widgets are laid out on and the pointer and menu keys they
// answer to, kept by the main loop.
#pragma once

#include <cstdint>

extern int32_t g_cursor_x;
extern int32_t g_cursor_y;
extern int32_t g_menu_keys[12];
extern int32_t g_view_width;
extern int32_t g_view_height;
// Tangents of the half field of view across and up the screen (the view's half
// extents at distance 1), written by perspective_set.
extern float g_view_tan_x;
extern float g_view_tan_y;
