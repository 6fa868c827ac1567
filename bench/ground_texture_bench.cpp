// Software ground textures: the pixel spans (portable against SIMD), one near
// texture or far block, the first frame's catch-up and the steady per-frame
// cost of the scheduler. Uploads go to a stand-in, so GL time is not counted.
#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "terrain/compositor.h"
#include "terrain/decal_index.h"
#include "terrain/pixel_spans.h"
#include "terrain_bench_util.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bench_image(int w, int h, uint32_t seed, int alpha_random)
{
    std::vector<uint8_t> img(mip_chain_size(w, h, 4));
    uint32_t x = seed * 2654435761u + 7;
    for (int i = 0; i < w * h * 4; i++) {
        x = x * 1664525u + 1013904223u;
        img[i] = (uint8_t)(x >> 24);
        if (i % 4 == 3 && !alpha_random)
            img[i] = 255;
    }
    mipmap_build_rgba(img.data(), w, h);
    return img;
}

void no_bind(TextureId) {}
void no_upload(int, int, const uint8_t *) {}
void no_unbind() {}

// Headless uploads for the whole program; the benchmarks measure composition.
struct Headless {
    Headless()
    {
        g_compositor_ops.bind = no_bind;
        g_compositor_ops.upload_level = no_upload;
        g_compositor_ops.unbind = no_unbind;
        mmx_detect();
    }
} g_headless;

const int SPAN = 256;

// A decal as drawn: a round mark, opaque inside, clear outside, with a soft rim.
std::vector<uint8_t> mark_image(int side)
{
    std::vector<uint8_t> img = bench_image(side, side, 5, 0);
    for (int t = 0; t < side; t++)
        for (int s = 0; s < side; s++) {
            float dx = s - side * 0.5f, dz = t - side * 0.5f, r = sqrtf(dx * dx + dz * dz);
            float a = (side * 0.4f - r) * 64.0f;
            img[((size_t)t * side + s) * 4 + 3] = (uint8_t)(a < 0 ? 0 : (a > 255 ? 255 : a));
        }
    mipmap_build_rgba(img.data(), side, side);
    return img;
}

