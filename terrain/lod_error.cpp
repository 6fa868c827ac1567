// The per-node level-of-detail error: how far the ground strays from a node's
// two flat triangles, grown so that splits stay hierarchical and neighbouring
// leaves differ by at most one level. The pass is spread over frames by a work
// budget and may stop and resume anywhere, even inside a triangle.
#include "terrain/heightfield.h"

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct Corner {
    int x, z;
};

inline float scan_line_max(const float *row, int step_x, int count, float ha, float slope_b, float line,
                           float node_max)
{
    int k = 0;
#ifdef __SSE2__
    // Four samples at a time with the same operations in the same order per
    // sample, so every deviation is bit for bit the scalar one; the largest of
    // a set does not depend on the order it is taken in.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 vha = _mm_set1_ps(ha), vslope = _mm_set1_ps(slope_b), vline = _mm_set1_ps(line);
    __m128 vk = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    __m128 vmax = _mm_set1_ps(node_max);
    for (; k + 3 <= count; k += 4) {
        __m128 h = step_x > 0 ? _mm_loadu_ps(row + k)
                              : _mm_shuffle_ps(_mm_loadu_ps(row - k - 3), _mm_loadu_ps(row - k - 3),
                                               _MM_SHUFFLE(0, 1, 2, 3));
        __m128 plane = _mm_add_ps(_mm_add_ps(vha, _mm_mul_ps(vk, vslope)), vline);
        __m128 d = _mm_andnot_ps(sign, _mm_sub_ps(h, plane));
        vmax = _mm_max_ps(d, vmax);
        vk = _mm_add_ps(vk, four);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, vmax);
    for (float v : lanes)
        node_max = v > node_max ? v : node_max;
#endif
    for (; k <= count; k++) {
        float d = fabsf(row[k * step_x] - (ha + (float)k * slope_b + line));
        node_max = d > node_max ? d : node_max;
    }
    return node_max;
}

// Measures the triangle with its right angle at a, b along x and c along z,
// from scan line lod_scan on. 0 when the budget ran out (the position is saved).
int measure_triangle(Terrain *terrain, Corner a, Corner b, Corner c, int len)
{
    const int samples = terrain->samples;
    const float *heights = terrain->heights;
    terrain->lod_budget -= 10;
    float ha = heights[(int64_t)a.z * samples + a.x];
    float hb = heights[(int64_t)b.z * samples + b.x];
    float hc = heights[(int64_t)c.z * samples + c.x];
    float slope_b = (hb - ha) / (float)len;
    float slope_c = (hc - ha) / (float)len;
    int step_x = b.x > a.x ? 1 : -1;
    int step_z = c.z > a.z ? 1 : -1;
    float node_max = terrain->lod_node_max;
    for (int m = terrain->lod_scan; m <= len; m++) {
        const float *row = heights + (int64_t)(a.z + m * step_z) * samples + a.x;
        float line = (float)m * slope_c;
        int count = len - m;
        node_max = scan_line_max(row, step_x, count, ha, slope_b, line, node_max);
        terrain->lod_budget -= len - (m + 1);
        if (terrain->lod_budget < 0) {
            terrain->lod_scan = m + 1;
            terrain->lod_node_max = node_max;
            return 0;
        }
    }
    terrain->lod_node_max = node_max;
    terrain->lod_scan = 0;
    return 1;
}

inline float square(float v) { return v * v; }

// The largest completed value among the eight child-level nodes around the
// children of node (c, r): the nodes across its edges at the finer level.
float neighbour_max(const float *level_next, int side_next, int c, int r)
{
    static const int OFFSETS[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                      {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
    float best = 0.0f;
    for (const auto &o : OFFSETS) {
        int x = 2 * c + o[0];
        int z = 2 * r + o[1];
        if (x < 0 || z < 0 || x >= side_next || z >= side_next)
            continue;
        float v = level_next[(int64_t)z * side_next + x];
        best = v > best ? v : best;
    }
    return best;
}

}  // namespace

int terrain_lod_error_step(Terrain *terrain, int budget)
{
    if (terrain->lod_done_counter >= 0) {
        if (terrain->lod_done_counter == terrain->change_counter)
            return 1;
        terrain->lod_done_counter = -terrain->change_counter;
    }
    // Below 0 every call still measures one scan line; 0 does the same without
    // risking overflow in the accounting.
    terrain->lod_budget = budget < 0 ? 0 : budget;
    const int n = terrain->log2_tiles;
    const int samples = terrain->samples;
    float *next = terrain->node_error_next;
    for (int level = terrain->lod_level; level >= 0; level--) {
        const int side = 1 << level;
        float *level_next = next + terrain_level_start(level);
        const float *child_next = level < n ? next + terrain_level_start(level + 1) : nullptr;
        const int h = (samples - 1) >> (level + 1);
        const int len = 2 * h;
        const float scale = ldexpf(1.0f, -level);
        const float radius = terrain->extent * scale * 0.70710677f;
        const float grown = terrain->extent * (scale * 0.5f) * 3.1622777f * 0.50048828125f;
        for (int r = terrain->lod_row; r < side; r++) {
            for (int c = terrain->lod_col; c < side; c++) {
                int x0 = 2 * c * h, x1 = x0 + len;
                int z0 = 2 * r * h, z1 = z0 + len;
                Corner tri[2][3];
                if (((c ^ r) & 1) == 0) {
                    tri[0][0] = {x0, z0}, tri[0][1] = {x1, z0}, tri[0][2] = {x0, z1};
                    tri[1][0] = {x1, z1}, tri[1][1] = {x0, z1}, tri[1][2] = {x1, z0};
                } else {
                    tri[0][0] = {x0, z1}, tri[0][1] = {x1, z1}, tri[0][2] = {x0, z0};
                    tri[1][0] = {x1, z0}, tri[1][1] = {x0, z0}, tri[1][2] = {x1, z1};
                }
                for (int half = terrain->lod_second_half; half < 2; half++) {
                    if (!measure_triangle(terrain, tri[half][0], tri[half][1], tri[half][2], len)) {
                        terrain->lod_level = level;
                        terrain->lod_row = r;
                        terrain->lod_col = c;
                        terrain->lod_second_half = half;
                        return 0;
                    }
                }
                terrain->lod_second_half = 0;
                float value = square(terrain->lod_node_max / terrain->detail + radius);
                if (child_next) {
                    int side_next = 2 * side;
                    float m8 = neighbour_max(child_next, side_next, c, r);
                    float p = square(sqrtf(m8) + grown);
                    value = p > value ? p : value;
                    const float *kids = child_next + (int64_t)(2 * r) * side_next + 2 * c;
                    const float four[4] = {kids[0], kids[1], kids[side_next], kids[side_next + 1]};
                    for (float v : four)
                        value = v > value ? v : value;
                }
                level_next[(int64_t)r * side + c] = value;
                terrain->lod_node_max = 0.0f;
            }
            terrain->lod_col = 0;
        }
        terrain->lod_row = 0;
    }
    float *done = terrain->node_error;
    terrain->node_error = terrain->node_error_next;
    terrain->node_error_next = done;
    terrain->lod_done_counter = -terrain->lod_done_counter;
    terrain->lod_level = n;
    terrain->lod_row = 0;
    terrain->lod_col = 0;
    return 1;
}
