/*
 * Loads the track named by g_track_name into the global terrain and track objects, and computes a
 * digest over the files that decide a race. One digest context runs through the whole load: the
 * terrain files go in first, then what track_objects_read adds, then the statues' shapes. Objects
 * are read after the terrain because they are placed on it. A bad name or a failed terrain ends
 * the load with both track names emptied.
 */
#include "track/track_load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/ripemd160.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/track_files.h"
#include "platform/vesk_core.h"
#include "platform/vesk_window.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/cameras.h"
#include "render/lighting.h"

const char *g_loaded_track_name;
uint8_t g_track_digest[20];
TextureId g_map_texture;

int track_name_valid(const char *name)
{
    if (!name || !name[0] || name[0] == '/')
        return 0;
    // The name becomes "@" + name + "/file": nothing in it may lead elsewhere.
    if (strstr(name, "..") || strchr(name, '\\') || strchr(name, ':'))
        return 0;
    return 1;
}

const char *track_display_name(const char *name)
{
    // Returns a pointer into the track list or the argument itself, not a copy. A listed folder
    // without a long name shows its folder name.
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs && g_track_dirs[i] && !strcmp(g_track_dirs[i], name))
            return g_track_long_names && g_track_long_names[i] ? g_track_long_names[i] : g_track_dirs[i];
    return name;
}

int track_texture_method(int setting)
{
    // Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct.
    static const int METHODS[5] = {1, 2, 3, 2, 3};
    // The shader settings share the methods of the hardware ones, so 3 (Shaders/Copy) gives 2 just
    // as 1 does. A setting outside 0 to 4 falls back to 1.
    return setting >= 0 && setting < 5 ? METHODS[setting] : 1;
}

// "@" + track name + "/" + file, freshly allocated.
static char *track_path(const char *folder, const char *name)
{
    // The folder already starts with "@", so only the slash and the terminator are added.
    size_t n = strlen(folder) + strlen(name) + 2;
    char *path = (char *)xmalloc(n);
    snprintf(path, n, "%s/%s", folder, name);
    return path;
}

static void loading_frame()
{
    Surface *surface = g_track_load_screen.begin();
    // Loading goes on without a picture when no frame can be begun.
    if (!surface)
        return;
    g_track_load_screen.draw(surface->width, surface->height, g_cfg_fov, "Loading track...");
    g_track_load_screen.end();
}

int track_load()
{
    // A copy: the chosen track's name changes before the next load.
    static char loaded_name[sizeof g_track_name];
    snprintf(loaded_name, sizeof loaded_name, "%s", track_display_name(g_track_name));
    g_loaded_track_name = loaded_name;
    Ripemd160Context digest;
    ripemd160_init(&digest);
    track_objects_create();
    loading_frame();

    // A name that could lead out of its folder loads nothing.
    if (!track_name_valid(g_track_name)) {
        g_track_name[0] = 0;
        g_loaded_track_name = nullptr;
        return 0;
    }
    // One byte more than the name's buffer, for the "@" in front.
    char folder[sizeof g_track_name + 1];
    snprintf(folder, sizeof folder, "@%s", g_track_name);

    static const char *const DIGESTED_FIRST[5] = {"terrain.hf", "terrain.png", "texturelist", "tilemap",
                                                   "tileinfo"};
    // The digest depends on the order of its input, so changing this list or its order gives every
    // track a different digest.
    for (const char *name : DIGESTED_FIRST)
        track_digest_file(&digest, folder, name);
    if (g_debug_level)
        vesk_log("Loading '%s'\n", folder);

    // The lighting is read without the digest, as are the cameras below, so changing either file
    // leaves the digest as it was.
    char *path = track_path(folder, "lighting");
    lighting_read(path);
    free(path);

    if (!terrain_load(g_terrain, folder, track_texture_method(g_cfg_render_texture))) {
        g_track_name[0] = 0;
        g_loaded_track_name = nullptr;
        return 0;
    }
    if (g_debug_level)
        vesk_log("%lu bytes texture memory used after hf creation\n", g_texture_memory);

    track_objects_read(folder, &digest);
    if (g_track_load_hooks.loaded)
        g_track_load_hooks.loaded(g_terrain);
    // The shapes are known only once the statues have been read, and they must go in before the
    // digest is closed.
    statue_shapes_digest(&digest);
    ripemd160_final(&digest);

    path = track_path(folder, "cameras");
    cameras_read(path);
    free(path);

    // The global digest is replaced only on success; a failed load leaves the previous value
    // there.
    memcpy(g_track_digest, digest.digest, sizeof g_track_digest);
    return 1;
}

void track_unload()
{
    vesk_log("Deallocating track\n");
    // The hook runs while the objects and the terrain still exist, so whatever it closes can still
    // use them.
    if (g_track_load_hooks.unloading)
        g_track_load_hooks.unloading();
    track_objects_free();
    terrain_free(g_terrain);
    vesk_log("Finished deallocating track\n");
}
