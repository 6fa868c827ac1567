// The screen table: one entry per screen id (drawer, key handler, the rows'
// rectangles for the pointer). A screen joins the menus with its entry here.
#include "game/menu/console.h"
#include "game/menu/menu.h"
#include "game/menu/menu_bike_setup.h"
#include "game/menu/menu_graphics.h"
#include "game/menu/menu_multiplayer.h"
#include "game/menu/menu_series.h"

const MenuScreenEntry g_menu_screen_table[MENU_SCREEN_SLOTS] = {
    {main_menu_draw, main_menu_key, g_main_menu_rects},           // 0 MENU_MAIN
    {new_race_menu_draw, new_race_menu_key, g_new_race_rects},    // 1 MENU_NEW_RACE
    {list_picker_draw, list_picker_key, g_picker_rects},          // 2 MENU_PICKER
    {playback_menu_draw, playback_menu_key, g_playback_rects},    // 3 MENU_PLAYBACK
    {series_list_menu_draw, series_list_menu_key, g_series_list_rects}, // 4 MENU_SERIES_LIST
    {series_standings_draw, series_standings_menu_key, g_series_standings_rects}, // 5 MENU_SERIES_STANDINGS
    {time_trial_menu_draw, time_trial_menu_key, g_time_trial_rects}, // 6 MENU_TIME_TRIAL
    {bike_setup_menu_draw, bike_setup_menu_key, g_bike_setup_rects}, // 7 MENU_BIKE_SETUP
    {suspension_menu_draw, suspension_menu_key, g_suspension_rects}, // 8 MENU_SUSPENSION
    {stability_menu_draw, stability_menu_key, g_stability_rects}, // 9 MENU_STABILITY
    {controls_menu_draw, controls_menu_key, g_controls_rects},    // 10 MENU_CONTROLS
    {graphics_sound_menu_draw, graphics_sound_menu_key, g_graphics_rects}, // 11 MENU_GRAPHICS
    {advanced_graphics_menu_draw, graphics_menu_key, g_advanced_graphics_rects}, // 12 MENU_ADVANCED_GRAPHICS
    {multiplayer_menu_draw, multiplayer_menu_key, g_multiplayer_rects}, // 13 MENU_MULTIPLAYER
    {nullptr, nullptr, nullptr},                                  // 14
    {nullptr, nullptr, nullptr},                                  // 15
    {console_screen_draw, console_input_key, g_console_rects},    // 16 MENU_CONSOLE
    {nullptr, nullptr, nullptr},                                  // 17
    {exit_screen_draw, nullptr, nullptr},                         // 18 MENU_EXIT (keys: menu_handle_event)
};
