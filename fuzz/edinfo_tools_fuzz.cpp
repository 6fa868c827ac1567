// Gradients read from arbitrary "edinfo" bytes, then worked on with the
// editor's gradient tools: end-point and profile-point picks and drags with
// and without Granularity, Copy Gradient, Set From Terrain and the segment
// type. The coordinates, lengths and profiles come from the file, so none of
// them may make a tool loop without end, divide by zero into an integer or
// run outside its arrays.
#include "editor/editor_tools.h"
#include "files/services.h"
#include "ui/screen.h"
#include "fuzz/fuzz_stream.h"
#include "terrain/terrain.h"

#include <cstdlib>

static Terrain *fuzz_terrain()
{
    static Terrain *t = [] {
        Terrain *r = (Terrain *)calloc(1, sizeof(Terrain));
        r->extent = 256;
        r->spacing = 1;
        r->samples = 257;
        r->log2_tiles = 7;
        return r;
    }();
    return t;
}

// Reference heights of a gentle slope, as the brushes and Set From Terrain read them.
static float *fuzz_reference_heights()
{
    static float *h = [] {
        float *r = (float *)calloc((size_t)257 * 257, sizeof(float));
        for (int j = 0; j < 257; j++)
            for (int i = 0; i < 257; i++)
                r[j * 257 + i] = 0.125f * (float)(i % 40) + 0.0625f * (float)j;
        return r;
    }();
    return h;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzStream f = fuzz_stream_open(data, size);
    if (!f.stream)
        return 0;
    EditorState *e = &g_editor;
    e->edited_terrain = fuzz_terrain();
    e->reference_heights = fuzz_reference_heights();
    e->selected_gradient = -1;
    e->selected_point = -1;
    e->drag_kind = 0;
    g_view_width = g_view_height = 256;
    g_ed_zoom.value = 0;
    grow_array_init(&e->gradients, (int)sizeof(Gradient));
    edinfo_read(f.stream);
    fuzz_stream_close(&f);

    const int count = e->gradients.count < 8 ? e->gradients.count : 8;
    for (int i = 0; i < count; i++) {
        e->selected_gradient = i;
        Gradient *g = gradient_selected();
        const float ax = g->x0, az = g->z0, bx = g->x1, bz = g->z1;
        // End points: pressed on and dragged.
        gradient_placement_press(ax, az);
        gradient_placement_drag(ax + 3, az - 2);
        gradient_placement_release();
        e->selected_gradient = i;
        gradient_placement_press(bx, bz);
        gradient_placement_drag(ax + 7, az + 1);
        gradient_placement_release();
        // Profile points: picked, inserted, dragged, snapped, removed.
        e->selected_gradient = i;
        g = gradient_selected();
        for (int k = 0; k < 3; k++) {
            g_ed_granularity.value = k == 1 ? 0.0625 : (k == 2 ? 1 : 0);
            gradient_point_pick(g->x0 + 5.0f * (float)k, g->z0 - 1.0f);
            gradient_point_drag(g->x0 + 2.0f * (float)k, g->z0 - 3.0f);
            g_ed_segment_type.index = k & 1;
            gradient_segment_type_apply();
        }
        g_ed_granularity.value = 0;
        if (e->gradients.count < 24)
            gradient_copy();
        e->selected_gradient = i;
        gradient_set_from_terrain();
    }
    Gradient *g = (Gradient *)e->gradients.data;
    for (int i = 0; g && i < e->gradients.count; i++)
        gradient_free(&g[i]);
    grow_array_free(&e->gradients);
    e->reference_heights = nullptr;
    return 0;
}
