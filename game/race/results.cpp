// The final order of a race with its missed-gate penalties, the results file,
// and the track info file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "terrain/terrain_settings.h"
#include "game/race/race.h"
#include "game/race/standings.h"
#include "platform/host/host.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

// Turns the gate crossings recorded for each bike into a penalised finishing order, and writes
// that order and the loaded track's data as text. results_build has to run before results_write,
// because it fills the g_results that results_text only reads. A time penalty is worked off in
// whole best laps, and what remains goes onto the rider's last gate tick. Both text files pass
// through file_replace, which takes the writer as a callback. The best lap is searched from lap 2
// on; a lap time of 0 counts as none and a tie keeps the earlier lap.
int result_best_lap(const Bike *bike, int laps)
{
    if (laps <= 1)
        return 0;
    int best = 2;
    for (int l = 3; l <= laps; l++) {
        float a = lap_time(bike, best), b = lap_time(bike, l);
        if (a == 0 || (b != 0 && b < a))
            best = l;
    }
    return best;
}

// Ticks a rider gained by cutting past missed gates, measured against what
// the field takes for the same stretch plus a second.
static int missed_gate_penalty(const Bike *bike, int passed)
{
    // Summed in 64 bits and capped on return, so many long stretches cannot overflow the int
    // result.
    int64_t penalty = 0;
    int prev = 0, missed = 0;
    for (int j = 0; j < passed; j++) {
        int t = bike_gate_crossing_tick(bike, j);
        if (t == -1) {
            missed++;
            continue;
        }
        // A run of misses is settled at the next gate that was crossed. With gates 4 and 5 missed
        // and j = 6, missed is 2, so the typical time from gate 3 to gate 6 is set against the
        // rider's own ticks since gate 3.
        if (missed >= 1) {
            int allowed = segment_typical_ticks(j - missed - 1, j) + (int)(1 / TICK_SECONDS);
            if (allowed > t - prev)
                penalty += allowed - (t - prev);
            missed = 0;
        }
        prev = t;
    }
    return penalty > 0x3fffffff ? 0x3fffffff : (int)penalty;
}

void results_build(void)
{
    g_results_count = standings_fill(g_results);
    int f = g_first_lap_gate_count, p = g_lap_gate_count;
    for (int i = 0; i < g_results_count; i++) {
        StandingEntry *entry = &g_results[i];
        const Bike *bike = g_bikes[entry->slot];
        int penalty = missed_gate_penalty(bike, entry->gates_passed);
        int best = result_best_lap(bike, laps_of_gates(entry->gates_passed));
        if (best > 1 && p > 0) {
            // Lap n ends at gate index (n - 1) * p + f - 1. With f = 5, p = 4 and best = 2 this is
            // the tick of gate 8 less that of gate 4.
            int lap = bike_gate_crossing_tick(bike, (best - 1) * p + f - 1) -
                      bike_gate_crossing_tick(bike, (best - 2) * p + f - 1);
            // Each full best lap of penalty costs a lap.
            while (lap > 0 && penalty > lap && entry->gates_passed > f) {
                // A penalty of 1000 ticks with a best lap of 400 costs two laps and leaves 200
                // ticks. The test lap > 0 is what guarantees that the loop ends.
                penalty -= lap;
                entry->gates_passed -= p;
            }
        }
        entry->last_gate_tick += penalty;
    }
    // Lost laps and added ticks can change the order standings_fill gave, so the entries are
    // sorted again.
    heap_sort(g_results, g_results_count, (int)sizeof(StandingEntry), standings_compare);
}

static void time_write(Stream *stream, float seconds)
{
    // Fractions of a millisecond are cut off, not rounded: 83.5 s becomes 83500 and prints as "
    // 1:23.500".
    int ms = (int)(seconds * 1000.0);
    stream_printf(stream, "%3d:%02d.%03d", ms / 1000 / 60, ms / 1000 % 60, ms % 1000);
}

