// Loading a track folder into the in-memory track (lighting, terrain, gates,
// the pooled roost sprites, flaggers, billboards, statues and their grid, the
// map, the cameras, the editor) with the track digest, and freeing it again.
#pragma once

#include <cstdint>

#include "render/texture_id.h"

struct Ripemd160Context;
struct Surface;
struct Terrain;

// What loading a track hands to the layers above it: the roost pool's sprites,
// which come first among the billboards, and the editor, opened on the loaded
// ground and closed before it goes. The table is the game's, defined and
// filled where the game is (game/shell/track_hooks.cpp); a null entry is skipped.
struct TrackLoadHooks {
    void (*sprites_add)();             // after the gates, before the flaggers
    void (*loaded)(Terrain *terrain);  // after the objects, before the statue shapes are digested
    void (*unloading)();               // before anything is freed
};
extern TrackLoadHooks g_track_load_hooks;

// The display name of the loaded track, or null.
extern const char *g_loaded_track_name;
// RIPEMD-160 over the track files that decide a race.
extern uint8_t g_track_digest[20];
extern TextureId g_map_texture;

// 1 when a track name may become a folder name: not empty, no "..", no
// leading "/", no "\" and no ":" anywhere.
int track_name_valid(const char *name);
// The long name of a track found at start-up, or the name itself.
const char *track_display_name(const char *name);
// The ground-texture method for the terrain rendering method setting.
int track_texture_method(int setting);

// 1 when the track named by g_track_name is loaded; 0 when its terrain failed
// (g_track_name and g_loaded_track_name are then emptied).
int track_load();
void track_unload();

// Feeds the whole decoded content of folder/name into the digest (nothing when it
// cannot be opened).
void track_digest_file(Ripemd160Context *context, const char *folder, const char *name);
// Feeds each distinct collision shape file of the statues, in statue order.
void statue_shapes_digest(Ripemd160Context *context);

// The track objects' part of loading and unloading.
void track_objects_create();
// Steps after the terrain: gates (digested), roost sprites, flaggers,
// billboards, statues (digested), map, statue grid.
void track_objects_read(const char *folder, Ripemd160Context *context);
void track_objects_free();

// The loading screen frame, behind a table so loading runs without a window.
struct TrackLoadScreen {
    // A frame on g_window, or null when none can be begun.
    Surface *(*begin)();
    void (*draw)(int width, int height, float fov, const char *message);
    void (*end)();
};
extern const TrackLoadScreen TRACK_LOAD_SCREEN_GL;
extern TrackLoadScreen g_track_load_screen;
