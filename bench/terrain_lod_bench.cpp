// The level-of-detail error pass done all at once, and the per-frame upkeep.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "terrain/heightfield.h"
#include "terrain_bench_util.h"

namespace {

void BM_terrain_lod_full_pass(benchmark::State &state)
{
    Terrain *t = bench_terrain((int)state.range(0));
    for (auto _ : state) {
        t->change_counter++;
        benchmark::DoNotOptimize(terrain_lod_error_step(t, INT32_MAX));
    }
    bench_terrain_free(t);
}

// One frame's terrain_update while an error pass is under way (a new one is
// started whenever the last completes).
void BM_terrain_update(benchmark::State &state)
{
    Terrain *t = bench_terrain((int)state.range(0));
    t->change_counter++;
    long passes = 0;
    for (auto _ : state) {
        if (t->lod_done_counter == t->change_counter) {
            t->change_counter++;
            passes++;
        }
        terrain_update(t);
    }
    state.counters["passes"] = (double)passes;
    bench_terrain_free(t);
}

void upload_nothing(TextureId, int, int, const uint8_t *pixels) { benchmark::DoNotOptimize(pixels); }
void unbind_nothing() {}

// The same with one stale low-detail texture assembled every frame (upload left out).
void BM_terrain_update_low_detail(benchmark::State &state)
{
    Terrain *t = bench_terrain((int)state.range(0), 2);
    TerrainTextureOps saved = g_terrain_texture_ops;
    g_terrain_texture_ops = {upload_nothing, unbind_nothing};
    t->change_counter++;
    const int w = t->low_detail_per_side;
    int next = 0;
    for (auto _ : state) {
        if (t->lod_done_counter == t->change_counter)
            t->change_counter++;
        terrain_bit_set(t->low_detail_dirty, next);
        next = (next + 1) % (w * w);
        terrain_update(t);
    }
    g_terrain_texture_ops = saved;
    bench_terrain_free(t);
}

void BM_terrain_deform_rut(benchmark::State &state)
{
    Terrain *t = bench_terrain(10);
    float x = 100;
    for (auto _ : state) {
        terrain_deform(t, x, 500.0f, 4.0f, -0.01f);
        x = x > 1900 ? 100 : x + 0.5f;
    }
    bench_terrain_free(t);
}

}  // namespace

BENCHMARK(BM_terrain_lod_full_pass)->Arg(8)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terrain_update)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_terrain_update_low_detail)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_terrain_deform_rut)->Unit(benchmark::kMicrosecond);
