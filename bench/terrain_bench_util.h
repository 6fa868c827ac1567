// Shared set-up of the terrain benchmarks: heap-held records over a rolling
// random field.
#pragma once

#include <cmath>
#include <cstdlib>

#include "terrain/terrain_build.h"

inline float bench_height(void *, int i, int j)
{
    float x = (float)i, z = (float)j;
    unsigned h = (unsigned)i * 0x9E3779B9u ^ (unsigned)j * 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return 20.0f * sinf(x * 0.013f) * cosf(z * 0.011f) + 3.0f * sinf(x * 0.1f + z * 0.07f) +
           (float)(h & 255) * (0.5f / 256.0f);
}

inline Terrain *bench_terrain(int n, int method = 1)
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams p = {};
    p.log2_tiles = n;
    p.spacing = 1.0f;
    p.texture_method = method;
    p.height = bench_height;
    p.tile_count = 1;
    if (!t || !terrain_build(t, &p))
        abort();
    return t;
}

inline void bench_terrain_free(Terrain *t)
{
    terrain_release_memory(t);
    free(t);
}

// Counter showing the time of one operation (in seconds, "n" = ns, "u" = us)
// when each iteration does count of them.
#define TIME_PER(count) \
    benchmark::Counter((double)(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert)
