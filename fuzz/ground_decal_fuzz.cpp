// Software ground composition over decals whose placement comes from the bytes,
// as a track's decal file gives it: any float (NaN, infinities, zero sizes,
// huge sizes) must compose without reading or writing outside the images and
// the workspace, and the SIMD spans must give the portable pixels.
#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "terrain/compositor.h"
#include "terrain/decal_index.h"
#include "terrain/pixel_spans.h"
#include "terrain/terrain_build.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void no_bind(TextureId) {}
void no_upload(int, int, const uint8_t *) {}
void no_unbind() {}

struct Reader {
    const uint8_t *data;
    size_t size, at;
    float f()
    {
        float v = 0;
        if (at + 4 <= size)
            memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
    int byte()
    {
        return at < size ? data[at++] : (at++, 0);
    }
};

Terrain *fuzz_terrain()
{
    static Terrain *t = nullptr;
    if (!t) {
        t = (Terrain *)calloc(1, sizeof(Terrain));
        TerrainBuildParams p = {};
        p.log2_tiles = 7;
        p.spacing = 1.0f;
        p.texture_method = 1;
        p.tile_count = 1;
        if (!t || !terrain_build(t, &p))
            abort();
        g_compositor_ops.bind = no_bind;
        g_compositor_ops.upload_level = no_upload;
        g_compositor_ops.unbind = no_unbind;
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Terrain *t = fuzz_terrain();
    Reader r = {data, size, 0};
    t->texture_size = 1 << (r.byte() % 9);
    int tiles = 1 << (r.byte() % 7);
    int x = r.byte() % (128 - tiles + 1), z = r.byte() % (128 - tiles + 1);
    if (!terrain_decals_init(t))
        return 0;
    std::vector<std::vector<uint8_t>> images;
    int count = r.byte() % 9;
    for (int i = 0; i < count; i++) {
        float dx = r.f(), dz = r.f(), angle = r.f(), dsize = r.f(), aspect = r.f();
        int w = 1 + r.byte() % 40, h = 1 + r.byte() % 40;
        // Texels from a seed, alpha often exactly 0 or 255.
        uint32_t seed = (uint32_t)r.byte() * 2654435761u + 1;
        images.emplace_back(mip_chain_size(w, h, 4));
        for (uint8_t &texel : images.back()) {
            seed = seed * 1664525u + 1013904223u;
            texel = (uint8_t)(seed >> 24);
            if ((seed >> 8 & 3) == 0)
                texel = (seed >> 10 & 1) ? 255 : 0;
        }
        Decal d = {};
        d.image = images.back().data();
        d.image_width = w;
        d.image_height = h;
        decal_set_geometry(&d, dx, dz, angle, dsize, aspect);
        if (!grow_array_append(&t->decals, &d))
            break;
    }
    // Every decal in every cell, so the odd ones are all looked at.
    for (auto &row : t->decal_index.cells)
        for (GrowArray &cell : row)
            for (int i = 0; i < t->decals.count; i++)
                grow_array_append(&cell, &i);
    int n = t->texture_size;
    std::vector<uint8_t> portable;
    // Portable, then SSE2, then AVX2 where the processor has it: all the same pixels.
    for (int pass = 0; pass < 3; pass++) {
        if (pass == 2 && !span_avx2_supported())
            break;
        g_have_mmx = pass > 0;
        g_span_simd_ops = pass == 2 ? &SPAN_OPS_AVX2 : &SPAN_OPS_SSE2;
        terrain_compose_software(t, 1, x, z, tiles);
        if (pass == 0)
            portable.assign(t->scratch, t->scratch + (size_t)n * n * 3);
        else if (memcmp(portable.data(), t->scratch, portable.size()) != 0)
            abort();
    }
    terrain_decals_free(t);
    return 0;
}
