// The ".vm" mesh reader over arbitrary bytes, without GL. Whatever it accepts is
// then put through everything that walks the arrays at draw time (tangents,
// skinning with the part's own bone count, reflection coordinates, the mesh2
// writer), so an index the reader let through shows up as a bad read here.
// The first byte picks the shader setting, which changes what a file may hold.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "render/render_settings.h"
#include "render/model.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_model_backend = &MODEL_BACKEND_NONE;
    return 0;
}

static void fuzz_walk(Model *model)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float eye[3] = {1, 2, 3}, at[3] = {0, 0, 0};
    for (ModelPart *part = model; part; part = part->next) {
        model_compute_tangents(part);
        if (part->bone_count > 0) {
            std::vector<float> centres((size_t)part->bone_count * 3, 0.5f);
            std::vector<float> translations((size_t)part->bone_count * 3, 1.0f);
            std::vector<float> rotations((size_t)part->bone_count * 9);
            for (int b = 0; b < part->bone_count; b++)
                for (int i = 0; i < 9; i++)
                    rotations[(size_t)b * 9 + i] = identity[i];
            model_skin_cpu(part, centres.data(), translations.data(), rotations.data(), part->bone_count);
        }
        model_reflect_uvs(part, eye, at, identity);
    }
    Stream out = {};
    out.file = fopen("/dev/null", "wb");
    if (out.file) {
        out.pushed_back = -1;
        model_write_pov(model, &out);
        fclose(out.file);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    g_use_shaders = data[0] & 1;
    FuzzStream f = fuzz_stream_open(data + 1, size - 1);
    if (!f.stream)
        return 0;
    Model *model = model_parse(f.stream, "@fuzz.vm");
    fuzz_stream_close(&f);
    if (model) {
        fuzz_walk(model);
        model_parts_free(model);
    }
    g_use_shaders = 0;
    return 0;
}
