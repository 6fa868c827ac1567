/*
 * Holds the terrain record and works out where the rings of near textures lie, how large
 * low-detail textures are, and which textures a ground change touches. Positions are in sample
 * steps; a ring is 4 x 4 cells, each 2 << level steps wide, placed from the camera's cell.
 * terrain_mark_ground_stale asks terrain_ring_origin for each ring, so its marks fit the current
 * camera cell.
 */
#include "terrain/terrain.h"

#include <cmath>

#include "terrain/terrain_settings.h"

Terrain g_terrain_record;
Terrain *g_terrain = &g_terrain_record;

int terrain_values_usable(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > TERRAIN_VALUE_MAX)
            return 0;
    return 1;
}

int terrain_log2_tiles_valid(int n)
{
    return n >= TERRAIN_MIN_LOG2_TILES && n <= TERRAIN_MAX_LOG2_TILES;
}

int terrain_first_ring_level()
{
    // At TERRAIN_NEAR_RINGS no near ring is left, and loops starting from this level do not run.
    int level = g_ground_texture_detail;
    return level < 0 ? 0 : (level > TERRAIN_NEAR_RINGS ? TERRAIN_NEAR_RINGS : level);
}

int terrain_low_detail_edge(const Terrain *terrain, int a)
{
    // The width still to cover from column a, plus a border on both sides, is rounded up to a
    // power of two: 300 gives 512 unless LOW_DETAIL_MAX_EDGE stops the doubling sooner.
    int need = 2 * terrain_tiles_per_side(terrain) - LOW_DETAIL_STEP * a + 2 * LOW_DETAIL_BORDER;
    int edge = 1;
    while (edge < need && edge < LOW_DETAIL_MAX_EDGE)
        edge <<= 1;
    return edge;
}

void terrain_ring_origin(const Terrain *terrain, int level, int *ox, int *oz)
{
    // The last origin at which four cells still fit: log2_tiles 8 and level 2 give 64 - 4 = 60.
    int64_t hi = (int64_t(1) << (terrain->log2_tiles - level)) - 4;
    int64_t cell[2] = {terrain->camera_cell_x, terrain->camera_cell_z};
    int64_t o[2];
    for (int k = 0; k < 2; k++) {
        // Taking off half a cell before the shift keeps the camera at least one and a half cells
        // inside the ring. At level 2, camera cell 100 gives (96 >> 3) - 1 = 11, a ring from 88 to
        // 120.
        o[k] = ((cell[k] - (int64_t(1) << level)) >> (level + 1)) - 1;
        if (o[k] > hi)
            o[k] = hi;
        // This clamp comes last so that a negative hi still yields 0.
        if (o[k] < 0)
            o[k] = 0;
    }
    *ox = (int)o[0];
    *oz = (int)o[1];
}

void terrain_mark_ground_stale(Terrain *terrain, int64_t x0, int64_t z0, int64_t x1, int64_t z1)
{
    if (x0 > x1 || z0 > z1)
        return;
    if (terrain->far_state) {
        int64_t f = terrain_far_per_side(terrain);
        // Far blocks are 128 steps wide. Positions outside the field are clamped to the border
        // blocks.
        auto block = [f](int64_t v) { v >>= 7; return v < 0 ? 0 : (v >= f ? f - 1 : v); };
        for (int64_t r = block(z0); r <= block(z1); r++)
            for (int64_t c = block(x0); c <= block(x1); c++) {
                // Only a 0 is replaced, so a block already marked keeps its earlier frame, and the
                // -1 set at loading stays.
                int32_t *state = &terrain->far_state[r * f + c];
                if (*state == 0)
                    *state = terrain->frame_counter;
            }
    }
    int first = terrain_first_ring_level();
    for (int level = first; level < TERRAIN_NEAR_RINGS; level++) {
        int ox, oz;
        terrain_ring_origin(terrain, level, &ox, &oz);
        int shift = level + 1;
        for (int r = 0; r < 4; r++) {
            int64_t lo_z = (int64_t)(oz + r) << shift;
            int64_t hi_z = (int64_t)(oz + r + 1) << shift;
            // Both ends count as inside, so a change exactly on a shared edge marks the cells on
            // both sides.
            if (z1 < lo_z || z0 > hi_z)
                continue;
            for (int c = 0; c < 4; c++) {
                int64_t lo_x = (int64_t)(ox + c) << shift;
                int64_t hi_x = (int64_t)(ox + c + 1) << shift;
                if (x1 < lo_x || x0 > hi_x)
                    continue;
                int32_t *dirty = &terrain->near_dirty[level][r * 4 + c];
                if (*dirty == 0)
                    *dirty = terrain->frame_counter;
            }
        }
    }
}
