// Saving the edited track: every file the editor can change, in the order the
// track loader reads them back.
#include "editor/editor.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"

int editor_save()
{
    EditorState *e = &g_editor;
    if (!e->open || !e->edited_terrain)
        return 0;
    // Each writer reports its own failure and the others still run; only a
    // save that wrote everything may say so and drop the exit warning.
    int ok = billboards_save();
    ok &= timing_gates_save();
    ok &= terrain_save(e->edited_terrain);
    ok &= statues_save();
    ok &= edinfo_save();
    if (ok) {
        e->status_text = "Saved!";
        e->edited_terrain->change_flags &= ~TERRAIN_UNSAVED;
    }
    return ok;
}
