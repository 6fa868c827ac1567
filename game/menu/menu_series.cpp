// The points series screens: the list of every series, page by page, and one
// series' standings with the buttons that start its next event.
#include "game/menu/menu_series.h"

#include <cstdio>
#include <cstring>

#include "files/services.h"
#include "platform/vesk_core.h"
#include "game/menu/menu.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/text.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <GL/gl.h>

// Draws two screens and handles their keys: a paged list that sets g_series_selected, and the
// standings of that series, from which its next event is entered or practised and its points are
// reset. Both screens take the selected row from g_menu_row, so drawing and key handling must
// agree on row numbers. What is shown and started depends on events_done, which is both the count
// of finished events and the index of the next one. The standings are rebuilt from the series
// record at each draw, and starting an event turns the previous places into a lineup for
// g_menu_race_start.
static ButtonWidget g_series_back = {"Back to Main Menu", {-1, -1, -1, -1}};
static ButtonWidget g_series_prev = {"Prev Page", {-1, -1, -1, -1}};
static ButtonWidget g_series_next = {"Next Page", {-1, -1, -1, -1}};
static ButtonWidget g_standings_back = {"Back to Points Series List", {-1, -1, -1, -1}};
static ButtonWidget g_standings_enter = {"Enter Next Event", {-1, -1, -1, -1}};
static ButtonWidget g_standings_practice = {"Practice Next Event", {-1, -1, -1, -1}};
static ButtonWidget g_standings_reset = {"Reset Points", {-1, -1, -1, -1}};

// The position in this array matches the row numbers in the key handler: 0 is back, 1 is Prev
// Page, 2 to 21 are the entries and 22 is Next Page. Moving an item means changing
// series_list_row_hidden, series_list_menu_key and the drawer with it. The null ends the list.
const WidgetRect *const g_series_list_rects[] = {
    &g_series_back.rect,        &g_series_prev.rect,        &g_series_entries[0].rect,  &g_series_entries[1].rect,
    &g_series_entries[2].rect,  &g_series_entries[3].rect,  &g_series_entries[4].rect,  &g_series_entries[5].rect,
    &g_series_entries[6].rect,  &g_series_entries[7].rect,  &g_series_entries[8].rect,  &g_series_entries[9].rect,
    &g_series_entries[10].rect, &g_series_entries[11].rect, &g_series_entries[12].rect, &g_series_entries[13].rect,
    &g_series_entries[14].rect, &g_series_entries[15].rect, &g_series_entries[16].rect, &g_series_entries[17].rect,
    &g_series_entries[18].rect, &g_series_entries[19].rect, &g_series_next.rect,        nullptr,
};
const WidgetRect *const g_series_standings_rects[] = {&g_standings_back.rect, &g_standings_enter.rect,
                                                      &g_standings_practice.rect, &g_standings_reset.rect, nullptr};

// Every second slot from 6 to 34, which is 15 slots: enough for 14 robots and the player.
const int SERIES_GRID_FEW[SERIES_GRID_FEW_SIZE] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// Holds each slot from 0 to 39 once, spreading to both sides of 10 down to slot 0 and then running
// on from 20. A repeated slot would make series_grid overwrite a rider.
const int SERIES_GRID_MANY[SERIES_GRID_MANY_SIZE] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                                     17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                                     28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// Gives null while g_series_selected is outside the loaded series, so callers must test the result
// before using it.
static SeriesRecord *series_selected()
{
    if (g_series_selected < 0 || g_series_selected >= g_series_count)
        return nullptr;
    return &g_series[g_series_selected];
}

// Points series list.

static int series_last_page() { return g_series_count > 0 ? (g_series_count - 1) / SERIES_PAGE_ENTRIES : 0; }

// With 45 series and 20 entries a page, page 2 has 45 - 40 = 5 left: rows 2 to 6 show, 7 to 21 are
// hidden, and 22 is hidden too because this is the last page.
static int series_list_row_hidden(int row)
{
    int m = g_series_count - g_series_page * SERIES_PAGE_ENTRIES;
    int shown = m < SERIES_PAGE_ENTRIES ? m : SERIES_PAGE_ENTRIES;
    if (row == 1 && g_series_page == 0)
        return 1;
    if (row >= shown + 2 && row <= 21)
        return 1;
    return row == 22 && g_series_page == series_last_page();
}