static void results_text(Stream *stream)
{
    stream_printf(stream, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", g_time_limit_ticks * TICK_SECONDS, g_laps,
                  g_track_name, (long)time(nullptr));
    stream_printf(stream, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                  "Best Time");
    for (int i = 0; i < g_results_count; i++) {
        Bike *bike = g_bikes[g_results[i].slot];
        if (!bike || !bike_check_finished(bike))
            continue;
        int laps = laps_of_gates(g_results[i].gates_passed);
        stream_printf(stream, "%4s | %12s | %4d | ", bike->number, bike_get_model_name(bike), laps);
        time_write(stream, (float)((g_results[i].last_gate_tick - g_start_tick) * TICK_SECONDS));
        // Counted from the bike's own gates, not from the entry's reduced count, so a best lap can
        // have a higher number than the laps credited in the column before.
        int best = result_best_lap(bike, laps_of_gates(bike_get_gates_passed(bike)));
        stream_printf(stream, " | %4d | ", best);
        time_write(stream, best ? lap_time(bike, best) : 0.0f);
        stream_printf(stream, "\r\n");
    }
    for (int i = 0; i < g_results_count; i++) {
        Bike *bike = g_bikes[g_results[i].slot];
        if (!bike || !bike_check_finished(bike))
            continue;
        int passed = bike_get_gates_passed(bike);
        stream_printf(stream, "\r\n%d\r\n", passed);
        for (int g = 0; g < passed; g++) {
            int t = bike_gate_crossing_tick(bike, g);
            if (t == -1)
                stream_printf(stream, "%8d", -1);
            else
                stream_printf(stream, "%8.3f", (t - g_start_tick) * TICK_SECONDS);
            // With a first lap of 5 gates and later laps of 4, lines end after gate indices 4, 8,
            // 12 and after the last gate passed. The test for a count <= 0 comes first to keep the
            // remainder from dividing by zero.
            int lap_end = g == passed - 1 || (g >= g_first_lap_gate_count - 1 &&
                                              (g_lap_gate_count <= 0 ||
                                               (g - (g_first_lap_gate_count - 1)) % g_lap_gate_count == 0));
            stream_printf(stream, lap_end ? "\r\n" : " ");
        }
    }
}

// Written beside the old file and renamed over it, so a reader never sees a
// half-written file.
static int file_replace(const char *name, void (*write)(Stream *))
{
    size_t n = strlen(name) + 5;
    char *temporary = (char *)xmalloc(n);
    snprintf(temporary, n, "%s.new", name);
    int ok = 0;
    Stream *stream = stream_open(temporary, "wb");
    if (stream) {
        write(stream);
        stream_flush(stream);
        // Checked after the flush, so that errors from buffered output are seen too. Only a fully
        // written and committed file is renamed over the old one.
        ok = !ferror(stream->file) && host_file_commit(stream->file);
        stream_close(stream);
        ok = ok && file_rename(temporary, name);
    }
    free(temporary);
    return ok;
}

int results_write(const char *name) { return file_replace(name, results_text); }

static void trackinfo_text(Stream *stream)
{
    stream_printf(stream, "dir=%s\n", g_track_name);
    stream_printf(stream, "longname=%s\n", track_display_name(g_track_name));
    stream_printf(stream, "firstlap=%d\n", g_first_lap_gate_count);
    stream_printf(stream, "normallap=%d\n", g_lap_gate_count);
    stream_printf(stream, "gatecount=%d\n", g_starting_grid.count);
    stream_printf(stream, "hash=");
    for (int i = 0; i < 20; i++)
        stream_printf(stream, "%02x", g_track_digest[i]);
    stream_printf(stream, "\n");
}

void trackinfo_save(void)
{
    if (!g_track_name[0] || !g_loaded_track_name)
        return;
    // Room for the "@", the ten characters of ".trackinfo" and the terminator.
    size_t n = strlen(g_track_name) + 16;
    char *name = (char *)xmalloc(n);
    snprintf(name, n, "@%s.trackinfo", g_track_name);
    if (file_replace(name, trackinfo_text))
        message_printf("Track info saved to %s.trackinfo", g_track_name);
    free(name);
}
