/*
 * Turns height and tile callbacks into a Terrain record held in heap arrays. terrain_build empties
 * the record, checks the parameters, derives the array sizes from log2_tiles, allocates, and only
 * then runs the callbacks, since relighting and the error pass work from the finished heights. A
 * refused parameter or a failed allocation leaves the record empty. terrain_release_memory frees
 * the arrays and finishes with terrain_reset, so no freed pointer stays in the record.
 */
#include "terrain/terrain_build.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "terrain/decal_index.h"
#include "terrain/heightfield.h"

namespace {

void *block(size_t count, size_t size)
{
    // A count of 0 still asks for one element, so a null result can only mean that memory ran out.
    // calloc's zero fill is what leaves the texture ids at 0.
    return calloc(count ? count : 1, size);
}

}  // namespace

// Overwrites the pointers without freeing them, so on a record that still owns arrays it would
// leak them. With heights null, terrain_draw returns before it touches the record.
void terrain_reset(Terrain *terrain)
{
    terrain->heights = nullptr;
    terrain->node_error = nullptr;
    terrain->node_error_next = nullptr;
    terrain->low_detail_textures = nullptr;
    terrain->shading = nullptr;
    terrain->normal_map = nullptr;
    terrain->shadow = nullptr;
    terrain->tilemap = nullptr;
    terrain->split_bits = nullptr;
    terrain->low_detail_dirty = nullptr;
    terrain->far_state = nullptr;
    terrain->far_color = nullptr;
    terrain->far_normal = nullptr;
    terrain->far_specular = nullptr;
    memset(terrain->tile_texture, 0, sizeof terrain->tile_texture);
    memset(terrain->near_color, 0, sizeof terrain->near_color);
    memset(terrain->near_normal, 0, sizeof terrain->near_normal);
    memset(terrain->near_specular, 0, sizeof terrain->near_specular);
    memset(terrain->near_ready, 0, sizeof terrain->near_ready);
    memset(terrain->near_dirty, 0, sizeof terrain->near_dirty);
    terrain->decals.data = nullptr;
    terrain->decals.capacity = 0;
    terrain->decals.count = 0;
    terrain->camera_cell_x = TERRAIN_NO_CAMERA_CELL;
    terrain->camera_cell_z = TERRAIN_NO_CAMERA_CELL;
    terrain->frame_counter = 0;
    terrain->change_flags = 0;
    terrain->deform_lock = 0;
    terrain->texture_method = 0;
    terrain->framebuffer = 0;
    terrain->normal_maps = 0;
    terrain->texture_size = 128;
}

// Works on a half-built record too, because free ignores null. Texture ids are zeroed without
// deleting the GL textures, so their owner must do that first.
void terrain_release_memory(Terrain *terrain)
{
    free(terrain->heights);
    free(terrain->node_error);
    free(terrain->node_error_next);
    free(terrain->low_detail_textures);
    free(terrain->shading);
    free(terrain->normal_map);
    free(terrain->shadow);
    free(terrain->tilemap);
    free(terrain->split_bits);
    free(terrain->low_detail_dirty);
    free(terrain->far_state);
    // far_normal and far_specular live in far_color's block.
    free(terrain->far_color);
    // Must come before the reset, which clears the decal pointer and would lose the block.
    terrain_decals_free(terrain);
    terrain_reset(terrain);
}

