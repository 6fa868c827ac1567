// terrain_height over 10^7 points: scattered over the field, and along a
// smooth path as wheel contacts query it.
#include <benchmark/benchmark.h>

#include <vector>

#include "terrain_bench_util.h"

namespace {

// Compares ground height lookups at random places with lookups along a continuous path, and times
// triangle normals at random places. The points are worked out before timing and stored as x, z
// pairs, about 80 MB of floats. Both height cases read that array in order, so they differ only in
// where they query the terrain.
const int POINTS = 10000000;

void points_random(const Terrain *t, std::vector<float> &xz)
{
    unsigned s = 1;
    for (int k = 0; k < POINTS; k++) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of s become a fraction of the field's extent. The first step from s = 1
        // gives 1015568748, which puts x at about 0.236 of the extent.
        xz[2 * k] = (float)(s >> 8) * (t->extent / 16777216.0f);
        s = s * 1664525u + 1013904223u;
        xz[2 * k + 1] = (float)(s >> 8) * (t->extent / 16777216.0f);
    }
}

// A wandering path in steps of about 0.05 ft (a bike at 100 ft/s, sampled 16 times a tick).
void points_coherent(const Terrain *t, std::vector<float> &xz)
{
    float x = t->extent * 0.5f, z = t->extent * 0.5f, heading = 0;
    for (int k = 0; k < POINTS; k++) {
        // The turn swings slowly from side to side, one cycle in about 628000 steps. At its
        // sharpest, 0.0007 rad per 0.05 ft, it follows a circle of about 71 ft radius.
        heading += 0.0007f * sinf((float)k * 1e-5f);
        x += 0.05f * cosf(heading);
        z += 0.05f * sinf(heading);
        // Past an edge the path turns back by half a circle, and the point is clamped so that no
        // query leaves the field.
        if (x < 0 || x > t->extent || z < 0 || z > t->extent) {
            heading += 3.14159265f;
            x = x < 0 ? 0 : (x > t->extent ? t->extent : x);
            z = z < 0 ? 0 : (z > t->extent ? t->extent : z);
        }
        xz[2 * k] = x;
        xz[2 * k + 1] = z;
    }
}

void run(benchmark::State &state, bool coherent)
{
    Terrain *t = bench_terrain((int)state.range(0));
    std::vector<float> xz(2 * (size_t)POINTS);
    if (coherent)
        points_coherent(t, xz);
    else
        points_random(t, xz);
    for (auto _ : state) {
        // Summing the heights and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the calls.
        float sum = 0;
        for (int k = 0; k < POINTS; k++)
            sum += terrain_height(t, xz[2 * k], xz[2 * k + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_call"] = TIME_PER(POINTS);
    bench_terrain_free(t);
}

void BM_terrain_height_random(benchmark::State &state) { run(state, false); }
void BM_terrain_height_coherent(benchmark::State &state) { run(state, true); }

void BM_terrain_triangle_normal_random(benchmark::State &state)
{
    Terrain *t = bench_terrain((int)state.range(0));
    std::vector<float> xz(2 * (size_t)POINTS);
    points_random(t, xz);
    for (auto _ : state) {
        float sum = 0;
        for (int k = 0; k < POINTS; k++) {
            float n[3];
            terrain_triangle_normal(t, xz[2 * k], xz[2 * k + 1], n);
            sum += n[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_call"] = TIME_PER(POINTS);
    bench_terrain_free(t);
}

}  // namespace

BENCHMARK(BM_terrain_height_random)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terrain_height_coherent)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terrain_triangle_normal_random)->Arg(10)->Unit(benchmark::kMillisecond);
