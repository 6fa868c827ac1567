// What the game hands to track loading: the roost pool's sprites, and the
// editor when it is enabled, opened on each loaded track's ground.
#include "track/track_load.h"

#include "bike/draw/roost.h"
#include "editor/editor.h"
#include "game/globals.h"
#include "platform/open_devices.h"

namespace {

void editor_track_loaded(Terrain *terrain)
{
    if (g_editor_enabled)
        editor_open(g_window, terrain);
}

void editor_track_unloading()
{
    if (g_editor_enabled)
        editor_close();
}

} // namespace

TrackLoadHooks g_track_load_hooks = {roost_sprites_add, editor_track_loaded, editor_track_unloading};