void series_list_menu_key(int code)
{
    // A key that is neither up nor down also searches downwards, so a selection resting on a
    // hidden row is moved before the key is acted on.
    int direction = menu_key_is(code, MENU_KEY_UP) ? -1 : 1;
    if (menu_key_is(code, MENU_KEY_DOWN))
        g_menu_row++;
    else if (menu_key_is(code, MENU_KEY_UP))
        g_menu_row--;
    // Row 0 is never hidden, so the walk ends.
    while (g_menu_row > 0 && series_list_row_hidden(g_menu_row)) {
        // A hidden Next Page row turns the search round. With entries on rows 2 to 6 of the last
        // page, down from row 6 runs through 7 to 22, turns, and comes back to 6.
        if (g_menu_row == 22) {
            direction = -1;
            g_menu_row = 21;
        } else {
            g_menu_row += direction;
        }
    }
    // The walk lets rows -1 and 23 through, so the selection is stopped at both ends here and
    // doesn't wrap.
    g_menu_row = g_menu_row < 0 ? 0 : g_menu_row > 22 ? 22 : g_menu_row;
    int row = g_menu_row;
    if (row == 0) {
        if (widget_activated(&g_series_back, code))
            menu_open(MENU_MAIN);
    } else if (row == 1 || row == 22) {
        if (widget_activated(row == 1 ? &g_series_prev : &g_series_next, code)) {
            int page = g_series_page + (row == 1 ? -1 : 1);
            int last = menu_page_count(g_series_count) - 1;
            series_page_fill(page < 0 ? 0 : page > last ? last : page);
        }
    } else {
        ButtonWidget *entry = &g_series_entries[row - 2];
        if (entry->label && widget_activated(entry, code)) {
            // Entries begin at row 2, so row 5 on page 1, with 20 entries a page, selects series
            // 20 + 3 = 23.
            g_series_selected = g_series_page * SERIES_PAGE_ENTRIES + row - 2;
            menu_open(MENU_SERIES_STANDINGS);
        }
    }
}

// Each step is relative to the one before and is made whether or not the row is drawn, so hidden
// rows leave a gap and the others keep their places. A row that isn't drawn has its rectangle
// hidden, as it may still hold the position from an earlier page.
void series_list_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Points Series", &g_series_back, origin, scale);
    menu_translate(origin, scale, 0.33f, -2);
    if (g_series_page > 0)
        widget_button_draw(&g_series_prev, g_menu_row == 1, origin, scale, MENU_PAGE_WIDTH, 0);
    else
        widget_rect_hide(&g_series_prev.rect);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    for (int k = 0; k < SERIES_PAGE_ENTRIES; k++) {
        if (k > 0)
            menu_translate(origin, scale, 0, -MENU_PAGE_ROW_STEP);
        if (g_series_entries[k].label)
            widget_button_draw(&g_series_entries[k], g_menu_row == k + 2, origin, scale, MENU_PAGE_WIDTH, 0);
        else
            widget_rect_hide(&g_series_entries[k].rect);
    }
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    if (g_series_page < series_last_page())
        widget_button_draw(&g_series_next, g_menu_row == 22, origin, scale, MENU_PAGE_WIDTH, 0);
    else
        widget_rect_hide(&g_series_next.rect);
    menu_end();
}

// The standings table.

int series_standing_compare(const void *a, const void *b)
{
    const SeriesStandingRow *x = (const SeriesStandingRow *)a, *y = (const SeriesStandingRow *)b;
    if (x->points != y->points)
        return x->points > y->points ? -1 : 1;
    // On equal points the lower rank comes first. Two comparisons give -1, 0 or 1 without a
    // subtraction that could overflow.
    return (x->rank > y->rank) - (x->rank < y->rank);
}

// Clamps to 0 to MAX_RIDERS - 1 because the result is used as an index into stage_points.
static int rank_index(int rank) { return rank < 0 ? 0 : rank >= MAX_RIDERS ? MAX_RIDERS - 1 : rank; }

// The cell of one rider for the stage that ends at event `end` and began at `begin`.
static void stage_cell(const SeriesRecord *series, int begin, int end, int rider, char *out, size_t size)
{
    const SeriesEvent *events = series->events;
    int done = series->events_done, k = end - begin + 1;
    // Looked up before it is known whether the stage is finished; the value is printed only where
    // end is below done.
    int points = events[end].stage_points[rank_index(events[end].series_ranks[rider])];
    // The dash stays unless a case below overwrites it, so a three-event stage shows nothing else
    // until its last event is done.
    snprintf(out, size, "-");
    // Places count from 0 and are shown from 1. With 45 points and places 2 and 0, a finished pair
    // reads "45 (3-1)"; after the first event alone it reads "- (3-)".
    if (k == 2) {
        if (end < done)
            snprintf(out, size, "%d (%d-%d)", points, events[begin].places[rider] + 1, events[end].places[rider] + 1);
        else if (begin < done)
            snprintf(out, size, "- (%d-)", events[begin].places[rider] + 1);
    } else if (k == 3) {
        if (end < done)
            snprintf(out, size, "%d (%d-%d-%d)", points, events[begin].places[rider] + 1,
                     events[begin + 1].places[rider] + 1, events[end].places[rider] + 1);
    } else if (end < done) {
        // A stage that has neither two nor three events shows the series rank in the brackets, not
        // the places.
        snprintf(out, size, "%d (%d)", points, events[end].series_ranks[rider] + 1);
    }
}

