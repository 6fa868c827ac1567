/*
 * Storage for the pointer, menu key and view globals.
 */
#include "ui/screen.h"

int32_t g_cursor_x;
int32_t g_cursor_y;
int32_t g_menu_keys[12];
int32_t g_view_width;
int32_t g_view_height;
float g_view_tan_x;
float g_view_tan_y;