int terrain_build(Terrain *terrain, const TerrainBuildParams *p)
{
    terrain_release_memory(terrain);
    // Written as a negated comparison so that a NaN spacing is refused along with zero and
    // negative ones; isfinite then refuses infinity.
    if (!terrain_log2_tiles_valid(p->log2_tiles) || !(p->spacing > 0.0f) || !std::isfinite(p->spacing) ||
        p->texture_method < 0 || p->texture_method > 3 || p->tile_count > MAX_TILE_TYPES)
        return 0;
    const int n = p->log2_tiles;
    const int tiles = 1 << n;
    // Two samples per tile plus a closing row and column: log2_tiles 7 gives 128 tiles and 257
    // samples a side. terrain_draw refuses a record where this relation does not hold.
    const int s = 2 * tiles + 1;
    const size_t samples2 = (size_t)s * (size_t)s;
    const int64_t q = terrain_node_count(n);
    // Far blocks per side, each 64 tiles wide: 2 for log2_tiles 7, 64 for 12. The shift relies on
    // the range check above.
    const int f = 1 << (n - 6);
    const int w = terrain_low_detail_count(n);
    const int methods_2_3 = p->texture_method == 2 || p->texture_method == 3;

    terrain->log2_tiles = n;
    terrain->samples = s;
    terrain->spacing = p->spacing;
    terrain->extent = (float)(2 * tiles) * p->spacing;
    terrain->detail = p->detail > 0.0f ? p->detail : g_detail;
    terrain->texture_method = p->texture_method;
    terrain->normal_maps = p->normal_maps && methods_2_3;
    terrain->tile_count = p->tile_count > 0 ? p->tile_count : 1;
    terrain->low_detail_per_side = w;
    terrain->change_counter = 1;
    terrain->lod_level = n;
    terrain->lod_col = terrain->lod_row = 0;
    terrain->lod_done_counter = 0;
    terrain->lod_node_max = 0;
    terrain->lod_second_half = 0;
    terrain->lod_scan = 0;
    terrain->low_detail_cursor = 0;

    terrain->heights = (float *)block(samples2, sizeof(float));
    terrain->shading = (uint8_t *)block(samples2, 3);
    terrain->shadow = (uint8_t *)block(samples2, 1);
    terrain->tilemap = (uint8_t *)block((size_t)tiles * tiles, 1);
    // One bit per quadtree node, rounded up to whole bytes; the error arrays below hold one float
    // per node under the same index.
    terrain->split_bits = (uint8_t *)block((size_t)(q + 7) / 8, 1);
    terrain->node_error = (float *)block((size_t)q, sizeof(float));
    terrain->node_error_next = (float *)block((size_t)q, sizeof(float));
    terrain->far_state = (int32_t *)block((size_t)f * f, sizeof(int32_t));
    // With normal maps, one block holds three tables in a row. For f = 2 that is 12 ids: colour
    // from 0, normal from 4, specular from 8.
    terrain->far_color = (TextureId *)block((size_t)f * f * (terrain->normal_maps ? 3 : 1), sizeof(TextureId));
    int ok = terrain->heights && terrain->shading && terrain->shadow && terrain->tilemap &&
             terrain->split_bits && terrain->node_error && terrain->node_error_next &&
             terrain->far_state && terrain->far_color;
    if (terrain->normal_maps) {
        terrain->normal_map = (uint8_t *)block(samples2, 3);
        terrain->far_normal = terrain->far_color + (size_t)f * f;
        terrain->far_specular = terrain->far_normal + (size_t)f * f;
        ok = ok && terrain->normal_map;
    }
    if (methods_2_3) {
        terrain->low_detail_textures = (TextureId *)block((size_t)w * w, sizeof(TextureId));
        terrain->low_detail_dirty = (uint8_t *)block(((size_t)w * w + 7) / 8, 1);
        ok = ok && terrain->low_detail_textures && terrain->low_detail_dirty;
        terrain->low_detail_texel = 1.0f / (float)terrain_low_detail_edge(terrain, w - 1);
    }
    // Failures are gathered in ok and handled once here, as the release copes with whichever
    // arrays are still null.
    if (!ok) {
        terrain_release_memory(terrain);
        return 0;
    }

    float lo = INFINITY, hi = -INFINITY;
    for (int j = 0; j < s; j++) {
        for (int i = 0; i < s; i++) {
            float h = p->height ? p->height(p->height_user, i, j) : 0.0f;
            terrain->heights[(size_t)j * s + i] = h;
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    }
    // terrain_draw_node builds its node boxes from these two bounds, so heights outside them could
    // make visible ground be skipped.
    terrain->min_height = lo;
    terrain->max_height = hi;
    for (int tz = 0; tz < tiles; tz++) {
        for (int tx = 0; tx < tiles; tx++) {
            int type = p->tile ? p->tile(p->tile_user, tx, tz) : 0;
            // The clamp keeps the narrowing to uint8_t from wrapping: with tile_count 4, type -1
            // becomes 0 and type 9 becomes 3.
            type = type < 0 ? 0 : (type >= terrain->tile_count ? terrain->tile_count - 1 : type);
            terrain->tilemap[tz * tiles + tx] = (uint8_t)type;
        }
    }
    for (int k = 0; k < f * f; k++)
        terrain->far_state[k] = -1;
    terrain_relight_rect(terrain, 0, 0, s - 1, s - 1);
    // A fresh record is up to date: the relight above marked everything.
    if (terrain->low_detail_dirty)
        memset(terrain->low_detail_dirty, 0, ((size_t)w * w + 7) / 8);
    memset(terrain->near_dirty, 0, sizeof terrain->near_dirty);
    // The huge budget finishes the pass in this one call, so the first frame's split test has node
    // errors to read.
    terrain_lod_error_step(terrain, INT32_MAX);
    return 1;
}