// Each block is counted from the first event again, because its totals include the finished stages
// of earlier blocks; only the cells are limited to its own eight. Block 1 has columns for stages 9
// to 16, while its totals cover stages 1 to 16.
void series_block_build(const SeriesRecord *series, int block, SeriesBlock *out)
{
    int n = series->rider_count;
    out->row_count = n + 1;
    out->stage_count = 0;
    for (int i = 0; i <= n; i++)
        out->rows[i] = SeriesStandingRow{i, 0, 0};
    int stages = 0, begin = 0, e = 0;
    for (; e < series->event_count && stages < block * SERIES_BLOCK_STAGES + SERIES_BLOCK_STAGES; e++) {
        const SeriesEvent *event = &series->events[e];
        if (!series_event_ends_stage(event))
            continue;
        int s = stages++;
        if (s >= block * SERIES_BLOCK_STAGES) {
            int column = out->stage_count++;
            out->stage_numbers[column] = s + 1;
            for (int i = 0; i <= n; i++)
                stage_cell(series, begin, e, i, out->cells[i][column], sizeof out->cells[i][column]);
        }
        // Points are added only at the event that ends a stage, so a half-finished stage adds
        // nothing. The rank is overwritten each time, which leaves that of the latest finished
        // stage to break ties.
        if (e < series->events_done) {
            for (int i = 0; i <= n; i++) {
                out->rows[i].points += event->stage_points[rank_index(event->series_ranks[i])];
                out->rows[i].rank = event->series_ranks[i];
            }
        }
        begin = e + 1;
    }
    // The loop advances e before it tests the stage count, so if the eighth stage ends with the
    // final event, e equals event_count and no empty block follows.
    out->last = e >= series->event_count;
    // Only the rows are sorted. The cells stay in rider order and must be reached through a row's
    // rider field.
    heap_sort(out->rows, out->row_count, (int)sizeof(SeriesStandingRow), series_standing_compare);
}

// Scratch space for standings_table_draw: each block overwrites the one before.
static SeriesBlock g_block;

static void standings_table_draw(const SeriesRecord *series)
{
    char text[32];
    for (int block = 0;; block++) {
        series_block_build(series, block, &g_block);
        menu_fill_rect(0, 0, 0, 0.5f, 0, 0, 57, 1);
        text_draw_centred(1, 1, 1, 1, 0, 3, "No.");
        text_draw_centred(1, 1, 1, 1, 3, 6, "Total");
        for (int c = 0; c < g_block.stage_count; c++) {
            snprintf(text, sizeof text, "Rd %d", g_block.stage_numbers[c]);
            text_draw_centred(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c, text);
        }
        for (int r = 0; r < g_block.row_count; r++) {
            glTranslatef(0, -1, 0);
            const SeriesStandingRow &row = g_block.rows[r];
            if (r % 2 == 1)
                menu_fill_rect(1, 1, 1, 0.25f, 0, 0, 57, 1);
            // The player comes after the last robot and has no entry in rider_numbers; the number
            // is text from the settings, drawn as empty when unset.
            if (row.rider == series->rider_count) {
                text_draw_centred(0.75f, 0.75f, 1.0f, 1, 0, 3, g_cfg_number.buffer ? g_cfg_number.buffer : "");
            } else {
                snprintf(text, sizeof text, "%d", series->rider_numbers[row.rider]);
                text_draw_centred(1, 1, 1, 1, 0, 3, text);
            }
            snprintf(text, sizeof text, "%d", row.points);
            text_draw_centred(1, 1, 1, 1, 3, 6, text);
            for (int c = 0; c < g_block.stage_count; c++)
                text_draw_centred(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c,
                                  g_block.cells[row.rider][c]);
        }
        if (g_block.last)
            break;
        glTranslatef(0, -1.5f, 0);
    }
}

