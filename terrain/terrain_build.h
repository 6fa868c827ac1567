// Filling the terrain record from code instead of track files: for tests,
// benchmarks and the tools that make tracks. Textures are not created here;
// every texture id stays 0 until its owner sets it.
#pragma once

#include "terrain/terrain.h"

// Height of sample (i, j) and tile type of tile (tx, tz).
typedef float (*TerrainHeightFunction)(void *user, int i, int j);
typedef int (*TerrainTileFunction)(void *user, int tx, int tz);

struct TerrainBuildParams {
    int log2_tiles;       // 7 .. 12
    float spacing;        // feet between samples, above 0
    int texture_method;   // 0 .. 3
    int normal_maps;      // 1: keep a normal map (methods 2 and 3 only)
    float detail;         // error scale; 0 takes g_detail
    TerrainHeightFunction height;  // none: flat at 0
    void *height_user;
    TerrainTileFunction tile;      // none: every tile type 0
    void *tile_user;
    int tile_count;       // 1 .. 256; tile types are clamped to tile_count - 1
};

// Empties the record's fields the way loading starts: no arrays, no textures,
// camera cell unknown, counters and flags 0, texture size 128.
void terrain_reset(Terrain *terrain);
// Frees every heap block the record owns (no GL work) and resets it.
void terrain_release_memory(Terrain *terrain);
// Builds a complete record: heights, tilemap, lit shading (no shadows), the
// per-node arrays with a finished error pass, far and low-detail state. The
// record must be zeroed or hold an earlier build, which is released first.
// 0 when the parameters are refused or memory runs out (the record is then empty).
int terrain_build(Terrain *terrain, const TerrainBuildParams *params);
