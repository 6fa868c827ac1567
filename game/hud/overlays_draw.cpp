// The overlays' GL drawer: the results board, then the lines beside it, on a
// projection 50 text lines high.
#include "game/hud/hud.h"

#include "game/shell/bindings.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/text.h"
#include "ui/widgets.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <GL/gl.h>

// Draws the board at the current origin.
static void board_draw(const OverlayBoard *board)
{
    // The moves below add up row by row; the matching pop puts the caller's origin back.
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    menu_fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 19, board->title);
    // The headings' half-height line just under the title, inside the box.
    glPushMatrix();
    // At half scale the heading columns are in half units: 0 to 38 spans the same 19 as the title,
    // and "Best Time" from 23 to 33 ends at 16.5, where the rows align that column.
    glScalef(0.5f, 0.5f, 1);
    glTranslatef(0, -1, 0);
    static const struct {
        const char *text;
        float x0, x1;
    } HEADINGS[] = {{"Pos.", 0, 4},       {"No.", 4, 8},         {"Lap", 8, 12.5f},
                    {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
    for (const auto &h : HEADINGS)
        text_draw_centred_shadowed(1, 1, 1, 1, h.x0, h.x1, h.text);
    glPopMatrix();
    // One line for the title and half a line for the headings.
    glTranslatef(0, -1.5f, 0);
    for (int i = 0; i < board->row_count; i++) {
        const OverlayRow &row = board->rows[i];
        if (row.striped)
            menu_fill_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
        float c = row.highlighted ? 1.0f : 0.75f;
        text_draw_right_shadowed(c, c, c, 1, 1.5f, row.place);
        text_draw_right_shadowed(c, c, c, 1, 4, row.number);
        text_draw_right_shadowed(c, c, c, 1, 6.25f, row.lap);
        text_draw_right_shadowed(c, c, c, 1, 11, row.gap);
        text_draw_right_shadowed(c, c, c, 1, 16.5f, row.best);
        text_draw_right_shadowed(c, c, c, 1, 19, row.best_lap);
        glTranslatef(0, -1, 0);
    }
    // Empty until the results are final, which also keeps the penalty lines off a provisional
    // board.
    if (board->total[0]) {
        text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, board->total);
        glTranslatef(0, -2, 0);
        // Comes after the move, so the 2 above counts in full lines and each step in the loop is
        // half a line.
        glScalef(0.5f, 0.5f, 1);
        for (int i = 0; i < board->penalty_count; i++) {
            text_draw_shadowed(1, 0, 0, 1, board->penalties[i]);
            glTranslatef(0, -1, 0);
        }
    }
    glPopMatrix();
}

void overlays_draw(int slot)
{
    // Kept between calls; overlay_board_make resets its counts and flags each time, so old rows
    // are not shown again.
    static OverlayBoard board;
    overlay_board_make(slot, &board);

    OverlayLines lines;
    lines.count = 0;
    // The frame times restart every frame, shown or not.
    int fps = overlay_fps(g_max_frame_dt);
    // overlay_fps must have read the maximum by now, as a value of 0 would make it report 0.
    g_max_frame_dt = 0;
    g_min_frame_dt = 1.0;
    if (g_cfg_draw_fps)
        overlay_lines_add(&lines, "FPS - %d", fps);
    if (g_cfg_draw_time)
        overlay_time_line(&lines, g_tick, g_start_tick);
    // The slot's upper bound is tested here because it indexes g_entry_ping on the next line.
    if (g_cfg_draw_ping && g_net_socket >= 0 && g_net_slot < MAX_RIDERS)
        overlay_ping_line(&lines, g_entry_ping[g_net_slot], (int64_t)g_server_tick, g_tick);
    if (g_draw_render_stats) {
        RenderStats stats;
        render_stats_read(&stats);
        // Done before the lines are made, so that the maxima printed take in this frame's numbers.
        render_stats_raise_max(&stats);
        overlay_stats_lines(&lines, &stats, g_render_stat_max);
    }
    if (g_cfg_sticky_dab.index == 1 && g_sticky_dab_on)
        overlay_lines_add(&lines, "Dabbing!");
    // Holds pointers into the message ring, not text. Only the first message_count entries are
    // current; later ones may be left from an earlier call.
    static const char *messages[MESSAGE_LINES];
    int message_count = overlay_message_lines(messages, g_message_count, g_message_next);

    // With culling off, faces are drawn whichever way they are wound.
    glDisable(GL_CULL_FACE);
    text_lines_begin(50);
    if (board.shown) {
        board_draw(&board);
        // The board starts at 0.25 and is 19 wide, so this leaves a gap of 0.25 beside it. Without
        // a board the lines start at the left.
        glTranslatef(19.5f, 0, 0);
    }
    for (int i = 0; i < lines.count; i++) {
        text_draw_grey(lines.lines[i]);
        glTranslatef(0, -1, 0);
    }
    // The origin still stands below the last line drawn, so the messages carry on directly under
    // it.
    for (int i = 0; i < message_count; i++) {
        text_draw_grey(messages[i]);
        glTranslatef(0, -1, 0);
    }
    menu_end();
}
