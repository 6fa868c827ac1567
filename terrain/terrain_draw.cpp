// One frame of ground: which quadtree nodes are split, then the nodes drawn
// nearest first with the finest ready ground texture that covers each.
#include "terrain/terrain_draw.h"

#include <cstring>

#include "render/render_settings.h"

const TerrainDrawOps *g_terrain_draw_ops = nullptr;

const TerrainDrawOps *terrain_draw_ops_current()
{
    if (g_terrain_draw_ops)
        return g_terrain_draw_ops;
    return g_no_vertex_arrays ? &TERRAIN_DRAW_IMMEDIATE : &TERRAIN_DRAW_ARRAYS;
}

// Ring origins of the frame, from the camera cell terrain_split_prepare set.
static int s_ring_x[TERRAIN_NEAR_RINGS], s_ring_z[TERRAIN_NEAR_RINGS];
static int s_ring_cell_x = TERRAIN_NO_CAMERA_CELL, s_ring_cell_z = TERRAIN_NO_CAMERA_CELL, s_ring_n = -1;

static void ring_origins_update(const Terrain *terrain)
{
    if (s_ring_cell_x == terrain->camera_cell_x && s_ring_cell_z == terrain->camera_cell_z &&
        s_ring_n == terrain->log2_tiles)
        return;
    for (int k = 0; k < TERRAIN_NEAR_RINGS; k++)
        terrain_ring_origin(terrain, k, &s_ring_x[k], &s_ring_z[k]);
    s_ring_cell_x = terrain->camera_cell_x;
    s_ring_cell_z = terrain->camera_cell_z;
    s_ring_n = terrain->log2_tiles;
}

static TextureId s_bound_texture = 0;
static int s_bound_level = -1;

void terrain_bind_cache_reset()
{
    s_bound_texture = 0;
    s_bound_level = -1;
}

static int terrain_drawable(const Terrain *terrain)
{
    return terrain_log2_tiles_valid(terrain->log2_tiles) && terrain->heights && terrain->node_error &&
           terrain->split_bits && terrain->samples == (2 << terrain->log2_tiles) + 1 && terrain->spacing > 0;
}

int terrain_node_split(const Terrain *terrain, int level, int64_t c, int64_t r)
{
    int64_t side = int64_t(1) << level;
    if (c < 0 || r < 0 || c >= side || r >= side)
        return 1;
    return terrain_bit(terrain->split_bits, terrain_node_index(level, c, r));
}

// Ring level k's blocks are nodes of level n - k; the forced blocks follow the rings
// and grow by a node wherever the finer block inside reaches their edge, so every
// forced node's parent is forced too.
void terrain_split_forced(Terrain *terrain)
{
    const int n = terrain->log2_tiles;
    int64_t prev_o = -1, prev_l = -1, prev_m = -1, prev_e = -1;
    for (int i = n; i >= 1; i--) {
        int ox, oz;
        // Origins are clamped to [0, 2^i - 4] with the lower bound winning, so the
        // 2 x 2 level stays inside its nodes.
        terrain_ring_origin(terrain, n - i, &ox, &oz);
        const int64_t side = int64_t(1) << i;
        auto low = [](int64_t origin, int64_t prev) { return 2 * origin == prev && origin > 0 ? origin - 1 : origin; };
        auto high = [side](int64_t origin, int64_t prev) {
            int64_t end = 2 * (origin + 4) == prev ? origin + 5 : origin + 4;
            return end < side ? end : side;
        };
        int64_t o = low(ox, prev_o), l = high(ox, prev_l);
        int64_t m = low(oz, prev_m), e = high(oz, prev_e);
        const int64_t start = terrain_level_start(i);
        for (int64_t r = m; r < e; r++)
            for (int64_t c = o; c < l; c++)
                terrain_bit_set(terrain->split_bits, start + (r << i) + c);
        prev_o = o;
        prev_l = l;
        prev_m = m;
        prev_e = e;
    }
}

