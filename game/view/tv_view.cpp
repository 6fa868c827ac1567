// The TV view: a keyframe path, a trackside camera or the free camera, with the
// running order scrolling along the top and the lap board in the corner.
#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "game/view/camera.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "track/race_limits.h"
#include "ui/screen.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/shell/shell.h"
#include "game/view/views.h"
#include "game/view/world.h"
#include "render/text.h"
#include "track/cameras.h"
#include "ui/widgets.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>

// Picks the camera for the TV picture and lays the race information over it. A playing keyframe
// path comes first, then the selected trackside camera, then the free one. The overlay filters the
// running order into a list, scrolls it by the clock as a ring of cells, and takes the lap board
// from the first rider in that list. The cell, gap and lap calculations work on their arguments
// alone, while the drawing functions supply the game's state.
int ticker_cells(double clock, int n, float w, TickerCell *out, int room)
{
    if (n < 0 || room <= 0 || !std::isfinite(clock))
        return 0;
    // One cell passes per two units of clock, in a ring of n + 1 entries where entry n is the
    // blank one. With clock 5 and n = 3, h is 2.5: the first cell shows entry 2, half a cell off
    // the left edge, followed by 3 (blank) and 0.
    double h = clock * 0.5;
    double whole = floor(h);
    // fmod keeps a long-running clock's entry index in range.
    int entry = (int)fmod(whole, (double)(n + 1));
    // fmod keeps the sign of its dividend, so a negative clock needs wrapping back into 0..n.
    if (entry < 0)
        entry += n + 1;
    float x = (float)((whole - h) * TICKER_CELL_WIDTH);
    int count = 0;
    while (count < room) {
        out[count].x = x;
        out[count].entry = entry;
        count++;
        x += TICKER_CELL_WIDTH;
        // Checked after the step, so the row ends with the cell that reaches past w, unless room
        // runs out first.
        if (x > w)
            break;
        entry = entry == n ? 0 : entry + 1;
    }
    return count;
}

int ticker_gap_ticks(const void *rider, int gates, int32_t tick, const void *first, int first_gates,
                     int32_t first_tick, int (*crossing)(const void *rider, int gate))
{
    int64_t a, b;
    // On equal gate counts the latest ticks compare directly. Otherwise both are timed at the last
    // gate they share: with 7 and 9 gates passed, that is index 6.
    if (gates == first_gates) {
        a = tick;
        b = first_tick;
    } else {
        int last = (gates < first_gates ? gates : first_gates) - 1;
        // Neither has passed a gate both share: no gap yet.
        if (last < 0)
            return 0;
        a = crossing(rider, last);
        b = crossing(first, last);
    }
    // A tick below 1 is taken as no usable crossing time and gives a gap of 0, which the ticker
    // does not print.
    if (a < 1 || b < 1)
        return 0;
    int64_t gap = a - b;
    return gap > INT32_MAX ? INT32_MAX : gap < INT32_MIN ? INT32_MIN : (int)gap;
}

void ticker_gap_text(int gap_ticks, char out[16])
{
    snprintf(out, 16, "%7.3f", gap_ticks * TICK_SECONDS);
}

int lap_board_laps(int g, int first, int lap)
{
    if (g < first)
        return 0;
    // Without a lap length the division below is impossible, so the count stays at 1.
    if (lap <= 0)
        return 1;
    // With first 5 and lap 8, gates 5 to 12 give 1 and gate 13 gives 2.
    return (g - first) / lap + 1;
}

int lap_board_kind(int laps, int total)
{
    // With a total of 5, laps 5 and up give chequered, 4 white and anything less green.
    if (laps >= total)
        return LAP_BOARD_CHEQUERED;
    if (laps == total - 1)
        return LAP_BOARD_WHITE;
    return LAP_BOARD_GREEN;
}

static int bike_crossing(const void *bike, int gate)
{
    // Matches the crossing callback's signature, so that ticker_gap_ticks needs to know nothing
    // about Bike.
    return bike_gate_crossing_tick((const Bike *)bike, gate);
}

// The riders the ticker lists, in running order.
static int ticker_list(const StandingEntry **out)
{
    const StandingEntry *source = g_race_finished ? g_results : g_standings;
    // The count comes from the standings even when the results are listed; the clamp keeps it
    // within the caller's array of MAX_RIDERS pointers.
    int count = g_standings_count < 0 ? 0 : g_standings_count > MAX_RIDERS ? MAX_RIDERS : g_standings_count;
    int offline = g_net_socket < 0;
    int n = 0;
    for (int i = 0; i < count; i++) {
        int slot = source[i].slot;
        // Drawing a cell reads g_bikes for the slot, so an entry without a bike must be dropped
        // here.
        if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
            continue;
        // A local rider is left out only while connected with g_net_joined_race equal to
        // MAX_RIDERS.
        if (g_rider_kind[slot] != RIDER_LOCAL || offline || g_net_joined_race != MAX_RIDERS)
            out[n++] = &source[i];
    }
    return n;
}

