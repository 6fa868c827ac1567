// The three screens that start a race away from the server: New Race against
// computer riders on the 40 gates, the lone Time Trial, and Playback Race over
// the recorded demos (watched, or raced against).
#include "game/menu/menu.h"

#include "files/services.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"

#include <cstdlib>
#include <cstring>

// The three key handlers share one way into a race: close the menu, leave the server through
// g_menu_net_leave, then call race_start_logged, which adds the skill setting. New Race builds its
// lineup from the gate choices, Time Trial passes none, and Playback Race passes one with at most
// a single human, with the demo's path in g_play_demo_path. Row numbers tie each key handler to
// its draw function and rect list, so the three must change together. The demo list is paged, and
// playback_menu_enter refreshes it when the screen opens.
static ButtonWidget g_new_race_back = {"Back to Main Menu", {}};
static ButtonWidget g_time_trial_back = {"Back to Main Menu", {}};
static ButtonWidget g_playback_back = {"Back to Main Menu", {}};
// Shared by New Race and Time Trial, where it is row 1 of both.
static ButtonWidget g_start_button = {"Start", {}};
static ButtonWidget g_demo_prev = {"Prev Page", {}};
static ButtonWidget g_demo_next = {"Next Page", {}};

int g_demo_page;
ButtonWidget g_demo_entries[LIST_PAGE_SIZE];

#define NEW_RACE_FIRST_GATE_ROW 7
#define NEW_RACE_LAST_ROW (NEW_RACE_FIRST_GATE_ROW + SLOT_SETTINGS - 1)
#define PLAYBACK_FIRST_ENTRY_ROW 3
// The Next Page row, one past the last entry: 23 with the twenty entries in g_playback_rects.
#define PLAYBACK_LAST_ROW (PLAYBACK_FIRST_ENTRY_ROW + LIST_PAGE_SIZE)
// Carries the leading @ because demo_play compares it with a path it has built the same way.
#define DEMO_RECORDED_PATH "@demos/default.kvdemo"

#define GATE_RECT(i) &g_cfg_slots[i].rect
#define GATE_RECTS_10(i)                                                                                     \
    GATE_RECT(i), GATE_RECT(i + 1), GATE_RECT(i + 2), GATE_RECT(i + 3), GATE_RECT(i + 4), GATE_RECT(i + 5), \
        GATE_RECT(i + 6), GATE_RECT(i + 7), GATE_RECT(i + 8), GATE_RECT(i + 9)

// The gates are written out in tens up to 39, so a change of SLOT_SETTINGS means editing this list
// too.
const WidgetRect *const g_new_race_rects[] = {
    &g_new_race_back.rect, &g_start_button.rect, &g_cfg_track.rect, &g_cfg_record.rect, &g_cfg_skill.rect,
    &g_cfg_minutes.rect,   &g_cfg_laps.rect,     GATE_RECTS_10(0),  GATE_RECTS_10(10), GATE_RECTS_10(20),
    GATE_RECTS_10(30),     nullptr,
};

const WidgetRect *const g_time_trial_rects[] = {
    &g_time_trial_back.rect, &g_start_button.rect, &g_cfg_track.rect, &g_cfg_ghost_fade_distance.rect,
    &g_cfg_time_trial_abort.rect, nullptr,
};

#define DEMO_RECT(i) &g_demo_entries[i].rect
const WidgetRect *const g_playback_rects[] = {
    &g_playback_back.rect, &g_cfg_playback_mode.rect, &g_demo_prev.rect,
    DEMO_RECT(0),  DEMO_RECT(1),  DEMO_RECT(2),  DEMO_RECT(3),  DEMO_RECT(4),  DEMO_RECT(5),  DEMO_RECT(6),
    DEMO_RECT(7),  DEMO_RECT(8),  DEMO_RECT(9),  DEMO_RECT(10), DEMO_RECT(11), DEMO_RECT(12), DEMO_RECT(13),
    DEMO_RECT(14), DEMO_RECT(15), DEMO_RECT(16), DEMO_RECT(17), DEMO_RECT(18), DEMO_RECT(19),
    &g_demo_next.rect, nullptr,
};

static int skill_index()
{
    return g_cfg_skill.index;
}

static void race_start_logged(const int *lineup, int play_demo, int record, int32_t ticks, int laps)
{
    g_menu_race_start(lineup, play_demo, record, ticks, laps, skill_index());
    // Read after the start call, so the count is that of the standings it left.
    vesk_log("Race started from the menus with %d rider%s\n", g_standings_count, g_standings_count == 1 ? "" : "s");
}

// Enter or a click on the Track row opens the picker; other keys step the choice.
static void track_row_key(int code)
{
    if (menu_key_is(code, MENU_KEY_ENTER) || menu_key_is(code, MENU_KEY_KEYPAD_ENTER) ||
        menu_key_is(code, MENU_KEY_CLICK))
        list_picker_open(&g_cfg_track, "Choose Track", picker_select_option);
    else
        widget_choice_key(&g_cfg_track, code);
}

