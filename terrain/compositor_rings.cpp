// Where the near rings lie, which ground each texture shows, and how a ring's
// textures are renumbered when the camera moves.
#include "terrain/compositor.h"

#include <cmath>
#include <cstring>

// Does the arithmetic that ties each near texture to its ground. A ring's origin is counted in
// textures of its own level, and terrain_near_area turns a slot of the ring into tiles from it.
// When the camera moves, the caller takes the origins before and after and hands the difference to
// terrain_ring_scroll, which moves texture ids between slots so that ground still in the ring need
// not be composed again.
void terrain_ring_origins(const Terrain *terrain, int ox[TERRAIN_NEAR_RINGS], int oz[TERRAIN_NEAR_RINGS])
{
    for (int level = 0; level < TERRAIN_NEAR_RINGS; level++) {
        if (terrain->camera_cell_x <= TERRAIN_NO_CAMERA_CELL) {
            ox[level] = oz[level] = TERRAIN_NO_CAMERA_CELL;
            continue;
        }
        terrain_ring_origin(terrain, level, &ox[level], &oz[level]);
    }
}

void terrain_near_area(const Terrain *terrain, int level, int r, int c, int *x, int *z, int *tiles)
{
    int ox, oz;
    // At level 3 with ox = 5, column 2 starts at tile (5 + 2) << 3 = 56 and is 8 tiles wide.
    terrain_ring_origin(terrain, level, &ox, &oz);
    *tiles = 1 << level;
    *x = (ox + c) << level;
    *z = (oz + r) << level;
}

GroundTextureSet terrain_near_set(const Terrain *terrain, int level, int r, int c)
{
    GroundTextureSet set = {terrain->near_color[level][r][c], 0, 0};
    if (terrain->normal_maps) {
        set.normal = terrain->near_normal[level][r][c];
        set.specular = terrain->near_specular[level][r][c];
    }
    return set;
}

GroundTextureSet terrain_far_set(const Terrain *terrain, int block)
{
    GroundTextureSet set = {terrain->far_color ? terrain->far_color[block] : 0, 0, 0};
    if (terrain->normal_maps && terrain->far_normal && terrain->far_specular) {
        set.normal = terrain->far_normal[block];
        set.specular = terrain->far_specular[block];
    }
    return set;
}

static inline int wrap4(int64_t v)
{
    // The remainder keeps the sign of v, so -1 % 4 is -1; adding 4 and reducing again gives 3.
    return (int)(((v % 4) + 4) % 4);
}

void terrain_ring_scroll(Terrain *terrain, int level, int64_t dx, int64_t dz)
{
    if (dx == 0 && dz == 0)
        return;
    // Copies, because slots are overwritten below while others still have to be filled from their
    // old contents.
    TextureId color[4][4], normal[4][4], specular[4][4];
    int32_t ready[16], dirty[16];
    memcpy(color, terrain->near_color[level], sizeof color);
    memcpy(normal, terrain->near_normal[level], sizeof normal);
    memcpy(specular, terrain->near_specular[level], sizeof specular);
    memcpy(ready, terrain->near_ready[level], sizeof ready);
    memcpy(dirty, terrain->near_dirty[level], sizeof dirty);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Slot (r, c) takes over what slot (r + dz, c + dx) showed. With dx = 1, column 0 gets
            // column 1, while column 3 would need a column 4: it gets the texture of old column 0,
            // marked not ready so that it is composed anew.
            int64_t sr = r + dz, sc = c + dx;
            int fr = wrap4(sr), fc = wrap4(sc);
            // Every texture object stays in the ring; only its slot changes.
            terrain->near_color[level][r][c] = color[fr][fc];
            if (terrain->normal_maps) {
                terrain->near_normal[level][r][c] = normal[fr][fc];
                terrain->near_specular[level][r][c] = specular[fr][fc];
            }
            int inside = sr >= 0 && sr < 4 && sc >= 0 && sc < 4;
            terrain->near_ready[level][r * 4 + c] = inside ? ready[fr * 4 + fc] : 0;
            terrain->near_dirty[level][r * 4 + c] = inside ? dirty[fr * 4 + fc] : 0;
        }
    }
}

void terrain_texel_ground(const Terrain *terrain, int x, int z, int tiles, int p, int q, double *gx, double *gz)
{
    double w = 2.0 * tiles * terrain->spacing;
    double n = terrain->texture_size;
    *gx = 2.0 * x * terrain->spacing + (p + 0.5) * w / n;
    *gz = 2.0 * z * terrain->spacing + (q + 0.5) * w / n;
}

int32_t terrain_camera_cell(float position, float spacing)
{
    // Rounding down, not toward zero, keeps cells the same width below zero: position -3 at
    // spacing 2 is cell -2.
    double cell = floor((double)position / (double)spacing);
    // Far outside any field; only keeps the conversion defined.
    const double LIMIT = 1 << 30;
    if (!(cell == cell))
        return 0;
    if (cell > LIMIT)
        return (int32_t)LIMIT;
    if (cell < -LIMIT)
        return (int32_t)-LIMIT;
    return (int32_t)cell;
}
