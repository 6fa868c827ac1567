/*
 * Keeps the one global editor state and its tool settings, turns view pixels into world
 * coordinates, and runs the life of an editing session. editor_open closes any earlier session,
 * allocates buffers sized by the terrain's sample count and records a first snapshot;
 * editor_snapshot then adds to a ring that editor_undo walks back, and editor_close releases it.
 * The terrain itself is not freed here, and its samples value must not change while the editor is
 * open, because each copy takes its length from it.
 */
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "ui/screen.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "track/track_files.h"

// No widget is under the pointer until the first hover update says so.
EditorState g_editor = [] {
    EditorState e = {};
    e.hovered_widget = -1;
    return e;
}();

const char *const g_editor_mode_labels[MODE_COUNT] = {
    "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
    "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
    "Billboards", "Statues", "Tilemap Edit", "Decals",
};

#define HIDDEN_RECT {-1, -1, -1, -1}
static const char *const SUBMODE_OPTIONS[] = {"Assign", "Raise Only", "Lower Only"};
ChoiceWidget g_ed_submode = {"SubMode", SUBMODE_OPTIONS, 3, SUBMODE_ASSIGN, HIDDEN_RECT};
// The value is an exponent of two: at 0 the view's height spans the whole terrain, at 1 half of
// it, at -3 eight times it.
SliderWidget g_ed_zoom = {"Zoom", 1, 0.125, -3, 8, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_strength = {"Strength", 3, 0.25, -5, 5, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_focus = {"Focus", 0.5, 0.03125, 0, 1, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_radius = {"Radius", 64, 1, 1, 128, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_tile = {"Tile", 0, 1, 0, 255, HIDDEN_RECT, 0, 0};

float editor_world_per_pixel()
{
    const Terrain *t = g_editor.edited_terrain;
    if (!t)
        return 1;
    int h = g_view_height > 0 ? g_view_height : 1;
    return t->extent / ((float)pow(2.0, g_ed_zoom.value) * (float)h);
}

void editor_screen_to_world(float px, float py, float *wx, float *wz)
{
    const Terrain *t = g_editor.edited_terrain;
    if (!t) {
        *wx = g_editor.view_x;
        *wz = g_editor.view_z;
        return;
    }
    int h = g_view_height > 0 ? g_view_height : 1;
    // Both axes share the scale taken from the height. With 1 unit per pixel, view_x 512 and a
    // view 800 wide, px 500 gives x = 612.
    float per_pixel = (t->extent / (float)pow(2.0, g_ed_zoom.value)) / (float)h;
    float x = (px - (float)(g_view_width / 2)) * per_pixel + g_editor.view_x;
    float z = (py - (float)(h / 2)) * per_pixel + g_editor.view_z;
    *wx = x;
    *wz = z;
}

size_t editor_undo_bytes(const Terrain *terrain)
{
    size_t s2 = (size_t)terrain->samples * (size_t)terrain->samples;
    // A sample takes 4 bytes of height and 3 of shading, plus 3 of normals where the terrain has
    // them; the last term is reference_heights. Keep this in step with the allocations in
    // editor_open.
    size_t per_slot = s2 * (terrain->normal_map ? 10 : 7);
    return per_slot * UNDO_LEVELS + s2 * 4;
}

// Leading plain tile types: each one's corner code names itself for both materials.
static int plain_tile_types(const Terrain *terrain)
{
    int k = 0;
    while (k < terrain->tile_count && k < MAX_TILE_TYPES) {
        // Stops at the first type whose two material bytes are not both its own index: plain codes
        // for 0, 1 and 2, then one mixing 0 and 1, give 3.
        uint32_t code = (uint32_t)terrain->tile_corners[k];
        if ((int)((code >> 8) & 255) != k || (int)((code >> 16) & 255) != k)
            break;
        k++;
    }
    return k;
}

void editor_open(Window *window, Terrain *terrain)
{
    editor_close();
    EditorState *e = &g_editor;
    e->window = window;
    e->edited_terrain = terrain;
    e->left_button = 0;
    e->right_button = 0;
    e->line_start_x = e->line_start_z = -1;
    e->view_x = e->view_z = terrain->extent * 0.5f;
    e->press_ticks = 0;
    e->mode = MODE_RAISE;
    e->selected_gradient = -1;
    e->selected_gate = -1;
    e->selected_point = -1;
    e->selected_billboard = 0;
    e->placed_billboard = -1;
    e->selected_statue = 0;
    e->selected_decal = 0;
    grow_array_init(&e->gradients, (int)sizeof(Gradient));
    grow_array_init(&e->decal_selection, (int)sizeof(int32_t));

    const size_t s2 = (size_t)terrain->samples * (size_t)terrain->samples;
    for (int i = 0; i < UNDO_LEVELS; i++) {
        UndoSnapshot *u = &e->undo[i];
        u->normal_map = terrain->normal_map ? (uint8_t *)xmalloc_array(s2, 3) : nullptr;
        u->shading = (uint8_t *)xmalloc_array(s2, 3);
        u->heights = (float *)xmalloc_array(s2, sizeof(float));
    }
    e->undo_next = 0;
    e->undo_count = 0;
    e->reference_heights = (float *)xmalloc_array(s2, sizeof(float));
    vesk_log("Editor undo ring: %zu bytes\n", editor_undo_bytes(terrain));

    // editor_snapshot does nothing unless snapshot_pending and open are both set, so they come
    // before the call. Without this snapshot of the unedited terrain the first edit could not be
    // undone.
    e->snapshot_pending = 1;
    e->status_text = "OK";
    e->open = 1;
    editor_snapshot();

    int k = plain_tile_types(terrain);
    // Tile painting uses this one number both as a tile type and as a corner material, which agree
    // only for the plain types. Five such types give a limit of 4; none gives 0, not -1.
    g_ed_tile.max = k - 1 > 0 ? k - 1 : 0;
    if (g_ed_tile.value > g_ed_tile.max)
        g_ed_tile.value = g_ed_tile.max;

    if (g_track_name[0]) {
        char *name = track_file_name("edinfo");
        Stream *stream = stream_open(name, "rb");
        free(name);
        if (stream) {
            edinfo_read(stream);
            stream_close(stream);
        }
    }
    e->status_text = "OK";
    terrain->change_flags = 0;
}

void gradient_free(Gradient *gradient)
{
    grow_array_free(&gradient->points);
    grow_array_free(&gradient->segment_types);
}

void editor_close()
{
    EditorState *e = &g_editor;
    free(e->reference_heights);
    e->reference_heights = nullptr;
    for (int i = 0; i < UNDO_LEVELS; i++) {
        free(e->undo[i].shading);
        free(e->undo[i].normal_map);
        free(e->undo[i].heights);
        e->undo[i] = UndoSnapshot{};
    }
    Gradient *g = (Gradient *)e->gradients.data;
    for (int i = 0; g && i < e->gradients.count; i++)
        gradient_free(&g[i]);
    grow_array_free(&e->gradients);
    grow_array_free(&e->decal_selection);
    e->undo_next = 0;
    e->undo_count = 0;
    e->snapshot_pending = 0;
    e->open = 0;
}

void gradient_new()
{
    EditorState *e = &g_editor;
    float wx, wz;
    editor_screen_to_world((float)(g_view_width / 2), (float)(g_view_height / 2), &wx, &wz);
    Gradient g = {};
    g.x0 = wx;
    g.z0 = wz;
    g.x1 = wx + 50;
    g.z1 = wz;
    grow_array_init(&g.points, (int)sizeof(GradientPoint));
    grow_array_init(&g.segment_types, 1);
    e->selected_gradient = e->gradients.count;
    // The array takes over the two inner arrays of g; if the append fails they are still ours to
    // free.
    if (!grow_array_append(&e->gradients, &g))
        gradient_free(&g);
    gradient_flatten();
}

void editor_snapshot()
{
    EditorState *e = &g_editor;
    if (!e->snapshot_pending || !e->open)
        return;
    e->snapshot_pending = 0;
    const Terrain *t = e->edited_terrain;
    const size_t s2 = (size_t)t->samples * (size_t)t->samples;
    memcpy(e->reference_heights, t->heights, s2 * sizeof(float));
    UndoSnapshot *u = &e->undo[e->undo_next];
    memcpy(u->heights, t->heights, s2 * sizeof(float));
    memcpy(u->shading, t->shading, s2 * 3);
    if (t->normal_map && u->normal_map)
        memcpy(u->normal_map, t->normal_map, s2 * 3);
    e->undo_next = (e->undo_next + 1) % UNDO_LEVELS;
    // Once the ring is full the oldest snapshot is overwritten and the count stays at UNDO_LEVELS,
    // which leaves UNDO_LEVELS - 1 steps back.
    e->undo_count = e->undo_count + 1 < UNDO_LEVELS ? e->undo_count + 1 : UNDO_LEVELS;
}

void editor_undo()
{
    EditorState *e = &g_editor;
    if (!e->open)
        return;
    e->status_text = "OK";
    // Pending edits are recorded first, so that the newest slot is the terrain as it stands;
    // otherwise the step back would go one state too far.
    editor_snapshot();
    if (e->undo_count <= 1) {
        e->status_text = "No more undo levels!";
        return;
    }
    e->undo_next = (e->undo_next + UNDO_LEVELS - 1) % UNDO_LEVELS;
    e->undo_count--;
    // undo_next is one past the newest slot, so the slot before it is the one to restore. In a
    // ring of three or more, opening and one edit fill slots 0 and 1 and leave undo_next at 2; the
    // step makes it 1 and slot 0 is copied back.
    const UndoSnapshot *u = &e->undo[(e->undo_next + UNDO_LEVELS - 1) % UNDO_LEVELS];
    e->snapshot_pending = 0;
    Terrain *t = e->edited_terrain;
    const size_t s2 = (size_t)t->samples * (size_t)t->samples;
    memcpy(e->reference_heights, u->heights, s2 * sizeof(float));
    memcpy(t->heights, u->heights, s2 * sizeof(float));
    memcpy(t->shading, u->shading, s2 * 3);
    if (t->normal_map && u->normal_map)
        memcpy(t->normal_map, u->normal_map, s2 * 3);
    t->change_counter++;
    terrain_mark_dirty(t, 0, 0, t->samples, t->samples);
    e->status_text = "Undo!";
}