static void ticker_cell_draw(const StandingEntry *const *list, int n, int o)
{
    menu_fill_rect(0, 0, 0, 1, 0, 2, TICKER_CELL_WIDTH, -1);
    // Entry n has no rider: the background alone forms the blank between the end of the order and
    // its start.
    if (o >= n)
        return;
    const StandingEntry *e = list[o];
    const Bike *bike = g_bikes[e->slot];
    char text[32];
    snprintf(text, sizeof text, "%d", o + 1);
    text_draw_centred(1, 1, 1, 1, 0, 3, text);
    menu_fill_rect(1, 1, 1, 1, 3, 1, 6, 0);
    const char *number = bike_get_number(bike);
    snprintf(text, sizeof text, "%3s", number ? number : "");
    text_draw_centred(0, 0, 0, 1, 3, 6, text);
    menu_fill_rect(0, 0, 0, 1, 6, 1, 6.5f, 0);
    menu_fill_rect(1, 1, 1, 1, 6.5f, 1, TICKER_CELL_WIDTH, 0);
    const char *name = g_entry[e->slot].name;
    if (name && name[0]) {
        glPushMatrix();
        glTranslatef(6.5f, 0, 0);
        text_draw(0, 0, 0, 1, name);
        glPopMatrix();
    }
    if (o > 0 && g_standings_count > 1) {
        const StandingEntry *f = list[0];
        int gap = ticker_gap_ticks(bike, e->gates_passed, e->last_gate_tick, g_bikes[f->slot], f->gates_passed,
                                   f->last_gate_tick, bike_crossing);
        // The leader's own cell never gets here, and a gap of zero or less leaves the second row
        // empty.
        if (gap > 0) {
            ticker_gap_text(gap, text);
            glPushMatrix();
            glTranslatef(6.5f, -1, 0);
            text_draw(1, 1, 1, 1, text);
            glPopMatrix();
        }
    }
}

static void ticker_and_board_draw()
{
    const StandingEntry *list[MAX_RIDERS];
    int n = ticker_list(list);
    // The visible width in units of which 40 fill the height: tangents in the ratio 4:3 give about
    // 53.3.
    float w = 40 * g_view_tan_x / g_view_tan_y;
    TickerCell cells[TICKER_MAX_CELLS];
    int count = ticker_cells(g_clock, n, w, cells, TICKER_MAX_CELLS);
    text_lines_begin(40);
    glTranslatef(0, -0.25f, 0);
    for (int c = 0; c < count; c++) {
        glPushMatrix();
        glTranslatef(cells[c].x, 0, 0);
        ticker_cell_draw(list, n, cells[c].entry);
        glPopMatrix();
    }
    menu_end();
    // With nobody listed there is no leader to count laps from: no board.
    if (n == 0)
        return;
    text_lines_begin(40);
    // The board is 5 units wide, so this sets it flush with the right edge.
    glTranslatef(w - 5, -1.25f, 0);
    int laps = lap_board_laps(list[0]->gates_passed, g_first_lap_gate_count, g_lap_gate_count);
    int kind = lap_board_kind(laps, g_total_laps);
    if (kind == LAP_BOARD_CHEQUERED) {
        menu_fill_rect(1, 1, 1, 1, 0, 1, 5, 0);
        // Four black half-height blocks, 1.25 wide and alternating between top and bottom, make
        // the chequers on the white board.
        menu_fill_rect(0, 0, 0, 1, 0, 1, 1.25f, 0.5f);
        menu_fill_rect(0, 0, 0, 1, 1.25f, 0.5f, 2.5f, 0);
        menu_fill_rect(0, 0, 0, 1, 2.5f, 1, 3.75f, 0.5f);
        menu_fill_rect(0, 0, 0, 1, 3.75f, 0.5f, 5, 0);
    } else {
        if (kind == LAP_BOARD_WHITE)
            menu_fill_rect(1, 1, 1, 1, 0, 1, 5, 0);
        else
            menu_fill_rect(0, 1, 0, 1, 0, 1, 5, 0);
        char text[32];
        // laps is 0 until the leader has passed g_first_lap_gate_count gates, so the board starts
        // at Lap 1.
        snprintf(text, sizeof text, "Lap %d", laps + 1);
        text_draw_centred(0, 0, 0, 1, 0, 5, text);
    }
    menu_end();
}

void tv_view_draw()
{
    float position[3], matrix[9], fov;
    g_listener_velocity[0] = g_listener_velocity[1] = g_listener_velocity[2] = 0;
    // An empty keyframe list returns 0 and falls through to the ordinary cameras. While a path
    // plays, the return below also skips the ticker and board.
    if (g_keyframe_camera && camera_keyframe_pose(g_tick, position, matrix, &fov)) {
        world_render(position, matrix, fov, -1);
        return;
    }
    const TrackCamera *camera = &g_free_camera;
    // An index outside the track's list leaves the free camera in use instead of reading past the
    // array.
    if (g_tv_camera >= 0 && g_tv_camera < g_track_cameras.count)
        camera = (const TrackCamera *)g_track_cameras.data + g_tv_camera;
    yaw_pitch_matrix(matrix, camera->pitch, camera->yaw);
    world_render(camera->position, matrix, camera->fov, -1);
    // A negative g_tv_camera, which selects the free camera, gives a picture without the overlay.
    if (g_tv_camera >= 0)
        ticker_and_board_draw();
}
