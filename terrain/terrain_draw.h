// The level-of-detail ground renderer: a quadtree over the tiles, split anew
// every frame from the node error and the camera, drawn as triangle fans that
// meet without cracks, each textured with the ground texture that covers it.
//
// The geometry is produced here and handed to a small sink: immediate mode,
// the 10-vertex array, or a capture that the tests and benchmarks read.
#pragma once

#include "terrain/compositor.h"
#include "terrain/terrain.h"

// One fan vertex: world position, ground texture coordinates and the sample it
// stands on (the capture uses the sample to check the mesh exactly).
struct TerrainVertex {
    float x, y, z;
    float s, t;
    int32_t i, j;
};

// Where fans go. begin sets up GL state for the frame's fans (after the split
// bits are final), end puts it back; bind makes a ground texture set current;
// fan draws one triangle fan, centre first.
struct TerrainDrawOps {
    void (*begin)(const Terrain *terrain);
    void (*bind)(const Terrain *terrain, const GroundTextureSet *set);
    void (*fan)(const TerrainVertex *vertices, int count);
    void (*end)(const Terrain *terrain);
};
extern const TerrainDrawOps TERRAIN_DRAW_IMMEDIATE;
extern const TerrainDrawOps TERRAIN_DRAW_ARRAYS;
extern const TerrainDrawOps TERRAIN_DRAW_CAPTURE;
// Null: immediate mode with "--novertexarrays", else the vertex array.
extern const TerrainDrawOps *g_terrain_draw_ops;
const TerrainDrawOps *terrain_draw_ops_current();

// What TERRAIN_DRAW_CAPTURE keeps: every emitted vertex, and per fan its first
// vertex, vertex count and the colour texture bound when it was drawn.
struct TerrainCapturedFan {
    int32_t first;
    int32_t count;
    TextureId texture;
};
struct TerrainCapture {
    GrowArray vertices;  // TerrainVertex
    GrowArray fans;      // TerrainCapturedFan
    TextureId bound;
    int32_t binds;
    int32_t failed;      // an append ran out of memory
};
extern TerrainCapture g_terrain_capture;
// Empties the capture (keeps its memory); free releases it. Both safe twice.
void terrain_capture_reset();
void terrain_capture_free();

// Draws the ground for camera_pos and camera_dir, with the caller's matrices.
void terrain_draw(Terrain *terrain);

// The steps of terrain_draw, exposed for tests and benchmarks.
// Split bits for the frame: cleared, coarse levels set, the forced blocks
// around the camera, then the recursive test. Sets the camera cell first.
void terrain_split_prepare(Terrain *terrain);
void terrain_split_forced(Terrain *terrain);
void terrain_split_test(Terrain *terrain, int level, int c, int r);
void terrain_draw_node(Terrain *terrain, int level, int c, int r);
// Ring level (0 .. 5) whose ready texture covers the node, or 6 for its far block.
int terrain_texture_level(const Terrain *terrain, int level, int c, int r);
void terrain_bind_ground_texture(Terrain *terrain, int level, int c, int r, int t);
// Forgets the last bound ground texture.
void terrain_bind_cache_reset();
void terrain_draw_fan(Terrain *terrain, int level, int c, int r, int first, int count, int t);
// Builds the fan's vertices into out (at least 10); gives their number (0 when count < 1).
int terrain_fan_vertices(Terrain *terrain, int level, int c, int r, int first, int count, int t,
                         TerrainVertex out[10]);
// 1 when node (c, r) of level is split or lies outside the field.
int terrain_node_split(const Terrain *terrain, int level, int64_t c, int64_t r);
// 1 when the fan of node (c, r) at level includes the midpoint of its edge in
// direction k (0, 2, 4, 6).
int terrain_midpoint_emitted(const Terrain *terrain, int level, int c, int r, int k);
// Node index of (level, c, r) in the per-node arrays.
inline int64_t terrain_node_index(int level, int64_t c, int64_t r)
{
    return terrain_level_start(level) + (r << level) + c;
}
