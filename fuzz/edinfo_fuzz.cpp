// The editor's "edinfo" reader over arbitrary bytes, then every profile it
// made evaluated the way the gradient brushes and the view use it (heights
// along and around the axis, tangents, curve segments), and written back.
// The editor runs on a terrain record that only has a size: nothing here
// touches heights.
#include "editor/editor.h"
#include "files/services.h"
#include "fuzz/fuzz_stream.h"
#include "terrain/terrain.h"

#include <cstdio>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzStream f = fuzz_stream_open(data, size);
    if (!f.stream)
        return 0;
    EditorState *e = &g_editor;
    e->edited_terrain = fuzz_terrain();
    e->selected_gradient = -1;
    e->selected_point = -1;
    grow_array_init(&e->gradients, (int)sizeof(Gradient));
    edinfo_read(f.stream);
    fuzz_stream_close(&f);

    volatile float sink = 0;
    const int count = e->gradients.count;
    for (int i = 0; i < count && i < 64; i++) {
        e->selected_gradient = i;
        const Gradient *g = gradient_selected();
        for (int k = -1; k <= g->points.count && k < 64; k++) {
            sink = sink + gradient_tangent(k);
            sink = sink + gradient_curve_height(k, 0.5f);
        }
        for (float d = -10; d <= 100; d += 7.5f) {
            sink = sink + gradient_linear_height(g->x0 + d, g->z0 - d);
            sink = sink + gradient_radial_height(g->x0 - d, g->z0 + d * 0.5f);
            sink = sink + gradient_profile_height(d);
        }
    }
    FILE *out = fopen("/dev/null", "wb");
    if (out) {
        Stream s = {};
        s.file = out;
        s.pushed_back = -1;
        edinfo_write(&s);
        fclose(out);
    }
    Gradient *g = (Gradient *)e->gradients.data;
    for (int i = 0; g && i < e->gradients.count; i++)
        gradient_free(&g[i]);
    grow_array_free(&e->gradients);
    return 0;
}