void terrain_split_prepare(Terrain *terrain)
{
    const int n = terrain->log2_tiles;
    terrain->camera_cell_x = terrain_camera_cell(terrain->camera_pos[0], terrain->spacing);
    terrain->camera_cell_z = terrain_camera_cell(terrain->camera_pos[2], terrain->spacing);
    const float *d = terrain->camera_dir;
    terrain->view_octant = (d[0] >= 0) + 2 * (d[1] >= 0) + 4 * (d[2] >= 0);

    // Every node of levels 0 .. n - 6 is split, so nothing coarser than a far block is drawn.
    memset(terrain->split_bits, 0, (size_t)(terrain_node_count(n) + 7) / 8);
    const int64_t coarse = terrain_level_start(n - 5) + 1;
    memset(terrain->split_bits, 0xFF, (size_t)(coarse / 8));
    for (int64_t b = coarse & ~int64_t(7); b < coarse; b++)
        terrain_bit_set(terrain->split_bits, b);

    terrain_split_forced(terrain);
    terrain_split_test(terrain, 0, 0, 0);
}

// The distance is horizontal: the node error's radius part is the node's
// horizontal half-diagonal, and the game's cameras ride low.
void terrain_split_test(Terrain *terrain, int level, int c, int r)
{
    const int h = (terrain->samples - 1) >> (level + 1);
    const float dx = (float)((2 * c + 1) * h) * terrain->spacing - terrain->camera_pos[0];
    const float dz = (float)((2 * r + 1) * h) * terrain->spacing - terrain->camera_pos[2];
    const int64_t index = terrain_node_index(level, c, r);
    if (!(terrain->node_error[index] > dx * dx + dz * dz))
        return;
    terrain_bit_set(terrain->split_bits, index);
    if (level >= terrain->log2_tiles)
        return;
    terrain_split_test(terrain, level + 1, 2 * c, 2 * r);
    terrain_split_test(terrain, level + 1, 2 * c + 1, 2 * r);
    terrain_split_test(terrain, level + 1, 2 * c, 2 * r + 1);
    terrain_split_test(terrain, level + 1, 2 * c + 1, 2 * r + 1);
}

int terrain_texture_level(const Terrain *terrain, int level, int c, int r)
{
    const int n = terrain->log2_tiles;
    const int64_t tx = (int64_t)c << (n - level), tz = (int64_t)r << (n - level);
    int k = n - level;
    int first = terrain_first_ring_level();
    if (k < first)
        k = first;
    ring_origins_update(terrain);
    for (; k < TERRAIN_NEAR_RINGS; k++) {
        int64_t bx = (tx >> k) - s_ring_x[k], bz = (tz >> k) - s_ring_z[k];
        if (bx < 0 || bx > 3 || bz < 0 || bz > 3)
            continue;
        if (terrain->near_ready[k][bz * 4 + bx] == 1)
            return k;
    }
    return TERRAIN_NEAR_RINGS;
}

void terrain_bind_ground_texture(Terrain *terrain, int level, int c, int r, int t)
{
    const int n = terrain->log2_tiles;
    const int64_t tx = (int64_t)c << (n - level), tz = (int64_t)r << (n - level);
    GroundTextureSet set = {0, 0, 0};
    if (t < TERRAIN_NEAR_RINGS) {
        ring_origins_update(terrain);
        set = terrain_near_set(terrain, t, (int)(((tz >> t) - s_ring_z[t]) & 3), (int)(((tx >> t) - s_ring_x[t]) & 3));
    } else if (terrain->far_color) {
        set = terrain_far_set(terrain, (int)((tz >> 6) * terrain_far_per_side(terrain) + (tx >> 6)));
    }
    if (set.color == s_bound_texture && t == s_bound_level)
        return;
    s_bound_texture = set.color;
    s_bound_level = t;
    terrain_draw_ops_current()->bind(terrain, &set);
}

// Children 0 (2c, 2r), 1 (2c + 1, 2r), 2 (2c, 2r + 1), 3 (2c + 1, 2r + 1), nearest
// to the camera first, for each side q the camera is on.
static const int CHILD_ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int BASE_DIRECTION[4] = {0, 6, 2, 4};

