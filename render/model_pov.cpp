// A part as a POV-Ray "mesh2" block, for the editor's scene export.
#include "render/model.h"

#include "files/stream.h"

// Writes the first part; 0 when there is none or the stream refused a line.
int model_write_pov(const Model *model, Stream *stream)
{
    if (!model || !stream)
        return 0;
    int ok = 1;
    int vc = model->vertex_count, tc = model->triangle_count;
    // Each result is folded into ok and writing goes on after a failure, so a return of 0 can
    // leave a partial block in the stream.
    ok &= stream_printf(stream, "mesh2 {\n") >= 0;
    ok &= stream_printf(stream, "\tvertex_vectors {\n\t\t%d\n", vc) >= 0;
    for (int i = 0; i < vc; i++) {
        const float *p = model->positions + (size_t)i * 3;
        // The comma separates entries: with three vertices it follows 0 and 1 but not 2.
        ok &= stream_printf(stream, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i + 1 < vc ? "," : "") >= 0;
    }
    ok &= stream_printf(stream, "\t}\n\tnormal_vectors {\n\t\t%d\n", vc) >= 0;
    for (int i = 0; i < vc; i++) {
        const float *n = model->normals + (size_t)i * 3;
        ok &= stream_printf(stream, "\t\t<%f,%f,%f>%s\n", n[0], n[1], n[2], i + 1 < vc ? "," : "") >= 0;
    }
    ok &= stream_printf(stream, "\t}\n\tuv_vectors {\n\t\t%d\n", vc) >= 0;
    for (int i = 0; i < vc; i++) {
        const float *uv = model->uvs + (size_t)i * 2;
        ok &= stream_printf(stream, "\t\t<%f,%f>%s\n", uv[0], uv[1], i + 1 < vc ? "," : "") >= 0;
    }
    ok &= stream_printf(stream, "\t}\n\tface_indices {\n\t\t%d\n", tc) >= 0;
    for (int i = 0; i < tc; i++) {
        // Indices go out unchanged, as mesh2 also counts from 0. With no separate normal or uv
        // index lists, these serve all three vertex lists, which therefore have to keep the same
        // order and length.
        const int *t = model->triangles + (size_t)i * 3;
        ok &= stream_printf(stream, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], i + 1 < tc ? "," : "") >= 0;
    }
    ok &= stream_printf(stream, "\t}\n}\n") >= 0;
    return ok;
}
