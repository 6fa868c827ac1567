// The front-end menus: one full-screen menu at a time, chosen by a screen id,
// drawn over the running game and operated with the keyboard and the pointer.
// Every value a screen shows lives in a settings widget record; a screen draws
// the records and routes keys to them.
//
// A screen is one entry of g_menu_screen_table (game/menu/menu_screens.cpp): its
// drawer, its key handler and the null-ended list of its rows' rectangles that
// the pointer's hover step searches.
#pragma once

#include "ui/widgets.h"

#include <cstdint>

enum MenuScreen {
    MENU_NONE = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_PICKER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES_LIST = 4,
    MENU_SERIES_STANDINGS = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_CONSOLE = 16,
    MENU_EXIT = 18,
};

// Screen ids 0..18 index the table; the gaps (14, 15, 17) stay empty.
#define MENU_SCREEN_SLOTS 19
// The code the main loop passes while the pointer moves with the button held.
#define MENU_EVENT_DRAG WIDGET_KEY_DRAG
// Entries on one page of the list picker, the demo list and the series list.
#define LIST_PAGE_SIZE 20
// Distance between rows, and between the rows of a page list.
#define MENU_ROW_STEP 1.375f
#define MENU_PAGE_ROW_STEP 1.25f
// The width of a page list's rows.
#define MENU_PAGE_WIDTH 41.997f

struct MenuScreenEntry {
    void (*draw)();
    void (*key)(int code);
    const WidgetRect *const *hover_rects; // null-ended, row order; null: no hover
};

extern const MenuScreenEntry g_menu_screen_table[MENU_SCREEN_SLOTS];
// The entry of a screen id, or null for an id outside the table.
const MenuScreenEntry *menu_screen_entry(int screen);

// Menu state.
extern int g_menu_row;
extern int g_menu_screen_changed;
// The seams the start actions call (race_start and net_leave unless a test replaces them).
typedef void (*MenuRaceStartFunction)(const int *lineup, int play_demo, int record, int32_t time_limit_ticks,
                                      int laps, int skill);
extern MenuRaceStartFunction g_menu_race_start;
extern void (*g_menu_net_leave)();

// List picker state.
typedef void (*PickerCallback)(int index);
extern ChoiceWidget *g_picker_choice;
extern PickerCallback g_picker_callback;
extern int g_picker_page;
extern int g_picker_return_screen;
extern const char *g_picker_title;
extern ButtonWidget g_picker_entries[LIST_PAGE_SIZE];

// The two entry points the main loop calls (installed in its seams by menu_install).
void menu_draw();
void menu_handle_event(int code);
void menu_install();

// The main loop's side: the frame's input begins; an event was taken (before it is
// handled); the pointer button went down or up; the pointer step of a frame (drag,
// then hover). menu_event_passes says whether an event code may reach a screen:
// control characters other than Backspace and Tab never do.
void menu_input_frame_begin();
void menu_input_event_taken();
void menu_pointer_button(int code, int pressed);
void menu_pointer_step();
int menu_event_passes(int code);
// The hover test against the open screen's rects: moves the row when one is hit.
void menu_hover();
// Forgets the pointer's held flag and last positions (tests, start-up).
void menu_pointer_reset();

// Helpers for the screens.
int menu_key_is(int code, int which);
// Opens a screen at row 0.
void menu_open(int screen);
// Up and Down move g_menu_row, clamped to 0..last_row; returns the row.
int menu_row_move(int code, int last_row);
// Moves the row as on a page list whose entries occupy rows first..first+19 and
// whose page shows `filled` of them: an empty entry keeps moving the same way
// (+1 for every key but Up) until it leaves the band; then clamps to 0..last_row.
int menu_page_row_move(int code, int first, int filled, int last_row);
// max(1, ceil(count / 20)).
int menu_page_count(int count);
// Entry k of page p shows texts[p * 20 + k], null past the end.
void menu_page_fill(ButtonWidget entries[LIST_PAGE_SIZE], const char *const *texts, int count, int page);
// Filled entries of a page.
int menu_page_filled(int count, int page);

// Drawing helpers: the backdrop (darkened view and version text); the standard
// frame up to the back button at row 0 (title box, then the first button), leaving
// origin at row 0; a page list of Prev Page, 20 entries and Next Page with its top
// row `first_row`, starting at the current origin.
void menu_backdrop_draw();
void menu_frame_begin(const char *title, ButtonWidget *first, float origin[2], float scale[2]);
void menu_page_list_draw(ButtonWidget *prev, ButtonWidget entries[LIST_PAGE_SIZE], ButtonWidget *next,
                         int first_row, float origin[2], const float scale[2]);

// The list picker: a full-screen chooser over a choice's options.
void list_picker_open(ChoiceWidget *choice, const char *title, PickerCallback callback);
void list_picker_key(int code);
void picker_select_option(int index);
void list_picker_draw();
extern const WidgetRect *const g_picker_rects[];

// The display switch of the "Switch To Selected Mode Now" button.
void menu_display_switch();

// The screens of this branch.
void main_menu_draw();
void main_menu_key(int code);
extern ButtonWidget g_main_menu_buttons[9];
extern const WidgetRect *const g_main_menu_rects[];
void new_race_menu_draw();
void new_race_menu_key(int code);
extern const WidgetRect *const g_new_race_rects[];
void time_trial_menu_draw();
void time_trial_menu_key(int code);
extern const WidgetRect *const g_time_trial_rects[];
void playback_menu_draw();
void playback_menu_key(int code);
extern const WidgetRect *const g_playback_rects[];
extern int g_demo_page;
extern ButtonWidget g_demo_entries[LIST_PAGE_SIZE];
// Refills the demo entries for g_demo_page (start-up and after the list changed).
void demo_entries_fill();
// Opening Playback Race: the demo list as the demos folder holds it now.
void playback_menu_enter();
// The New Race "Start" (also the "--warp" restart's lineup source).
void new_race_start();
void console_screen_draw();
extern const WidgetRect *const g_console_rects[];
// The console's view line i (0..49): the ring line it shows.
int console_view_line(int i, int next, int scroll);
// The text of view line i: the ring line, or the marker that newer lines lie below.
const char *console_line_text(int i, int next, int scroll);
void exit_screen_draw();
// 1 when the exit screen's warning shows at this clock.
int exit_warning_shown(double clock);
// The disclaimer lines' alpha at this clock.
float main_menu_disclaimer_alpha(double clock);

// The screens other branches add (one table entry each); declared here so the
// table and the callers agree on their names.
void series_list_menu_draw();
void series_list_menu_key(int code);
void series_standings_draw();
void series_standings_menu_key(int code);
void bike_setup_menu_draw();
void bike_setup_menu_key(int code);
void suspension_menu_draw();
void suspension_menu_key(int code);
void stability_menu_draw();
void stability_menu_key(int code);
void controls_menu_draw();
void controls_menu_key(int code);
void graphics_sound_menu_draw();
void graphics_sound_menu_key(int code);
void advanced_graphics_menu_draw();
void graphics_menu_key(int code);
void multiplayer_menu_draw();
void multiplayer_menu_key(int code);
