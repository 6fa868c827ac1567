// Terrain records for tests: heap-held (the record is megabytes), built from
// a height function, and freed again.
#pragma once

#include <cstdlib>
#include <memory>

#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"

struct TerrainDeleter {
    void operator()(Terrain *t) const
    {
        terrain_release_memory(t);
        free(t);
    }
};
typedef std::unique_ptr<Terrain, TerrainDeleter> TerrainPtr;

inline TerrainBuildParams terrain_params(int n, float spacing, TerrainHeightFunction height = nullptr,
                                         void *user = nullptr)
{
    TerrainBuildParams p = {};
    p.log2_tiles = n;
    p.spacing = spacing;
    p.texture_method = 1;
    p.height = height;
    p.height_user = user;
    p.tile_count = 1;
    return p;
}

// A built record, or null when terrain_build refused the parameters.
inline TerrainPtr terrain_make(const TerrainBuildParams &p)
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    if (!t)
        return nullptr;
    if (!terrain_build(t, &p)) {
        free(t);
        return nullptr;
    }
    return TerrainPtr(t);
}

inline float terrain_sample(const Terrain *t, int i, int j)
{
    return t->heights[(size_t)j * t->samples + i];
}

// Heights on a 1/4-foot grid: sums and differences stay exact.
inline float height_bumpy(void *, int i, int j)
{
    return (float)((i * 7 + j * 13 + (i * j) % 5) % 17) * 0.25f;
}

// A plane h = a x + b z over sample indices with spacing 1 (user: float[2]).
inline float height_plane(void *user, int i, int j)
{
    const float *ab = (const float *)user;
    return ab[0] * (float)i + ab[1] * (float)j;
}

// Deterministic pseudo-random heights in [0, 32) (user: unsigned seed).
inline float height_random(void *user, int i, int j)
{
    unsigned x = *(const unsigned *)user * 0x9E3779B9u ^ (unsigned)i * 0x85EBCA6Bu ^ (unsigned)j * 0xC2B2AE35u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return (float)(x & 0xFFFF) * (32.0f / 65536.0f);
}
