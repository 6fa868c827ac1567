// Upkeep of what the terrain derives from its heights: the level-of-detail
// error, normals and shading, staleness of the ground textures, and ground
// deformation (ruts).
#pragma once

#include "terrain/terrain.h"

// The resumable error pass: 1 when node_error is complete for the current
// heights, 0 when the work budget ran out first (the next call goes on).
int terrain_lod_error_step(Terrain *terrain, int budget);
// Per-frame upkeep after the ticks.
void terrain_update(Terrain *terrain);
// Everything at once (leaving the editor view): full error pass, every stale
// low-detail texture, and the near ground textures rebuilt at the next draw.
void terrain_refresh_all(Terrain *terrain);
// Unit normal at sample (i, j); indices outside the grid are allowed.
void terrain_normal_at(const Terrain *terrain, int i, int j, float out[3]);
// Marks the ground textures over the sample rectangle stale (bounds inclusive).
void terrain_mark_dirty(Terrain *terrain, int x0, int z0, int x1, int z1);
// Recomputes shading (and the normal map) over the sample rectangle, then marks it dirty.
void terrain_relight_rect(Terrain *terrain, int x0, int z0, int x1, int z1);
// Re-renders up to count stale low-detail textures (0: all of them).
void terrain_low_detail_refresh(Terrain *terrain, int count);
// Adds amount x falloff to the heights within radius feet of (x, z).
void terrain_deform(Terrain *terrain, float x, float z, float radius, float amount);

// Samples [first, last] that low-detail texture column (or row) a copies.
void terrain_low_detail_span(const Terrain *terrain, int a, int *first, int *last);
// Builds low-detail texture index's pixels (RGB bytes, rows along z) into out
// (at least LOW_DETAIL_MAX_EDGE^2 * 3 bytes); gives its width and height.
void terrain_low_detail_assemble(const Terrain *terrain, int index, uint8_t *out, int *width,
                                 int *height);

// How finished ground pixels reach their textures. The default uploads with GL;
// headless tests put their own functions here.
struct TerrainTextureOps {
    // Replaces level 0 of the whole texture with RGB bytes.
    void (*upload_rgb)(TextureId texture, int width, int height, const uint8_t *pixels);
    // Leaves no texture bound.
    void (*unbind)();
};
extern const TerrainTextureOps TERRAIN_TEXTURE_OPS_GL;
extern TerrainTextureOps g_terrain_texture_ops;
