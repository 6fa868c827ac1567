/*
 * Reads the trackside cameras from a line-based text in which settings come before the camera they
 * belong to. The "fov" and "autofovsize" lines collect in a pending camera, and "addcamera" places
 * it on the terrain, appends it and starts a fresh one. "gate" lines fill g_gate_camera with the
 * index that the next added camera will take. The terrain must be loaded first, as heights are
 * given relative to it.
 */
#include "track/cameras.h"

#include "files/line_text.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

GrowArray g_track_cameras;
int32_t g_gate_camera[GATE_CAMERA_SLOTS];

static void camera_reset(TrackCamera *camera)
{
    memset(camera, 0, sizeof *camera);
    camera->fov = 90;
    camera->autofov_size = 0;
}

static void cameras_clear()
{
    if (!g_track_cameras.data)
        grow_array_init(&g_track_cameras, sizeof(TrackCamera));
    g_track_cameras.count = 0;
    for (int32_t &c : g_gate_camera)
        c = -1;
}

// A "gate" line: each integer 0..255 maps that gate to the camera added next.
static void camera_gate_line(const char *rest)
{
    // Stops at the first token that is not a whole number in range and keeps what came before: "3
    // 4 300 5" maps gates 3 and 4 but not 5. A gate named again later takes the later camera.
    const char *p = rest;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            p++;
        if (!*p)
            return;
        char *end = nullptr;
        long v = strtol(p, &end, 10);
        if (end == p || v < 0 || v >= GATE_CAMERA_SLOTS || (*end && !strchr(" \t\r\n\f\v", *end)))
            return;
        g_gate_camera[v] = g_track_cameras.count;
        p = end;
    }
}

void cameras_read_stream(Stream *stream)
{
    cameras_clear();
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    LineText *line = (LineText *)xmalloc(sizeof(LineText));
    TrackCamera pending;
    camera_reset(&pending);
    while (line_text_read(line, stream, 1023)) {
        float v[3];
        if (stream_scanf(&line->stream, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3) {
            if (!terrain_values_usable(v, 3)) {
                message_printf("Warning: camera %d out of range skipped in '%.900s'", g_track_cameras.count,
                               stream->name);
                // The skipped camera's field of view settings go with it, so they do not leak into
                // the next one.
                camera_reset(&pending);
                continue;
            }
            pending.position[0] = v[0];
            pending.position[1] = terrain_height(g_terrain, v[0], v[2]) + v[1];
            pending.position[2] = v[2];
            grow_array_append(&g_track_cameras, &pending);
            camera_reset(&pending);
            continue;
        }
        // A failed match may already have consumed part of the line, so every new pattern starts
        // again from its beginning.
        line_text_scan_from(line, 0);
        if (stream_scanf(&line->stream, "fov %f", &v[0]) == 1) {
            if (terrain_values_usable(v, 1))
                pending.fov = fabsf(v[0]);
            continue;
        }
        line_text_scan_from(line, 0);
        if (stream_scanf(&line->stream, "autofovsize %f", &v[0]) == 1) {
            if (terrain_values_usable(v, 1))
                pending.autofov_size = fabsf(v[0]);
            continue;
        }
        const char *p = line->text;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            p++;
        // The keyword must end at whitespace or the end of the line, so "gates 3" is ignored like
        // any unknown line.
        if (strncmp(p, "gate", 4) == 0 && (p[4] == 0 || strchr(" \t\r\n\f\v", p[4])))
            camera_gate_line(p + 4);
    }
    free(line);
    if (g_debug_level)
        vesk_log("%d cameras found\n", g_track_cameras.count);
}

void cameras_read(const char *path)
{
    // Clearing before the open is what leaves no cameras and an all -1 gate map when the file is
    // missing.
    cameras_clear();
    Stream *stream = stream_open(path, "rb");
    if (!stream)
        return;
    cameras_read_stream(stream);
    stream_close(stream);
}
