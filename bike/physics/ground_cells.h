// The terrain triangles the contact queries walk: the cells under a circle of
// some reach, each split along the same alternating diagonal as the height
// function, wound so that (V1 - V0) x (V2 - V0) points up.
#pragma once

#include <cmath>

#include "terrain/terrain.h"

// More cells than this along one side means the reach or the position is
// nonsense (a broken model or body): such a query finds nothing.
#define GROUND_CELLS_MAX 256

struct GroundCellRange {
    int x0, x1;  // columns x0 .. x1 - 1
    int z0, z1;  // rows z0 .. z1 - 1
};

// Cells from floor((c - reach) / s) up to ceil((c + reach) / s), exclusive,
// on both axes. 0 when the range cannot be walked.
inline int ground_cell_range(const Terrain *terrain, float cx, float cz, float reach, GroundCellRange *range)
{
    float inv = 1.0f / terrain->spacing;
    float lo_x = floorf((cx - reach) * inv), hi_x = ceilf((cx + reach) * inv);
    float lo_z = floorf((cz - reach) * inv), hi_z = ceilf((cz + reach) * inv);
    const float LIMIT = 16777216.0f;  // keeps the int conversion defined
    if (!(lo_x >= -LIMIT && hi_x <= LIMIT && lo_z >= -LIMIT && hi_z <= LIMIT))
        return 0;
    if (hi_x - lo_x > GROUND_CELLS_MAX || hi_z - lo_z > GROUND_CELLS_MAX)
        return 0;
    range->x0 = (int)lo_x;
    range->x1 = (int)hi_x;
    range->z0 = (int)lo_z;
    range->z1 = (int)hi_z;
    return 1;
}

inline void ground_vertex(const Terrain *terrain, int column, int row, float *out)
{
    int s = terrain->samples;
    int ci = column < 0 ? 0 : (column >= s ? s - 1 : column);
    int ri = row < 0 ? 0 : (row >= s ? s - 1 : row);
    out[0] = (float)column * terrain->spacing;
    out[1] = terrain->heights[(int64_t)ri * s + ci];
    out[2] = (float)row * terrain->spacing;
}

// The highest corner height of the cells of a range; NaN when a corner is
// NaN, so that a broken field falls back to the triangle tests.
inline float ground_range_highest(const Terrain *terrain, const GroundCellRange *range)
{
    int s = terrain->samples;
    int c0 = range->x0 < 0 ? 0 : (range->x0 >= s ? s - 1 : range->x0);
    int c1 = range->x1 < 0 ? 0 : (range->x1 >= s ? s - 1 : range->x1);
    int r0 = range->z0 < 0 ? 0 : (range->z0 >= s ? s - 1 : range->z0);
    int r1 = range->z1 < 0 ? 0 : (range->z1 >= s ? s - 1 : range->z1);
    float highest = -INFINITY;
    for (int r = r0; r <= r1; r++) {
        const float *row = terrain->heights + (int64_t)r * s;
        for (int c = c0; c <= c1; c++) {
            float h = row[c];
            if (h != h)
                return h;
            if (h > highest)
                highest = h;
        }
    }
    return highest;
}

// The two triangles of cell (i, j), first then second. Positions are not
// clamped: beyond the field the cells repeat its border heights.
inline void ground_cell_triangles(const Terrain *terrain, int i, int j, float first[9], float second[9])
{
    int f = ((i + j) & 1) == 0 ? 1 : 0;
    ground_vertex(terrain, i, j, first);
    ground_vertex(terrain, i, j + 1, first + 3);
    ground_vertex(terrain, i + 1, j + f, first + 6);
    ground_vertex(terrain, i + 1, j + 1, second);
    ground_vertex(terrain, i + 1, j, second + 3);
    ground_vertex(terrain, i, j + 1 - f, second + 6);
}

// Index k of a middle-out walk over count entries from first: the middle,
// then alternately one further below and above it (four give 1, 2, 0, 3).
inline int ground_middle_out(int first, int count, int k)
{
    int middle = first + (count - 1) / 2;
    return (k & 1) == 0 ? middle - k / 2 : middle + k / 2 + 1;
}

// A ground contact never pushes downwards: a normal pointing down becomes
// horizontal, or straight up when it was nearly vertical. Unit length out.
inline void ground_normal_repair(float n[3])
{
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        n[0] = 0.0f;
        n[1] = 1.0f;
        n[2] = 0.0f;
        return;
    }
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
    if (n[1] < 0.0f) {
        if (n[0] * n[0] + n[2] * n[2] >= 0.0009765625f) {
            n[1] = 0.0f;
        } else {
            n[0] = 0.0f;
            n[1] = 1.0f;
            n[2] = 0.0f;
        }
        terrain_normalize3(n);
    }
}
