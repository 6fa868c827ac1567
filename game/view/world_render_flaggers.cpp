// The flag marshals from the race state: the starter walks off the line, the
// lap board changes one gate before the line, and a rider down raises the
// caution flag of its next gate.
#include "bike/physics/bike.h"
#include "game/view/camera.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/view/world.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/billboard.h"
#include "track/flaggers.h"
#include "track/timing_gates.h"

#include <cmath>

// Sets the positions and textures of the flag marshals' billboards from the clock and the
// standings, for each world_render call on a track with lap gates. Pure functions turn time or
// gates passed into a texture index, and the animate functions apply it to billboards looked up by
// checked index. Fallen riders are passed on through g_gates: caution_flags_set rebuilds
// rider_down, and marshals_animate must run after it to read this frame's state.
int starter_texture_index(float t, int n, float walk_time)
{
    if (t < n + 0.1f)
        return 0;
    if (t < n + 0.4f)
        return 1;
    if (t < n + 1.0f)
        return 2;
    if (t < n + 1.0f + walk_time)
        return 3;
    return 4;
}

int lap_board_texture_index(int g, int first, int lap, int total, int half)
{
    int laps;
    // Counting one gate ahead changes the board early. With 10 first-lap gates, 8 per lap and 3
    // laps, 9 gates passed give (10 - 10) / 8 + 1 = 1, 17 give 2, the last lap, and 25 give 3,
    // finished. A lap length of 0 gives 1 instead of a division by zero.
    if (g + 1 < first)
        laps = 0;
    else
        laps = lap > 0 ? (g + 1 - first) / lap + 1 : 1;
    if (laps >= total)
        return 3;
    if (laps == total - 1)
        return 2;
    if (laps == half)
        return 1;
    return 0;
}

static Billboard *billboard_at(int index)
{
    if (index < 0 || index >= g_billboards.count || !g_billboards.data)
        return nullptr;
    return (Billboard *)g_billboards.data + index;
}

static void billboard_texture_set(Billboard *b, TextureId texture)
{
    // This is called every frame, and restarting an unchanged texture each time would hold its
    // animation at the beginning.
    if (b->texture == texture)
        return;
    texture_animation_pause(b->texture);
    texture_animation_restart(texture, g_tick);
    b->texture = texture;
}

static void starter_animate()
{
    const FlaggerConfig *c = &g_flagger_config;
    Billboard *b = billboard_at(c->start_billboard);
    if (!b)
        return;
    float t = (float)(g_tick * TICK_SECONDS);
    int n = (int)floor(g_intro_ticks * TICK_SECONDS);
    // The walk begins at n + 1, when the texture index becomes 3, and f reaches 1 as the index
    // becomes 4. With no walk time the starter jumps to the end instead of dividing by zero.
    float f = c->start_walk_time > 0 ? (t - (n + 1)) / c->start_walk_time : (t >= n + 1 ? 1.0f : 0.0f);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    b->x = c->start_from[0] + f * (c->start_to[0] - c->start_from[0]);
    b->z = c->start_from[2] + f * (c->start_to[2] - c->start_from[2]);
    // The configured y values are heights above the ground at the current spot; without height
    // data the ground counts as 0.
    b->y = (g_terrain && g_terrain->heights ? terrain_height(g_terrain, b->x, b->z) : 0) + c->start_from[1] +
           f * (c->start_to[1] - c->start_from[1]);
    billboard_texture_set(b, c->start_textures[starter_texture_index(t, n, c->start_walk_time)]);
}

static void lap_board_animate()
{
    Billboard *b = billboard_at(g_flagger_config.finish_billboard);
    if (!b || g_standings_count <= 0)
        return;
    int index = lap_board_texture_index(g_standings[0].gates_passed, g_first_lap_gate_count, g_lap_gate_count,
                                        g_total_laps, g_half_laps);
    billboard_texture_set(b, g_flagger_config.finish_textures[index]);
}

static void caution_flags_set()
{
    if (!g_gates)
        return;
    // Cleared on each call, so a gate's flag drops once no fallen rider is heading for it.
    for (int i = 0; i < g_gate_count; i++)
        g_gates[i].rider_down = 0;
    int online = g_net_socket >= 0;
    for (int i = 0; i < g_standings_count && i < MAX_RIDERS; i++) {
        int slot = g_standings[i].slot;
        if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
            continue;
        // Online, a remote rider whose state tick is a second or more old raises no flag.
        if (online && g_rider_kind[slot] == RIDER_REMOTE &&
            ((int64_t)g_tick - g_entry_state_tick[slot]) * TICK_SECONDS >= 1)
            continue;
        if (!bike_has_fallen(g_bikes[slot]))
            continue;
        int k = lap_gate_position(g_standings[i].gates_passed, g_first_lap_gate_count, g_lap_gate_count);
        if (k < 0 || k >= g_first_lap_gate_count + g_lap_gate_count || !g_lap_gates)
            continue;
        // Entries may carry LAP_GATE_NO_SWITCH_POINT as an offset; removing it gives the index
        // into g_gates.
        int gate = g_lap_gates[k];
        if (gate >= LAP_GATE_NO_SWITCH_POINT)
            gate -= LAP_GATE_NO_SWITCH_POINT;
        if (gate >= 0 && gate < g_gate_count)
            g_gates[gate].rider_down = 1;
    }
}

static void marshals_animate()
{
    const Flagger *flaggers = (const Flagger *)g_flaggers.data;
    for (int i = 0; flaggers && i < g_flaggers.count; i++) {
        const Flagger *f = &flaggers[i];
        Billboard *b = billboard_at(f->billboard);
        if (!b)
            continue;
        int waving = 0;
        for (int k = 0; k < 4; k++) {
            int gate = f->gates[k];
            if (gate >= 0 && gate < g_gate_count && g_gates && g_gates[gate].rider_down)
                waving = 1;
        }
        // Assigned directly, so unlike billboard_texture_set this neither pauses nor restarts an
        // animation.
        b->texture = waving ? f->alert_texture : f->normal_texture;
    }
}

void flaggers_animate()
{
    starter_animate();
    lap_board_animate();
    caution_flags_set();
    marshals_animate();
}