// Per mask of split children (bit i: the i-th nearest), what to draw, farthest
// first: a child by its bit, or a fan of the unsplit wedges (first direction
// relative to the base, vertex count). Each fan covers exactly the unsplit wedges.
enum { STEP_END, STEP_CHILD, STEP_CHILD_IF_SPLIT, STEP_FAN };
struct DrawStep {
    uint8_t kind, a, b;
};
static const DrawStep MASK_STEPS[16][5] = {
    /* 0 */ {{STEP_END, 0, 0}},
    /* 1 */ {{STEP_FAN, 2, 7}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 2 */ {{STEP_FAN, 3, 4}, {STEP_CHILD, 1, 0}, {STEP_FAN, 0, 4}},
    /* 3 */ {{STEP_FAN, 2, 5}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 4 */ {{STEP_FAN, 4, 4}, {STEP_CHILD, 2, 0}, {STEP_FAN, 7, 4}},
    /* 5 */ {{STEP_FAN, 4, 5}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 6 */ {{STEP_FAN, 4, 3}, {STEP_CHILD, 1, 0}, {STEP_CHILD, 2, 0}, {STEP_FAN, 0, 3}},
    /* 7 */ {{STEP_FAN, 4, 3}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 8 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 6, 7},
             {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 9 */ {{STEP_CHILD, 3, 0}, {STEP_FAN, 6, 3}, {STEP_FAN, 2, 3}, {STEP_CHILD, 0, 0}},
    /* 10 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 0, 5},
              {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 11 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 2, 3},
              {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 12 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 6, 5},
              {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 13 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 6, 3},
              {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 14 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD_IF_SPLIT, 2, 0}, {STEP_CHILD_IF_SPLIT, 1, 0}, {STEP_FAN, 0, 3},
              {STEP_CHILD_IF_SPLIT, 0, 0}},
    /* 15 */ {{STEP_CHILD, 3, 0}, {STEP_CHILD, 2, 0}, {STEP_CHILD, 1, 0}, {STEP_CHILD, 0, 0}},
};

void terrain_draw_node(Terrain *terrain, int level, int c, int r)
{
    const int n = terrain->log2_tiles;
    const int h = (terrain->samples - 1) >> (level + 1);
    const float sp = terrain->spacing;
    const float *cam = terrain->camera_pos, *dir = terrain->camera_dir;
    const int oct = terrain->view_octant;
    // The box corner furthest along the view: when even it is behind, all is.
    const float bx = (float)((oct & 1) ? (2 * c + 2) * h : 2 * c * h) * sp;
    const float bz = (float)((oct & 4) ? (2 * r + 2) * h : 2 * r * h) * sp;
    const float by = (oct & 2) ? terrain->max_height : terrain->min_height;
    if ((bx - cam[0]) * dir[0] + (by - cam[1]) * dir[1] + (bz - cam[2]) * dir[2] < 0)
        return;

    if (level >= n) {
        const int t = terrain_texture_level(terrain, level, c, r);
        terrain_bind_ground_texture(terrain, level, c, r, t);
        terrain_draw_fan(terrain, level, c, r, 1, 9, t);
        return;
    }
    const int q = ((2 * c + 1) * h <= terrain->camera_cell_x) + 2 * ((2 * r + 1) * h <= terrain->camera_cell_z);
    int child_c[4], child_r[4], mask = 0;
    for (int bit = 0; bit < 4; bit++) {
        int child = CHILD_ORDER[q][bit];
        child_c[bit] = 2 * c + (child & 1);
        child_r[bit] = 2 * r + (child >> 1);
        mask |= terrain_bit(terrain->split_bits, terrain_node_index(level + 1, child_c[bit], child_r[bit])) << bit;
    }
    // The texture level only matters to the fans.
    const int t = mask == 15 ? TERRAIN_NEAR_RINGS : terrain_texture_level(terrain, level, c, r);
    if (mask == 0) {
        terrain_bind_ground_texture(terrain, level, c, r, t);
        terrain_draw_fan(terrain, level, c, r, 1, 9, t);
        return;
    }
    const int base = BASE_DIRECTION[q];
    for (const DrawStep &step : MASK_STEPS[mask]) {
        if (step.kind == STEP_END)
            break;
        if (step.kind == STEP_FAN) {
            terrain_bind_ground_texture(terrain, level, c, r, t);
            terrain_draw_fan(terrain, level, c, r, (base + step.a) & 7, step.b, t);
        } else if (step.kind == STEP_CHILD || (mask >> step.a) & 1) {
            terrain_draw_node(terrain, level + 1, child_c[step.a], child_r[step.a]);
        }
    }
}

void terrain_draw(Terrain *terrain)
{
    if (!terrain_drawable(terrain))
        return;
    terrain_bind_cache_reset();
    terrain->stat_ground_polygons = 0;
    terrain_split_prepare(terrain);
    const TerrainDrawOps *ops = terrain_draw_ops_current();
    ops->begin(terrain);
    terrain_draw_node(terrain, 0, 0, 0);
    ops->end(terrain);
    terrain->frame_counter = terrain->frame_counter >= INT32_MAX || terrain->frame_counter < 0
                                 ? 1
                                 : terrain->frame_counter + 1;
}
