// The triangle fans of the ground: a node's centre, its corners, and the edge
// midpoints its neighbours need so that nodes of different sizes meet exactly.
#include "terrain/terrain_draw.h"

// Directions around a node's centre in units of its half side: odd ones are
// corners, even ones edge midpoints.
static const int FAN_DIRECTION[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// A midpoint is a vertex exactly when the node across that edge is drawn at
// this level or finer (its split bit set, or the field ends there). Split bits
// are closed upward (a set bit's parent is set) and the node error makes a
// split child split its coarser neighbours, so the node across never goes two
// levels finer; the rule holds for tiles too.
int terrain_midpoint_emitted(const Terrain *terrain, int level, int c, int r, int k)
{
    return terrain_node_split(terrain, level, (int64_t)c + FAN_DIRECTION[k & 7][0],
                              (int64_t)r + FAN_DIRECTION[k & 7][1]);
}

int terrain_fan_vertices(Terrain *terrain, int level, int c, int r, int first, int count, int t,
                         TerrainVertex out[10])
{
    if (count < 1)
        return 0;
    if (count > 9)
        count = 9;
    const int s = terrain->samples;
    const int h = (s - 1) >> (level + 1);
    const int cx = (2 * c + 1) * h, cz = (2 * r + 1) * h;
    const int m = 2 << t;
    const int ox = cx & -m, oz = cz & -m;
    const float inv_m = 1.0f / (float)m;
    const float sp = terrain->spacing;
    auto vertex = [&](int i, int j) {
        TerrainVertex v;
        v.x = (float)i * sp;
        v.y = terrain->heights[(size_t)j * s + i];
        v.z = (float)j * sp;
        v.s = (float)(i - ox) * inv_m;
        v.t = (float)(j - oz) * inv_m;
        v.i = i;
        v.j = j;
        return v;
    };
    int emitted = 0;
    out[emitted++] = vertex(cx, cz);
    for (int i = 0; i < count; i++) {
        int k = (first + i) & 7;
        if (!(k & 1) && !terrain_midpoint_emitted(terrain, level, c, r, k))
            continue;
        out[emitted++] = vertex(cx + FAN_DIRECTION[k][0] * h, cz + FAN_DIRECTION[k][1] * h);
    }
    terrain->stat_ground_polygons += emitted - 1;
    return emitted;
}

void terrain_draw_fan(Terrain *terrain, int level, int c, int r, int first, int count, int t)
{
    TerrainVertex v[10];
    int emitted = terrain_fan_vertices(terrain, level, c, r, first, count, t, v);
    if (emitted > 0)
        terrain_draw_ops_current()->fan(v, emitted);
}
