/*
 * Reads the flaggers in a fixed order: the start flagger with its two points, walk time and five
 * textures, the finish flagger with four, then course flaggers until a record does not match. The
 * first two go into g_flagger_config and the rest are appended to g_flaggers; each gets a
 * billboard through billboard_add, whose index is kept. Reading ends at the first incomplete or
 * out of range part, and sections finished before it stay. The terrain and the gate count must be
 * ready beforehand.
 */
#include "track/flaggers.h"

#include "terrain/terrain.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/texture.h"
#include "track/billboard.h"
#include "track/timing_gates.h"

#include <cstring>

FlaggerConfig g_flagger_config;
GrowArray g_flaggers;

static void flagger_config_reset()
{
    memset(&g_flagger_config, 0, sizeof g_flagger_config);
    // Zero is a valid billboard index, so -1 has to mark a flagger that is absent.
    g_flagger_config.start_billboard = -1;
    g_flagger_config.finish_billboard = -1;
    g_flagger_config.start_walk_time = 1;
}

// Limits a gate number to -1 .. g_gate_count - 1. With 12 gates, 40 becomes 11 and -7 becomes -1;
// with no gates every number becomes -1.
static int gate_number_clamp(int gate)
{
    if (gate < -1)
        return -1;
    if (gate > g_gate_count - 1)
        return g_gate_count - 1;
    return gate;
}

void flaggers_read_stream(Stream *stream)
{
    flagger_config_reset();
    if (!g_flaggers.data)
        grow_array_init(&g_flaggers, sizeof(Flagger));
    FlaggerConfig &c = g_flagger_config;
    char name[1024];
    float width, height, walk;
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    if (stream_scanf(stream, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &c.start_from[0], &c.start_from[1],
                     &c.start_from[2], &c.start_to[0], &c.start_to[1], &c.start_to[2], &width, &height,
                     &walk) != 9)
        return;
    const float start[9] = {c.start_from[0], c.start_from[1], c.start_from[2], c.start_to[0], c.start_to[1],
                            c.start_to[2], width, height, walk};
    // The scan wrote the two points straight into the config, so a rejected start flagger needs a
    // full reset. This comes before any billboard is added.
    if (!terrain_values_usable(start, 9)) {
        message_printf("Warning: start flagger out of range: no flaggers in '%.900s'", stream->name);
        flagger_config_reset();
        return;
    }
    c.start_walk_time = walk;
    for (int i = 0; i < 5; i++) {
        if (stream_scanf(stream, " %1023s ", name) != 1)
            return;
        // The first of the five names does double duty: it is the billboard's initial picture and
        // also entry 0 of the texture list.
        if (i == 0)
            c.start_billboard = billboard_add(c.start_from[0], c.start_from[1], c.start_from[2], width, height, name);
        c.start_textures[i] = texture_load(name);
    }
    float p[3];
    if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &width, &height) != 5)
        return;
    const float finish[5] = {p[0], p[1], p[2], width, height};
    // Only the finish and course flaggers are given up here; the start flagger read above remains
    // in use.
    if (!terrain_values_usable(finish, 5)) {
        message_printf("Warning: finish flagger out of range: no more flaggers in '%.900s'", stream->name);
        return;
    }
    for (int i = 0; i < 4; i++) {
        if (stream_scanf(stream, " %1023s ", name) != 1)
            return;
        if (i == 0)
            c.finish_billboard = billboard_add(p[0], p[1], p[2], width, height, name);
        c.finish_textures[i] = texture_load(name);
    }
    for (;;) {
        Flagger f;
        int g[4];
        if (stream_scanf(stream, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &width, &height, &g[0],
                         &g[1], &g[2], &g[3]) != 9)
            return;
        if (stream_scanf(stream, " %1023s ", name) != 1)
            return;
        const float place[5] = {p[0], p[1], p[2], width, height};
        // Unlike a bad record in the billboards file, a bad flagger ends the reading instead of
        // being skipped.
        if (!terrain_values_usable(place, 5)) {
            message_printf("Warning: flagger %d out of range: no more flaggers in '%.900s'", g_flaggers.count,
                           stream->name);
            return;
        }
        f.billboard = billboard_add(p[0], p[1], p[2], width, height, name);
        f.normal_texture = texture_load(name);
        if (stream_scanf(stream, " %1023s ", name) != 1)
            return;
        f.alert_texture = texture_load(name);
        // Clamping keeps a number beyond the track's last gate from being stored as an index past
        // the end.
        for (int i = 0; i < 4; i++)
            f.gates[i] = gate_number_clamp(g[i]);
        grow_array_append(&g_flaggers, &f);
    }
}

void flaggers_read(const char *path)
{
    // Done before the open so that a missing file does not leave the previous start and finish
    // flaggers in the config.
    flagger_config_reset();
    Stream *stream = stream_open(path, "rb");
    if (!stream)
        return;
    flaggers_read_stream(stream);
    stream_close(stream);
}

void flaggers_free()
{
    grow_array_free(&g_flaggers);
}
