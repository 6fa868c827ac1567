// Playing a demo: the header read when race start asks, then blocks or frames
// read ahead of the race clock into the replayed riders' histories.
#include "game/demo/demo.h"

#include "bike/physics/state_history.h"
#include "files/services.h"
#include "files/stream.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"

#include <cstdio>
#include <cstring>

// Opening a demo chooses the file, parses its header and checks that the track is installed; the
// globals the race runs on are set only after both checks pass. From then on each tick hands the
// shared reader and header to the block or frame reader, which stops at its read-ahead limit.
// Closing clears the stream, which turns the tick call into a no-op.
DemoHeader g_demo_header;
DemoReader g_demo_reader;

// Slot -1 makes the readers pass over a rider's states until a real slot is assigned.
static void play_state_clear(void)
{
    g_demo_header.track = nullptr;
    g_demo_header.rider_count = 0;
    for (int r = 0; r < MAX_RIDERS; r++) {
        memset(&g_demo_header.riders[r], 0, sizeof g_demo_header.riders[r]);
        g_demo_header.riders[r].slot = -1;
    }
}

void demo_play_close(void)
{
    if (g_demo_in)
        stream_close(g_demo_in);
    g_demo_in = nullptr;
    g_demo_reader.in = nullptr;
}

int demo_play_open(void)
{
    demo_play_close();
    play_state_clear();
    char name[300];
    if (g_play_demo_path)
        snprintf(name, sizeof name, "%s", g_play_demo_path);
    else if (g_time_trial)
        snprintf(name, sizeof name, "@%s/fastlap.kvdemo", g_track_name);
    else
        snprintf(name, sizeof name, "@demos/default.kvdemo");
    Stream *in = stream_open(name, "rb");
    if (!in)
        return 0;
    int32_t length = 0;
    // Headers with fewer than four numbers leave laps untouched, so the current count survives the
    // copy back below.
    g_demo_header.laps = g_laps;
    if (!demo_header_read(in, &g_demo_header, &length)) {
        message_printf("%s is not a demo this game can play", name);
        stream_close(in);
        // A failed read may have filled some riders already.
        play_state_clear();
        return 0;
    }
    if (!demo_track_accept(g_demo_header.track)) {
        message_printf("The demo's track %s is not installed", g_demo_header.track);
        stream_close(in);
        play_state_clear();
        return 0;
    }
    g_demo_in = in;
    g_demo_version = g_demo_header.version;
    g_start_tick = g_demo_header.start_tick;
    g_laps = g_demo_header.laps;
    g_demo_race.time_limit_ticks = g_demo_header.time_limit_ticks;
    demo_reader_begin(&g_demo_reader, in, &g_demo_header, length);
    return 1;
}

void demo_read_tick(void)
{
    if (!g_demo_in)
        return;
    // The clock goes by address because the first states block sets it, except in a time trial,
    // where ticks are shifted instead: clock 10 and first block 400 give offset -391, so state 404
    // lands on 13.
    if (g_demo_reader.version == 6)
        demo_blocks_read(&g_demo_reader, &g_demo_header, &g_tick, g_time_trial);
    else
        demo_frames_read(&g_demo_reader, &g_demo_header, &g_tick);
}
