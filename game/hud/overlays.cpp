// The overlays' texts: the results board with its penalty lines, and the lines
// beside it (frame rate, race time, ping, render statistics, messages).
#include "game/hud/hud.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "game/race/race.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Formats race state into the fixed buffers of OverlayBoard and OverlayLines, which a drawer then
// only has to print. The board takes its order from g_results once the race is over and from
// g_standings before that, while lap times and gaps come from the bikes through the hud_ helpers.
// The single lines all pass through overlay_lines_add, which appends at the current count, so the
// caller must set the count to 0 first. Messages are the exception: overlay_message_lines hands
// out pointers into g_message_ring instead of copying text.
static Bike *entry_bike(const StandingEntry *e)
{
    return e->slot >= 0 && e->slot < MAX_RIDERS ? g_bikes[e->slot] : nullptr;
}

static void penalty_add(OverlayBoard *board, const StandingEntry *e)
{
    Bike *bike = entry_bike(e);
    if (!bike || board->penalty_count >= MAX_RIDERS)
        return;
    // The penalty is what the listed tick has over the bike's own crossing of its last gate. If
    // the listed tick is not later, no line is added, even if laps were taken away.
    int64_t own = bike_gate_crossing_tick(bike, bike_get_gates_passed(bike) - 1);
    if (own < 0 || e->last_gate_tick <= own)
        return;
    char *line = board->penalties[board->penalty_count++];
    size_t size = sizeof board->penalties[0];
    int n = snprintf(line, size, "%3s penalized ", bike_get_number(bike));
    // Laps ridden less laps credited: 5 ridden and 4 listed gives "1 lap".
    int lost = bike_laps_done(bike) - laps_of_gates(e->gates_passed);
    // n is the length snprintf wanted, so it must be checked against size before it serves as an
    // offset.
    if (lost > 0 && n >= 0 && (size_t)n < size)
        n += snprintf(line + n, size - n, "%d %s ", lost, lost == 1 ? "lap" : "laps");
    if (n >= 0 && (size_t)n < size)
        snprintf(line + n, size - n, "%.2f seconds for cutting track", (e->last_gate_tick - own) * TICK_SECONDS);
}

void overlay_board_make(int highlighted, OverlayBoard *board)
{
    board->shown = 0;
    board->row_count = 0;
    board->penalty_count = 0;
    board->total[0] = 0;
    board->final_results = g_race_finished != 0;
    board->title = board->final_results ? "Final Results" : "Unofficial Results";
    const StandingEntry *list = board->final_results ? g_results : g_standings;
    int count = board->final_results ? g_results_count : g_standings_count;
    // Rows and penalty lines are filled from this count, so the clamp bounds both.
    if (count > MAX_RIDERS)
        count = MAX_RIDERS;
    if (g_standings_count <= 0 || count <= 0)
        return;
    // Nothing is shown until the first rider in the list has finished.
    Bike *first = entry_bike(&list[0]);
    if (!first || !bike_check_finished(first))
        return;
    board->shown = 1;
    for (int i = 0; i < count; i++) {
        const StandingEntry *e = &list[i];
        Bike *bike = entry_bike(e);
        // Before the final results, riders still racing are skipped. The place printed below comes
        // from i and so keeps its true value, while stripes follow row_count and still alternate.
        if (!bike || (!board->final_results && !bike_check_finished(bike)))
            continue;
        OverlayRow *row = &board->rows[board->row_count];
        row->highlighted = e->slot == highlighted;
        row->striped = board->row_count % 2 == 1;
        board->row_count++;
        snprintf(row->place, sizeof row->place, "%d", i + 1);
        snprintf(row->number, sizeof row->number, "%3s", bike_get_number(bike));
        snprintf(row->lap, sizeof row->lap, "L%d", laps_of_gates(e->gates_passed));
        // A rider the gap rule puts ahead of the one listed before it (a penalty
        // moved them) shows 0, as the first one does.
        int64_t gap = i > 0 ? hud_gap_ticks(&list[i - 1], e) : 0;
        double behind = gap > 0 ? gap * TICK_SECONDS : 0;
        snprintf(row->gap, sizeof row->gap, "%7.3f", behind);
        float seconds = 0;
        int best = hud_best_lap(bike, bike_laps_done(bike), &seconds);
        // Without a counted lap the row reads 0:00.000 and (0).
        hud_time_millis(row->best, sizeof row->best, seconds);
        snprintf(row->best_lap, sizeof row->best_lap, "(%d)", best);
    }
    // The total time and the penalties belong to the final results only; total stays empty until
    // then.
    if (!board->final_results)
        return;
    char text[32];
    hud_time_millis(text, sizeof text, ((double)list[0].last_gate_tick - g_start_tick) * TICK_SECONDS);
    snprintf(board->total, sizeof board->total, "Total Race Time: %s", text);
    for (int i = 0; i < count; i++)
        penalty_add(board, &list[i]);
}