void series_standings_draw()
{
    SeriesRecord *series = series_selected();
    float origin[2], scale[2];
    menu_frame_begin(series ? series->name : "Points Series", &g_standings_back, origin, scale);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    const WidgetStyle &enter = g_menu_row == 1 ? g_style_accent_strong : g_style_accent;
    widget_label_draw(&g_standings_enter, g_menu_row == 1, origin, scale, 15, 0, enter.text, enter.box);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_standings_practice, g_menu_row == 2, origin, scale, 15, 0);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_standings_reset, g_menu_row == 3, origin, scale, 15, 0);
    if (series) {
        menu_translate(origin, scale, 2.333f, -2);
        menu_fill_rect(0, 0, 0, 0.5f, 0, 0, 38, 1);
        char heading[1024];
        // events_done is a valid event index only while it is below event_count. Cutting names at
        // 900 characters leaves room for the fixed words in the 1024 bytes.
        if (series->events_done < series->event_count)
            snprintf(heading, sizeof heading, "Next Event: %.900s", series->events[series->events_done].name);
        else
            snprintf(heading, sizeof heading, "%.900s Final Standings", series->name);
        text_draw_centred(1, 1, 1, 1, 0, 38, heading);
        // The table is laid out 57 units wide, and 57 * 2/3 = 38 fits it to the heading bar above.
        glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
        glTranslatef(0, -1, 0);
        standings_table_draw(series);
    }
    menu_end();
}

// Starting an event.

int series_grid(const SeriesRecord *series, int lineup[MAX_RIDERS])
{
    memset(lineup, 0, sizeof(int) * MAX_RIDERS);
    if (series->events_done >= series->event_count)
        return 0;
    int n = series->rider_count;
    // With no result to go by, robots take the slots from 0 in roster order and the player the
    // next one: slot 14 behind 14 robots.
    if (series->events_done == 0) {
        for (int i = 0; i < n && i < MAX_RIDERS - 1; i++)
            lineup[i] = ENTRY_ROSTER + series->rider_numbers[i];
        lineup[n < MAX_RIDERS ? n : MAX_RIDERS - 1] = ENTRY_HUMAN;
        return 1;
    }
    const int *order = n <= 14 ? SERIES_GRID_FEW : SERIES_GRID_MANY;
    int order_size = n <= 14 ? SERIES_GRID_FEW_SIZE : SERIES_GRID_MANY_SIZE;
    const int *places = series->events[series->events_done - 1].places;
    int next = 0;
    // The worst placed start first, on the slots the order table gives first.
    for (int p = n; p >= 0; p--) {
        for (int i = 0; i <= n; i++) {
            // A place beyond the field counts as last. Riders who share a place are all taken in
            // the same pass, in rider order, so a tie drops nobody.
            int place = places[i] > n ? n : places[i];
            if (place != p || next >= order_size)
                continue;
            // With two robots placed 0 and 2 and the player placed 1, the second robot gets slot
            // 6, the player slot 8 and the first robot slot 10.
            lineup[order[next++]] = i == n ? ENTRY_HUMAN : ENTRY_ROSTER + series->rider_numbers[i];
        }
    }
    return 1;
}

// Doesn't touch g_series_active or g_series_event, which lets Enter and Practice share it: only
// Enter sets them afterwards.
int series_event_start()
{
    SeriesRecord *series = series_selected();
    int lineup[MAX_RIDERS];
    if (!series || !series_grid(series, lineup))
        return 0;
    const SeriesEvent *event = &series->events[series->events_done];
    int t = event->track;
    const char *track = g_track_dirs && t >= 0 && t < g_track_count ? g_track_dirs[t] : "?";
    vesk_log("Series '%s' event %d of %d: %s on %s\n", series->name, series->events_done + 1, series->event_count,
             event->name, track);
    g_cfg_track.index = event->track;
    if (g_menu_net_leave)
        g_menu_net_leave();
    // Minutes become seconds and then ticks; the cast drops any fraction of a tick.
    int32_t time_limit = (int32_t)(event->minutes * 60 / TICK_SECONDS);
    // The lineup lives on this function's stack, so the callback must not keep the pointer after
    // it returns.
    if (g_menu_race_start)
        g_menu_race_start(lineup, 0, g_cfg_record.index, time_limit, event->laps, series->robot_skill);
    return 1;
}

void series_standings_menu_key(int code)
{
    int row = menu_row_move(code, 3);
    SeriesRecord *series = series_selected();
    if (row == 0) {
        if (widget_activated(&g_standings_back, code))
            menu_open(MENU_SERIES_LIST);
    } else if (row == 1) {
        // Enter is ignored for the series that is already active, while Practice has no such test.
        if (widget_activated(&g_standings_enter, code) && g_series_selected != g_series_active) {
            g_menu_screen = MENU_NONE;
            if (series_event_start()) {
                g_series_active = g_series_selected;
                // The record can't be null here, because series_event_start returns 1 only with a
                // valid selection.
                g_series_event = series->events_done;
            }
        }
    } else if (row == 2) {
        if (widget_activated(&g_standings_practice, code)) {
            g_menu_screen = MENU_NONE;
            series_event_start();
        }
    } else if (row == 3) {
        if (widget_activated(&g_standings_reset, code) && series) {
            // Old places and ranks stay in the record but no longer count: the table tests against
            // events_done, and series_grid falls back to its first-event order.
            series->events_done = 0;
            series_standings_save(g_series_selected);
        }
    }
}