// Slot (r + i) mod 160 takes slot i's kind; r may be negative.
static void lineup_rotate(int lineup[MAX_RIDERS], int r)
{
    // Writing in place would overwrite kinds that have yet to move.
    int old[MAX_RIDERS];
    memcpy(old, lineup, sizeof old);
    // The remainder keeps the sign of r: -1 becomes 159, which sends slot 0's kind to slot 159 and
    // slot 1's to slot 0.
    long shift = r % MAX_RIDERS;
    if (shift < 0)
        shift += MAX_RIDERS;
    for (int i = 0; i < MAX_RIDERS; i++)
        lineup[(i + shift) % MAX_RIDERS] = old[i];
}

void new_race_start()
{
    menu_open(MENU_NONE);
    // The gate settings end at SLOT_SETTINGS, so the slots beyond them are filled with ENTRY_EMPTY
    // instead of read from there.
    for (int i = 0; i < MAX_RIDERS; i++)
        g_lineup[i] = i < SLOT_SETTINGS ? g_cfg_slots[i].index : ENTRY_EMPTY;
    g_menu_net_leave();
    // Minutes to whole ticks, the fraction cut: 5 minutes are 300 seconds, divided by the length
    // of a tick.
    int32_t ticks = (int32_t)(g_cfg_minutes.value * 60 / TICK_SECONDS);
    race_start_logged(g_lineup, 0, g_cfg_record.index, ticks, (int)g_cfg_laps.value);
    // Turned only after the start, so this race uses the lineup as set and the gate choices then
    // take the rotated order for the next one. With g_rotate_lineup at 1, gate 0's rider moves to
    // gate 1.
    lineup_rotate(g_lineup, g_rotate_lineup);
    for (int i = 0; i < SLOT_SETTINGS; i++)
        g_cfg_slots[i].index = g_lineup[i];
}