// Args: span set (0 portable, 1 SSE2, 2 AVX2), image (0 random alpha, 1 a round mark).
template <int KIND>
void BM_Span(benchmark::State &state)
{
    const SpanOps *sets[] = {&SPAN_OPS_PORTABLE, &SPAN_OPS_SSE2, &SPAN_OPS_AVX2};
    const SpanOps *ops = sets[state.range(0)];
    if (ops == &SPAN_OPS_AVX2 && !span_avx2_supported()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    std::vector<uint8_t> img = state.range(1) ? mark_image(256) : bench_image(256, 256, 1, 1);
    std::vector<uint8_t> shading(257 * 257 * 3);
    for (size_t i = 0; i < shading.size(); i++)
        shading[i] = (uint8_t)(96 + (i * 37) % 80);
    std::vector<uint8_t> dest(SPAN * 3, 100);
    // A slightly turned step, as a turned decal gives.
    int32_t u = 3 << 16, v = state.range(1) ? 100 << 16 : 5 << 16;
    for (auto _ : state) {
        for (int row = 0; row < 16; row++) {
            uint8_t *d = dest.data();
            int32_t vr = v + row * 40000;
            if (KIND == 0)
                ops->nearest(d, SPAN, img.data(), 256, 256, u, vr, 61000, 9000);
            else if (KIND == 1)
                ops->bilinear(d, SPAN, img.data(), 256, 256, u, vr, 30000, 4500);
            else
                ops->shade(d, SPAN, shading.data(), 257, u, vr, 32768);
            // Keep the pixels from settling at 0 or 255 under repeated light.
            if (KIND == 2)
                memset(d, 100, SPAN * 3);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPAN * 16);
    state.SetLabel(std::string(ops->name) + (KIND < 2 && state.range(1) ? ", mark" : ""));
}
BENCHMARK_TEMPLATE(BM_Span, 0)->Name("BM_SpanNearest")->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK_TEMPLATE(BM_Span, 1)->Name("BM_SpanBilinear")->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK_TEMPLATE(BM_Span, 2)->Name("BM_SpanShade")->ArgsProduct({{0, 1, 2}, {0}});

struct Scene {
    Terrain *terrain = nullptr;
    std::vector<std::vector<uint8_t>> tiles, decals;
};

// A field of n with four tile types of 256 x 256 and `decals` decals of 64 x 64
// spread over the square of `area` tiles from the origin.
Scene scene_make(int n, int decals, int area)
{
    Scene s;
    s.terrain = bench_terrain(n);
    Terrain *t = s.terrain;
    t->tile_count = 4;
    for (int k = 0; k < 4; k++) {
        s.tiles.push_back(bench_image(256, 256, 10 + k, 0));
        t->tile_image[k] = s.tiles.back().data();
        t->tile_image_width[k] = t->tile_image_height[k] = 256;
    }
    int side = 1 << n;
    for (int tz = 0; tz < side; tz++)
        for (int tx = 0; tx < side; tx++)
            t->tilemap[(size_t)tz * side + tx] = (uint8_t)((tx * 7 + tz * 3 + (tx ^ tz)) & 3);
    if (decals > 0) {
        terrain_decals_init(t);
        for (int k = 0; k < 4; k++)
            s.decals.push_back(bench_image(64, 64, 40 + k, 1));
        float feet = 2.0f * area * t->spacing;
        uint32_t x = 99;
        auto rnd = [&x]() {
            x = x * 1664525u + 1013904223u;
            return (float)(x >> 8) / 16777216.0f;
        };
        for (int k = 0; k < decals; k++) {
            Decal d = {};
            d.image = s.decals[k % 4].data();
            d.image_width = d.image_height = 64;
            decal_set_geometry(&d, rnd() * feet, rnd() * feet, rnd() * 6.28f, feet * (0.05f + 0.2f * rnd()),
                               0.5f + rnd());
            grow_array_append(&t->decals, &d);
            decal_index_insert(t, t->decals.count - 1);
        }
    }
    return s;
}

void scene_free(Scene &s)
{
    bench_terrain_free(s.terrain);
    s.terrain = nullptr;
}

// Args: texture size, tiles per side, decals, SIMD.
void BM_NearTexture(benchmark::State &state)
{
    int size = (int)state.range(0), tiles = (int)state.range(1), decals = (int)state.range(2);
    g_have_mmx = (int)state.range(3);
    Scene s = scene_make(7, decals, tiles);
    s.terrain->texture_size = size;
    for (auto _ : state) {
        terrain_compose_software(s.terrain, 1, 0, 0, tiles);
        benchmark::ClobberMemory();
    }
    state.SetLabel(g_have_mmx ? "simd" : "portable");
    scene_free(s);
    mmx_detect();
}
BENCHMARK(BM_NearTexture)
    ->ArgsProduct({{128, 256}, {1, 4, 32}, {0, 10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_FarBlock(benchmark::State &state)
{
    int size = (int)state.range(0), decals = (int)state.range(2);
    g_have_mmx = (int)state.range(1);
    Scene s = scene_make(7, decals, 64);
    s.terrain->texture_size = size;
    for (auto _ : state) {
        terrain_compose_software(s.terrain, 1, 0, 0, 64);
        benchmark::ClobberMemory();
    }
    state.SetLabel(g_have_mmx ? "simd" : "portable");
    scene_free(s);
    mmx_detect();
}
// Args: texture size, SIMD, decals.
BENCHMARK(BM_FarBlock)->ArgsProduct({{128, 256}, {0, 1}, {0, 100}})->Unit(benchmark::kMillisecond);

// The first frame after loading: every far block, then one near texture.
void BM_FirstFrameCatchUp(benchmark::State &state)
{
    int n = (int)state.range(0);
    Scene s = scene_make(n, 0, 0);
    Terrain *t = s.terrain;
    t->texture_size = 256;
    int f = terrain_far_per_side(t);
    t->camera_pos[0] = t->camera_pos[2] = t->extent * 0.5f;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < f * f; k++)
            t->far_state[k] = -1;
        t->camera_cell_x = t->camera_cell_z = TERRAIN_NO_CAMERA_CELL;
        state.ResumeTiming();
        terrain_update_textures(t);
    }
    state.counters["far_blocks"] = f * f;
    scene_free(s);
}
BENCHMARK(BM_FirstFrameCatchUp)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// Steady state at n = 10: the camera rides across the field at about 60 feet a
// second (128 frames a second) while edits stamp a texture now and then.
void BM_SteadyFrame(benchmark::State &state)
{
    Scene s = scene_make(10, 0, 0);
    Terrain *t = s.terrain;
    t->texture_size = (int)state.range(0);
    t->camera_pos[0] = 300;
    t->camera_pos[2] = 900;
    for (int k = 0; k < 200; k++)
        terrain_update_textures(t);
    int frame = 0;
    for (auto _ : state) {
        t->frame_counter = ++frame;
        t->camera_pos[0] += 0.47f;
        t->camera_pos[2] += 0.21f;
        if (t->camera_pos[0] > t->extent - 300)
            t->camera_pos[0] = 300;
        if (t->camera_pos[2] > t->extent - 300)
            t->camera_pos[2] = 300;
        if (frame % 16 == 0)
            terrain_mark_ground_stale(t, (int64_t)t->camera_pos[0], (int64_t)t->camera_pos[2],
                                      (int64_t)t->camera_pos[0] + 3, (int64_t)t->camera_pos[2] + 3);
        terrain_update_textures(t);
    }
    scene_free(s);
}
BENCHMARK(BM_SteadyFrame)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
