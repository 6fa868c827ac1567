// Billboards mode: picking, placing copies (one per press or spaced along a
// drag), raising and deleting the track's own billboards. The billboards
// before the file's first one (the pooled roost sprites and the flaggers) are
// never picked, copied or deleted.
#include "editor/editor_tools.h"

#include <cmath>

#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/billboard.h"

#define HIDDEN_RECT {-1, -1, -1, -1}
SliderWidget g_ed_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_billboard_height = {"Height", 0, 0.25, -50, 50, HIDDEN_RECT, 0, 0};

static int first_file_billboard()
{
    int f = g_first_file_billboard;
    return f < 0 ? 0 : f;
}

static Billboard *billboard_at(int i)
{
    return (Billboard *)g_billboards.data + i;
}

// A file billboard with a texture: one that can be picked and copied.
static int billboard_usable(int i)
{
    return g_billboards.data && i >= first_file_billboard() && i < g_billboards.count && billboard_at(i)->texture;
}

int billboard_search(float cx, float cz, float distance)
{
    const int first = first_file_billboard(), count = g_billboards.count;
    const int n = count - first;
    if (n <= 0 || !g_billboards.data)
        return -1;
    int from = g_editor.selected_billboard;
    from = from < first ? first : (from > count - 1 ? count - 1 : from);
    const int start = (from - first + 1) % n;
    for (int k = 0; k < n; k++) {
        int i = first + (start + k) % n;
        const Billboard *b = billboard_at(i);
        if (b->texture && hypotf(b->x - cx, b->z - cz) < distance)
            return i;
    }
    return -1;
}

// A copy of the selected billboard standing at (cx, cz); its index, or -1.
static int billboard_copy_to(float cx, float cz)
{
    const int sel = g_editor.selected_billboard;
    const Billboard src = *billboard_at(sel);
    const char *name = texture_name(src.texture);
    const int before = g_billboards.count;
    int i = billboard_add(cx, src.height_offset, cz, src.width, src.height, name);
    if (g_billboards.count == before)
        return -1;
    Billboard *b = billboard_at(i);
    b->color[0] = src.color[0];
    b->color[1] = src.color[1];
    b->color[2] = src.color[2];
    editor_mark_modified();
    return i;
}

int billboard_press(float cx, float cz)
{
    EditorState *e = &g_editor;
    int found = billboard_search(cx, cz, editor_pick_radius());
    if (found >= 0) {
        e->selected_billboard = found;
        e->placed_billboard = -1;
        g_ed_billboard_height.value = billboard_at(found)->height_offset;
        return 1;
    }
    if (!billboard_usable(e->selected_billboard))
        return 0;
    int i = billboard_copy_to(cx, cz);
    if (i < 0)
        return 0;
    e->placed_billboard = i;
    return 1;
}

int billboard_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    if (!billboard_usable(e->selected_billboard) || !billboard_usable(e->placed_billboard))
        return 0;
    const Billboard *placed = billboard_at(e->placed_billboard);
    const float spacing = placed->width * (float)g_ed_billboard_spacing.value;
    if (hypotf(placed->x - cx, placed->z - cz) < spacing || billboard_search(cx, cz, spacing) >= 0)
        return 0;
    int i = billboard_copy_to(cx, cz);
    if (i < 0)
        return 0;
    e->placed_billboard = i;
    return 1;
}

int billboard_height_apply()
{
    const int sel = g_editor.selected_billboard;
    if (!g_billboards.data || sel < first_file_billboard() || sel >= g_billboards.count)
        return 0;
    Billboard *b = billboard_at(sel);
    b->height_offset = (float)g_ed_billboard_height.value;
    b->y = terrain_height(g_terrain, b->x, b->z) + b->height_offset;
    editor_mark_modified();
    return 1;
}

int billboard_delete_at_cursor(float cx, float cz)
{
    int i = billboard_search(cx, cz, editor_pick_radius());
    if (i < first_file_billboard())
        return 0;
    editor_array_remove(&g_billboards, i);
    // The drawing order keeps room for two entries per billboard.
    if (g_billboard_order.count >= 2)
        g_billboard_order.count -= 2;
    editor_mark_modified();
    return 1;
}
