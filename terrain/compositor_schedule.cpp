// The per-frame scheduler of the ground textures: all far blocks once after
// loading, then the rings kept on the camera and one stale texture per frame.
#include "terrain/compositor.h"

#include <cstring>

#include "platform/vesk_core.h"
#include "render/gl_caps.h"

// Decides which ground textures to paint in a frame. terrain_update_textures first paints the far
// blocks marked -1, then takes the new camera cell, scrolls the rings and composes at most one
// more texture: an uncovered near slot or, if there is none, the near slot or far block with the
// lowest positive stamp. The marks are reset just before composing, which goes through
// g_compositor_ops by the terrain's texture method. camera_pos has to be set before the call.
int g_ati_workaround = -1;

static void ati_workaround_decide()
{
    const char *renderer = g_gl_caps.renderer;
    // A null renderer counts as no match, and since the result replaces -1 the test is not
    // repeated. The GL caps must therefore be filled before the first update.
    g_ati_workaround = renderer && strstr(renderer, "ATI Radeon X1270") ? 1 : 0;
    if (g_ati_workaround == 1)
        vesk_log("Working around ATI Radeon X1270 bug\n");
}

void terrain_compose(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set)
{
    int method = terrain->texture_method;
    if (method < 0 || method > 3 || !g_compositor_ops.compose[method])
        return;
    g_compositor_ops.compose[method](terrain, x, z, tiles, set);
}

static void compose_near(Terrain *terrain, int level, int r, int c)
{
    // Set even when terrain_compose has no function for the method, so such a slot is not tried
    // again each frame.
    terrain->near_ready[level][r * 4 + c] = 1;
    terrain->near_dirty[level][r * 4 + c] = 0;
    int x, z, tiles;
    terrain_near_area(terrain, level, r, c, &x, &z, &tiles);
    GroundTextureSet set = terrain_near_set(terrain, level, r, c);
    terrain_compose(terrain, x, z, tiles, &set);
}

static void compose_far(Terrain *terrain, int block)
{
    int f = terrain_far_per_side(terrain);
    terrain->far_state[block] = 0;
    GroundTextureSet set = terrain_far_set(terrain, block);
    // Blocks are numbered row by row: with f = 4, block 6 is column 2 of row 1 and starts at tile
    // (128, 64).
    terrain_compose(terrain, (block % f) * 64, (block / f) * 64, 64, &set);
}

void terrain_update_textures(Terrain *terrain)
{
    if (g_ati_workaround == -1)
        ati_workaround_decide();
    if (!terrain_log2_tiles_valid(terrain->log2_tiles) || terrain->spacing <= 0)
        return;

    int old_x[TERRAIN_NEAR_RINGS], old_z[TERRAIN_NEAR_RINGS];
    // Taken before the camera cell changes below, since the origins are derived from it; read
    // afterwards, each scroll difference would be 0.
    terrain_ring_origins(terrain, old_x, old_z);

    // The whole field once after loading, all in this frame.
    int f = terrain_far_per_side(terrain);
    if (terrain->far_state) {
        for (int block = 0; block < f * f; block++)
            if (terrain->far_state[block] == -1)
                compose_far(terrain, block);
    }

    // Reset after the far pass, so the painting of the whole field does not show in this frame's
    // count.
    terrain->stat_texture_pixels = 0;
    terrain->camera_cell_x = terrain_camera_cell(terrain->camera_pos[0], terrain->spacing);
    terrain->camera_cell_z = terrain_camera_cell(terrain->camera_pos[2], terrain->spacing);

    for (int level = TERRAIN_NEAR_RINGS - 1; level >= 0; level--) {
        int ox, oz;
        terrain_ring_origin(terrain, level, &ox, &oz);
        terrain_ring_scroll(terrain, level, (int64_t)ox - old_x[level], (int64_t)oz - old_z[level]);
    }

    int first = terrain_first_ring_level();
    // Uncovered slots first, coarse rings before fine ones.
    for (int level = TERRAIN_NEAR_RINGS - 1; level >= first; level--)
        for (int k = 0; k < 16; k++)
            if (!terrain->near_ready[level][k]) {
                compose_near(terrain, level, k / 4, k % 4);
                return;
            }

    // Then the stalest stamp; on a tie the first found, so near before far.
    int32_t best = 0;
    int best_level = -1, best_slot = -1;
    for (int level = first; level < TERRAIN_NEAR_RINGS; level++)
        for (int k = 0; k < 16; k++) {
            int32_t stamp = terrain->near_dirty[level][k];
            // best = 0 means nothing found yet. With stamps 7, 5 and 5 the first 5 wins, as a tie
            // fails the strict comparison.
            if (stamp > 0 && (best == 0 || stamp < best)) {
                best = stamp;
                best_level = level;
                best_slot = k;
            }
        }
    if (terrain->far_state) {
        for (int block = 0; block < f * f; block++) {
            int32_t stamp = terrain->far_state[block];
            if (stamp > 0 && (best == 0 || stamp < best)) {
                best = stamp;
                best_level = -1;
                best_slot = block;
            }
        }
    }
    if (best == 0)
        return;
    if (best_level >= 0)
        compose_near(terrain, best_level, best_slot / 4, best_slot % 4);
    else
        compose_far(terrain, best_slot);
}
