// Ground textures drawn with GL: into the back buffer and copied (method 2),
// or straight into the texture through a framebuffer object (method 3).
// The geometry of the passes is kept in pure functions so it is tested headless.
#pragma once

#include "terrain/compositor.h"

// Methods 2 and 3: the colour pass, then with normal maps the normal and
// specular passes, each finished into its texture.
void terrain_compose_gl(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set);

// 1 when GL is ready to draw the texture's image; 0 after "Framebuffer error %x".
int terrain_begin_texture_pass(Terrain *terrain, TextureId texture);
void terrain_finish_texture_pass(Terrain *terrain, TextureId texture);
void terrain_draw_tiles(Terrain *terrain, int x, int z, int tiles);
void terrain_draw_normal_pass(Terrain *terrain, int x, int z, int tiles);
void terrain_draw_specular_pass(Terrain *terrain, int x, int z, int tiles);
// kind 0 colour, 1 normal map, 2 specular map.
void terrain_draw_decals(Terrain *terrain, int x, int z, int tiles, int kind);
// Binds the low-detail texture holding the area's light on the active unit and
// makes texture coordinates -1 .. 1 cover the area (in samples).
void terrain_shading_texture_matrix(Terrain *terrain, int sx, int sz, int count);

// Low-detail texture index and texture-matrix translate (s, t) and scale (s, t)
// for an area of count samples from sample (sx, sz).
void ground_shading_transform(const Terrain *terrain, int sx, int sz, int count, int *index, float out[4]);

// One decal quad in the pass's coordinates (-1 .. 1 over the area), corners
// with their texture coordinates, in the order (0, 0), (1, 0), (1, 1), (0, 1).
struct GroundQuad {
    float x[4], y[4];
    float s[4], t[4];
};
#define GROUND_DECAL_MAX_PIECES 64
// Pieces per side a decal is cut into: 1, or with the workaround and a size above
// 256 the smallest power of two (at least 2, at most GROUND_DECAL_MAX_PIECES)
// that brings each piece to 256 or less.
int ground_decal_pieces(float size, int workaround);
// The decal's quad, or its piece (a, b) of pieces x pieces, over the world area
// [x0, x1] x [z0, z1].
GroundQuad ground_decal_quad(const Decal *decal, float x0, float z0, float x1, float z1, int pieces, int a,
                             int b);

// Method 2 draws into the back buffer: 1 when a window of that size holds a texture.
int ground_copy_fits(int window_width, int window_height, int texture_size);