// Based on the longest frame, so this is the lowest rate, not an average: 0.03 seconds gives 33.
// The cap comes before the cast because a double too large for an int has no defined conversion.
int overlay_fps(double max_frame_dt)
{
    if (!(max_frame_dt > 0))
        return 0;
    double fps = 1 / max_frame_dt;
    return fps > 1e9 ? 1000000000 : (int)fps;
}

// Lines beyond OVERLAY_LINES_MAX are dropped without notice, and a text too long for its buffer is
// cut.
void overlay_lines_add(OverlayLines *lines, const char *format, ...)
{
    if (lines->count >= OVERLAY_LINES_MAX)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(lines->lines[lines->count++], sizeof lines->lines[0], format, args);
    va_end(args);
}

void overlay_time_line(OverlayLines *lines, int32_t tick, int32_t start_tick)
{
    // Widened before subtracting so the difference can't overflow. Before the start tick the clock
    // stays at 0:00.0.
    int64_t ticks = (int64_t)tick - start_tick;
    char text[32];
    hud_time_tenths(text, sizeof text, ticks > 0 ? ticks * TICK_SECONDS : 0);
    overlay_lines_add(lines, "Time - %s ", text);
}

void overlay_ping_line(OverlayLines *lines, int32_t ping_ticks, int64_t server_tick, int32_t tick)
{
    long long ping = (long long)(ping_ticks * TICK_SECONDS * 1000);
    // Positive when the server's tick is ahead of the local one, negative when it lags. Both
    // numbers lose their fraction of a millisecond.
    long long offset = (long long)((double)(server_tick - tick) * TICK_SECONDS * 1000);
    overlay_lines_add(lines, "Ping - %lldms (%lldms offset)", ping, offset);
}

// maxima is indexed by the RENDER_STAT_ values, so each line must pair a field with its own index.
void overlay_stats_lines(OverlayLines *lines, const RenderStats *current, const int maxima[RENDER_STAT_COUNT])
{
    const RenderStats &c = *current;
    overlay_lines_add(lines, "Ground polygons - %d max=%d", c.ground_polygons, maxima[RENDER_STAT_GROUND]);
    overlay_lines_add(lines, "Model polygons - %d max=%d", c.model_polygons, maxima[RENDER_STAT_MODEL_POLYGONS]);
    overlay_lines_add(lines, "Billboards - %d max=%d", c.billboards, maxima[RENDER_STAT_BILLBOARDS]);
    overlay_lines_add(lines, "Decals - %d max=%d", c.decals, maxima[RENDER_STAT_DECALS]);
    overlay_lines_add(lines, "Texture Changes - %d max=%d", c.texture_changes, maxima[RENDER_STAT_TEXTURE_CHANGES]);
    overlay_lines_add(lines, "Shader Changes - %d max=%d", c.shader_changes, maxima[RENDER_STAT_SHADER_CHANGES]);
}

int overlay_message_lines(const char *out[MESSAGE_LINES], int count, int next)
{
    if (count < 0)
        count = 0;
    if (count > MESSAGE_LINES)
        count = MESSAGE_LINES;
    int shown = 0;
    // Runs from the oldest message to the newest. With next 1 and count 3 the offsets are -2, -1
    // and 0, and the double modulo turns the negative ones into slots at the ring's end. Entries
    // of out past the returned number are not written.
    for (int i = count; i >= 1; i--) {
        int k = ((next - i) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES;
        out[shown++] = g_message_ring[k];
    }
    return shown;
}