void new_race_menu_key(int code)
{
    int row = menu_row_move(code, NEW_RACE_LAST_ROW);
    switch (row) {
    case 0:
        if (widget_activated(&g_new_race_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1:
        if (widget_activated(&g_start_button, code))
            new_race_start();
        break;
    case 2: track_row_key(code); break;
    case 3: widget_choice_key(&g_cfg_record, code); break;
    case 4: widget_choice_key(&g_cfg_skill, code); break;
    case 5: widget_slider_key(&g_cfg_minutes, code); break;
    case 6: widget_slider_key(&g_cfg_laps, code); break;
    // Rows 7 to 46 are the gates 0 to 39; row 12 is gate 5.
    default: widget_choice_key(&g_cfg_slots[row - NEW_RACE_FIRST_GATE_ROW], code); break;
    }
}

// Moves origin one row down and leaves it there, so callers place what follows relative to the
// button.
static void start_button_draw(float origin[2], float scale[2])
{
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    const WidgetStyle &style = g_menu_row == 1 ? g_style_accent_strong : g_style_accent;
    widget_label_draw(&g_start_button, 0, origin, scale, g_widget_width, 0, style.text, style.box);
}

void new_race_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("New Race", &g_new_race_back, origin, scale);
    float row0[2] = {origin[0], origin[1]};
    start_button_draw(origin, scale);
    // origin follows each menu_translate, so a target minus origin is the step that gets there:
    // here 15.5 right of the first row and back up to its height.
    menu_translate(origin, scale, row0[0] + 15.5f - origin[0], row0[1] - origin[1]);
    float width = 42.667f - g_widget_width - 4 * g_widget_border;
    widget_choice_draw(&g_cfg_track, g_menu_row == 2, origin, scale, width, 0, 0.375f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_choice_draw(&g_cfg_record, g_menu_row == 3, origin, scale, width, 0, 0.375f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_choice_draw(&g_cfg_skill, g_menu_row == 4, origin, scale, width, 0, 0.375f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_slider_draw(&g_cfg_minutes, g_menu_row == 5, origin, scale, width, 0, 0.375f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_slider_draw(&g_cfg_laps, g_menu_row == 6, origin, scale, width, 0, 0.375f);
    menu_end();

    // Starts twenty steps above -41, so the twentieth row sits one step above it and the column's
    // foot stays at -41 whatever MENU_ROW_STEP is.
    menu_begin(42, 4.667f, MENU_ROW_STEP * 20 - 41, origin, scale);
    for (int column = 0; column < 2; column++) {
        float top[2] = {origin[0], origin[1]};
        for (int k = 0; k < 20; k++) {
            // Column 1, k 4 is gate 24, highlighted as row 31.
            int i = column * 20 + k;
            if (k > 0)
                menu_translate(origin, scale, 0, -MENU_ROW_STEP);
            widget_choice_draw(&g_cfg_slots[i], g_menu_row == NEW_RACE_FIRST_GATE_ROW + i, origin, scale,
                               18.667f, 0, 0.33f);
        }
        // Back to the column's top and 28 right, where the second column starts.
        menu_translate(origin, scale, top[0] + 28 - origin[0], top[1] - origin[1]);
    }
    menu_end();
}

void time_trial_menu_key(int code)
{
    int row = menu_row_move(code, 4);
    switch (row) {
    case 0:
        if (widget_activated(&g_time_trial_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1:
        if (widget_activated(&g_start_button, code)) {
            menu_open(MENU_NONE);
            g_menu_net_leave();
            // No lineup, no demo, no recording, zero ticks and 1000 laps.
            race_start_logged(nullptr, 0, 0, 0, 1000);
        }
        break;
    case 2: track_row_key(code); break;
    case 3: widget_slider_key(&g_cfg_ghost_fade_distance, code); break;
    default: widget_choice_key(&g_cfg_time_trial_abort, code); break;
    }
}

void time_trial_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Time Trial", &g_time_trial_back, origin, scale);
    start_button_draw(origin, scale);
    menu_translate(origin, scale, 0.33f, -2.375f);
    widget_choice_draw(&g_cfg_track, g_menu_row == 2, origin, scale, MENU_PAGE_WIDTH, 0, 0.4f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_slider_draw(&g_cfg_ghost_fade_distance, g_menu_row == 3, origin, scale, MENU_PAGE_WIDTH, 0, 0.4f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_choice_draw(&g_cfg_time_trial_abort, g_menu_row == 4, origin, scale, MENU_PAGE_WIDTH, 0, 0.4f);
    menu_end();
}

void demo_entries_fill()
{
    menu_page_fill(g_demo_entries, g_demo_names, g_demo_count, g_demo_page);
}

void playback_menu_enter()
{
    demo_list_refresh();
    int last = menu_page_count(g_demo_count) - 1;
    // The refreshed list may be shorter than when the page was last shown: page 4 drops to 2 if
    // three pages remain, and to 0 if there are none.
    if (g_demo_page > last)
        g_demo_page = last < 0 ? 0 : last;
    demo_entries_fill();
}

static void demo_play(int d)
{
    int lineup[MAX_RIDERS] = {};
    const char *file = g_demo_files[d];
    size_t n = strlen(file);
    // Two extra bytes, for the @ and the terminator: a three-letter name takes 5.
    char *path = (char *)xmalloc(n + 2);
    path[0] = '@';
    memcpy(path + 1, file, n + 1);
    int record = 0;
    if (g_cfg_playback_mode.index == 1) {
        int slot = 0;
        // Counts down so that the lowest human gate wins: gates 3 and 7 give 3. With no human gate
        // the rider takes slot 0.
        for (int i = SLOT_SETTINGS - 1; i >= 0; i--)
            if (g_cfg_slots[i].index == ENTRY_HUMAN)
                slot = i;
        lineup[slot] = ENTRY_HUMAN;
        record = g_cfg_record.index;
        // Recording would write over the demo being played.
        if (record == 1 && strcmp(path, DEMO_RECORDED_PATH) == 0) {
            message_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    // Set only for the start call. The path is freed below, so the global is cleared first, and
    // the name can't be read through it later.
    g_play_demo_path = path;
    menu_open(MENU_NONE);
    g_menu_net_leave();
    race_start_logged(lineup, 1, record, 0, 10);
    g_play_demo_path = nullptr;
    free(path);
}

void playback_menu_key(int code)
{
    int filled = menu_page_filled(g_demo_count, g_demo_page);
    int row = menu_page_row_move(code, PLAYBACK_FIRST_ENTRY_ROW, filled, PLAYBACK_LAST_ROW);
    if (row == 0) {
        if (widget_activated(&g_playback_back, code))
            menu_open(MENU_MAIN);
    } else if (row == 1) {
        widget_choice_key(&g_cfg_playback_mode, code);
    } else if (row == 2 || row == PLAYBACK_LAST_ROW) {
        ButtonWidget *button = row == 2 ? &g_demo_prev : &g_demo_next;
        if (widget_activated(button, code)) {
            int page = g_demo_page + (row == 2 ? -1 : 1);
            int last = menu_page_count(g_demo_count) - 1;
            g_demo_page = page < 0 ? 0 : page > last ? last : page;
            demo_entries_fill();
        }
    } else {
        int j = row - PLAYBACK_FIRST_ENTRY_ROW;
        int d = g_demo_page * LIST_PAGE_SIZE + j;
        // The bounds and null tests come first, so g_demo_files is indexed only for a listed demo
        // and a blank row never starts one.
        if (j < filled && d < g_demo_count && g_demo_files && g_demo_files[d] &&
            widget_activated(&g_demo_entries[j], code))
            demo_play(d);
    }
}

void playback_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Playback Race", &g_playback_back, origin, scale);
    float row0[2] = {origin[0], origin[1]};
    menu_translate(origin, scale, 21.993f, 0);
    widget_choice_draw(&g_cfg_playback_mode, g_menu_row == 1, origin, scale, 20.333f, 0, 0.5f);
    // Returns to the first row's origin, then goes 0.33 right and 2 down, undoing the move made
    // for the mode choice.
    menu_translate(origin, scale, row0[0] + 0.33f - origin[0], row0[1] - 2 - origin[1]);
    // The 2 is Prev Page's row on this screen; the picker passes 1 in the same place.
    menu_page_list_draw(&g_demo_prev, g_demo_entries, &g_demo_next, 2, origin, scale);
    menu_end();
}
