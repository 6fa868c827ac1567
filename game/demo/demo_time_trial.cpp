// Time trials ride against the fastest lap so far: every lap is recorded to
// the track's lastlap demo and, when it beat the ghost, kept as its fastlap.
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/race/standings.h"
#include "track/timing_gates.h"

#include <cstdio>
#include <cstring>

// Without a stored fastlap the lap is kept whatever the other three arguments say, so even a lap
// with lap_ticks 0 becomes the first ghost.
int demo_fastlap_should_copy(int fastlap_existed, int player_gates, int ghost_gates, int32_t lap_ticks)
{
    if (!fastlap_existed)
        return 1;
    // A tie keeps the old ghost: 12 gates against 11 with 4000 ticks copies, 12 against 12 does
    // not.
    return player_gates != -1 && player_gates > ghost_gates && lap_ticks > 0;
}

static void track_demo_name(char *buffer, size_t size, const char *file)
{
    snprintf(buffer, size, "@%s/%s", g_track_name, file);
}

// The writer callback receives just the output stream, so demo_fastlap_copy hands it the source
// through this variable, set for the length of one copy.
static Stream *g_copy_from;

static void copy_writer(Stream *out)
{
    unsigned char block[1024];
    size_t n;
    while ((n = stream_read(g_copy_from, block, sizeof block)) > 0)
        stream_write(out, block, n);
}

int demo_fastlap_copy(void)
{
    char last[300], fast[300];
    track_demo_name(last, sizeof last, "lastlap.kvdemo");
    track_demo_name(fast, sizeof fast, "fastlap.kvdemo");
    g_copy_from = stream_open(last, "rb");
    if (!g_copy_from)
        return 0;
    int ok = file_write_replacing(fast, copy_writer);
    stream_close(g_copy_from);
    g_copy_from = nullptr;
    return ok;
}

// The first non-empty alias that matches gives its replacement; a null or unmatched model comes
// back as it was passed.
static const char *model_unaliased(const char *model)
{
    for (int i = 0; i < 4; i++)
        if (model && g_model_aliases[i][0] && strcmp(model, g_model_aliases[i][0]) == 0)
            return g_model_aliases[i][1];
    return model;
}

int demo_time_trial_lap_change(int32_t lap_ticks, int player_gates, int ghost_gates)
{
    // The last tick must be written before recording stops, and recording must stop before the
    // lap's file is copied below.
    demo_play_close();
    demo_write_tick(1);
    demo_record_stop();
    g_demo_header.rider_count = 0;
    for (int slot = 1; slot < MAX_RIDERS; slot++) {
        rider_slot_free(slot);
        state_history_clear(slot);
    }
    char fast[300];
    track_demo_name(fast, sizeof fast, "fastlap.kvdemo");
    // Probed before the copy, which would itself create the file and hide that this is the first
    // lap.
    Stream *probe = stream_open(fast, "rb");
    int existed = probe != nullptr;
    if (probe)
        stream_close(probe);
    if (demo_fastlap_should_copy(existed, player_gates, ghost_gates, lap_ticks))
        demo_fastlap_copy();
    int ghosts = 0;
    // Ghosts and player are set to the same gate count, so they start level: a count of 9 gives 8,
    // and 0 or 1 gives 0.
    int gates = g_first_lap_gate_count - 1 > 0 ? g_first_lap_gate_count - 1 : 0;
    if (demo_play_open()) {
        // Demo rider d rides in slot d + 1 because slot 0 is the player's, hence the limit of
        // MAX_RIDERS - 1.
        for (int d = 0; d < g_demo_header.rider_count && d < MAX_RIDERS - 1; d++) {
            DemoRider *rider = &g_demo_header.riders[d];
            Bike *bike = bike_create(model_unaliased(rider->model), d + 1, rider->number,
                                     demo_texture_accept(rider->rider_texture), demo_texture_accept(rider->helmet_texture),
                                     demo_texture_accept(rider->bike_texture), demo_texture_accept(rider->wheel_texture));
            // A rider whose bike cannot be made leaves its slot empty and is not counted in the
            // result.
            if (!bike)
                continue;
            engine_sound_slot_load(d + 1, bike, demo_texture_accept(rider->bike_texture));
            bike_sleep(bike);
            bike_reset_gates(bike, gates);
            g_bikes[d + 1] = bike;
            // This kind is what makes demo_tick_before pose the bike from its state history.
            g_rider_kind[d + 1] = RIDER_REMOTE;
            rider->slot = d + 1;
            ghosts++;
        }
    }
    if (g_bikes[0])
        bike_reset_gates(g_bikes[0], gates);
    demo_record_start();
    demo_write_tick(1);
    // The ghost stands at the line from the attempt's first tick on.
    demo_read_tick();
    standings_update();
    return ghosts;
}
