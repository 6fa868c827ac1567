// The ground-texture compositor: near textures in six rings of 4 x 4 around the
// camera (each ring twice as coarse as the one inside it) and one far texture
// per block of 64 x 64 tiles, kept current a little at a time.
#pragma once

#include "terrain/terrain.h"

// One ground texture and its per-pixel lighting companions (0 without normal maps).
struct GroundTextureSet {
    TextureId color;
    TextureId normal;
    TextureId specular;
};

typedef void (*GroundComposeFunction)(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set);

// Where composition and uploads go. The default composes method 1 in memory and
// uploads with GL; the GL-drawn methods fill their slots when they exist. Tests
// put recorders here so the scheduler and the software path run headless.
struct CompositorOps {
    // Indexed by texture_method; a null slot composes nothing.
    GroundComposeFunction compose[4];
    void (*bind)(TextureId texture);
    // Replaces mip level `level` (size x size RGB bytes) of the bound texture.
    void (*upload_level)(int level, int size, const uint8_t *pixels);
    void (*unbind)();
};
extern const CompositorOps COMPOSITOR_OPS_DEFAULT;
extern CompositorOps g_compositor_ops;

// -1 until the first terrain_update_textures, then 1 on the one renderer whose
// large decals must be drawn in pieces, else 0.
extern int g_ati_workaround;

// Per frame, after the caller stored camera_pos: keeps the rings on the camera
// and composes at most one stale texture (all never-rendered far blocks at once).
void terrain_update_textures(Terrain *terrain);
// Composes the texture set over the tiles x tiles square from tile (x, z).
void terrain_compose(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set);
// Method 1: composes into scratch and uploads into the texture.
void terrain_compose_software(Terrain *terrain, TextureId texture, int x, int z, int tiles);

// Ring geometry. Origins of every level from the record's camera cell
// (TERRAIN_NO_CAMERA_CELL there gives TERRAIN_NO_CAMERA_CELL origins).
void terrain_ring_origins(const Terrain *terrain, int ox[TERRAIN_NEAR_RINGS], int oz[TERRAIN_NEAR_RINGS]);
// First tile and tile count of near texture (row r, column c) of a level.
void terrain_near_area(const Terrain *terrain, int level, int r, int c, int *x, int *z, int *tiles);
GroundTextureSet terrain_near_set(const Terrain *terrain, int level, int r, int c);
GroundTextureSet terrain_far_set(const Terrain *terrain, int block);
// Moves a ring's textures and flags so each stays with its ground when the
// origin moves by (dx, dz); slots that come from outside are left not ready.
void terrain_ring_scroll(Terrain *terrain, int level, int64_t dx, int64_t dz);
// Ground point (world x, z) shown at the centre of pixel (p, q) of a texture
// over the tiles x tiles square from tile (x, z).
void terrain_texel_ground(const Terrain *terrain, int x, int z, int tiles, int p, int q, double *gx, double *gz);
// floor(position / spacing), held inside the int range; NaN gives 0.
int32_t terrain_camera_cell(float position, float spacing);
