/*
 * Fills the global lists of billboards, statues and flaggers from a track folder, and releases
 * them again. The lists have to be created before the read, which appends to them and then builds
 * the statue grid from the finished list. While reading, the timing gates and statues files are
 * also fed to the caller's digest, in that order. The statues' shape files are digested by a
 * separate pass that needs the statue list filled.
 */
#include <cstdlib>
#include <cstring>

#include "files/shape.h"
#include "files/ripemd160.h"
#include "files/services.h"
#include "files/stream.h"
#include "platform/vesk_core.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

static char *object_path(const char *folder, const char *name)
{
    size_t n = strlen(folder) + strlen(name) + 2;
    char *path = (char *)xmalloc(n);
    snprintf(path, n, "%s/%s", folder, name);
    return path;
}

// Frees before initialising, so creating the lists again for another track drops the old storage.
static void array_make(GrowArray *array, int element_size)
{
    grow_array_free(array);
    grow_array_init(array, element_size);
}

void track_objects_create()
{
    array_make(&g_billboard_order, sizeof(int32_t));
    array_make(&g_billboards, sizeof(Billboard));
    array_make(&g_statues, sizeof(Statue));
    array_make(&g_flaggers, sizeof(Flagger));
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            array_make(&cell, sizeof(int32_t));
}

void track_objects_read(const char *folder, Ripemd160Context *digest)
{
    track_digest_file(digest, folder, "timing_gates");
    char *path = object_path(folder, "timing_gates");
    timing_gates_read(path);
    free(path);

    if (g_track_load_hooks.sprites_add)
        g_track_load_hooks.sprites_add();

    path = object_path(folder, "flaggers");
    flaggers_read(path);
    free(path);
    if (g_debug_level)
        vesk_log("%lu bytes texture memory used after flagger creation\n", g_texture_memory);

    // Statues and billboards already in the lists, such as those a hook added, stay below these
    // indices; entries read from the files start here.
    g_first_file_statue = g_statues.count;
    g_first_file_billboard = g_billboards.count;

    Stream *stream = track_file_open(folder, "billboards", "rb", 0);
    if (stream) {
        billboards_read(stream);
        stream_close(stream);
    }
    if (g_debug_level)
        vesk_log("%lu bytes texture memory used after billboard creation\n", g_texture_memory);

    track_digest_file(digest, folder, "statues");
    stream = track_file_open(folder, "statues", "rb", 0);
    if (stream) {
        statues_read(stream);
        stream_close(stream);
    }
    if (g_debug_level)
        vesk_log("%lu bytes texture memory used after statue creation\n", g_texture_memory);

    path = object_path(folder, "map.png");
    g_map_texture = texture_load(path);
    free(path);

    // Only the counts are reset, so the cells keep their storage. The grid holds indices into
    // g_statues, hence it is filled once the list is complete.
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            cell.count = 0;
    for (int i = 0; i < g_statues.count; i++)
        statue_grid_add(i);
}

// Feeds each distinct shape file once, in the order its first statue appears, so reordering the
// statues can change the digest.
void statue_shapes_digest(Ripemd160Context *digest)
{
    GrowArray fed;
    if (!grow_array_init(&fed, sizeof(const char *)))
        return;
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *statue = (const Statue *)grow_array_at(&g_statues, i);
        if (!statue->shape)
            continue;
        const char *name = shape_name(statue->shape);
        int seen = 0;
        for (int k = 0; k < fed.count && !seen; k++)
            seen = !strcmp(((const char **)fed.data)[k], name);
        if (seen)
            continue;
        // Recorded before the open, so a file that fails to open is not tried again for the next
        // statue with that shape.
        grow_array_append(&fed, &name);
        Stream *stream = stream_open(name, "rb");
        if (!stream)
            continue;
        uint8_t chunk[1024];
        size_t got;
        while ((got = stream_read(stream, chunk, sizeof chunk)) > 0)
            ripemd160_update(digest, chunk, got);
        stream_close(stream);
    }
    grow_array_free(&fed);
}

void track_objects_free()
{
    timing_gates_free();
    // The grid's storage, the statues' own shape instances and the statue list.
    statues_free();
    lighting_free();
    grow_array_free(&g_billboards);
    grow_array_free(&g_billboard_order);
    flaggers_free();
}
