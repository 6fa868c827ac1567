#include "terrain/terrain.h"

#include <cmath>

namespace {

const float TWO_PI = 6.28318530717958647692f;

// The triangle of the checkerboard under a grid point: corners a, b, c in
// sample indices (not clamped) and the weights of b and c.
struct GroundTriangle {
    int ax, az, bx, bz, cx, cz;
    float s, t;
};

// A grid coordinate limited before any int conversion, so NaN and huge values
// are harmless. [-1, S] keeps every cell that touches the field as it is.
inline float grid_coordinate_clamp(float u, int samples)
{
    if (!(u >= -1.0f))
        return -1.0f;
    float hi = (float)samples;
    return u > hi ? hi : u;
}

// floor for the clamped range; floorf is a library call on the baseline x86-64
// instruction set, and this gives the same integer.
inline int grid_floor(float u)
{
    int i = (int)u;
    return (float)i > u ? i - 1 : i;
}

inline int index_clamp(int i, int samples)
{
    return i < 0 ? 0 : (i >= samples ? samples - 1 : i);
}

inline GroundTriangle ground_triangle(const Terrain *terrain, float x, float z)
{
    float inv = 1.0f / terrain->spacing;
    float u = grid_coordinate_clamp(x * inv, terrain->samples);
    float v = grid_coordinate_clamp(z * inv, terrain->samples);
    int i = grid_floor(u);
    int j = grid_floor(v);
    float fu = u - (float)i;
    float fv = v - (float)j;
    GroundTriangle g;
    if (((i + j) & 1) == 0) {
        float fm = 1.0f - fu;
        if (fm + fv <= 1.0f) {
            g = {i + 1, j, i, j, i + 1, j + 1, fm, fv};
        } else {
            g = {i, j + 1, i + 1, j + 1, i, j, 1.0f - fm, 1.0f - fv};
        }
    } else {
        if (fu + fv <= 1.0f) {
            g = {i, j, i + 1, j, i, j + 1, fu, fv};
        } else {
            g = {i + 1, j + 1, i, j + 1, i + 1, j, 1.0f - fu, 1.0f - fv};
        }
    }
    return g;
}

inline float sample_height(const Terrain *terrain, int i, int j)
{
    int s = terrain->samples;
    return terrain->heights[(int64_t)index_clamp(j, s) * s + index_clamp(i, s)];
}

void cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

float terrain_height(const Terrain *terrain, float x, float z)
{
    GroundTriangle g = ground_triangle(terrain, x, z);
    float ha = sample_height(terrain, g.ax, g.az);
    float hb = sample_height(terrain, g.bx, g.bz);
    float hc = sample_height(terrain, g.cx, g.cz);
    return ha + g.s * (hb - ha) + g.t * (hc - ha);
}

int terrain_tile_at(const Terrain *terrain, float x, float z)
{
    int tiles = terrain_tiles_per_side(terrain);
    float hi = (float)(tiles - 1);
    float u = x / terrain->spacing * 0.5f;
    float v = z / terrain->spacing * 0.5f;
    if (!(u >= 0.0f))
        u = 0.0f;
    if (u > hi)
        u = hi;
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > hi)
        v = hi;
    int tx = (int)u;
    int tz = (int)v;
    return terrain->tilemap[tz * tiles + tx];
}

void terrain_triangle_normal(const Terrain *terrain, float x, float z, float out[3])
{
    GroundTriangle g = ground_triangle(terrain, x, z);
    float sp = terrain->spacing;
    float a[3] = {(float)g.ax * sp, sample_height(terrain, g.ax, g.az), (float)g.az * sp};
    float b[3] = {(float)g.bx * sp, sample_height(terrain, g.bx, g.bz), (float)g.bz * sp};
    float c[3] = {(float)g.cx * sp, sample_height(terrain, g.cx, g.cz), (float)g.cz * sp};
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    cross3(e1, e2, out);
    if (out[1] < 0) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

void terrain_orientation(float out[9], float x, float z, float heading)
{
    if (!std::isfinite(heading))
        heading = 0.0f;
    if (heading >= 3.25f) {
        for (int k = 0; k < 9; k++)
            out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    float r0[3] = {cosf(heading), 0.0f, -sinf(heading)};
    float r1[3] = {0.0f, 1.0f, 0.0f};
    if (!(heading <= -TWO_PI)) {
        float h0 = terrain_height(g_terrain, x, z);
        float h1 = terrain_height(g_terrain, x + 1.0f, z);
        float h2 = terrain_height(g_terrain, x, z + 1.0f);
        float dx = (x + 1.0f) - x;
        float dz = (z + 1.0f) - z;
        r1[0] = -(h1 - h0) * dz;
        r1[1] = dx * dz;
        r1[2] = -(h2 - h0) * dx;
        terrain_normalize3(r1);
        // Far out, where x + 1 is x, or over heights that are no numbers there
        // is no slope to follow: the object stands upright.
        if (!(r1[1] > 0.0f) || !std::isfinite(r1[0]) || !std::isfinite(r1[2])) {
            r1[0] = r1[2] = 0.0f;
            r1[1] = 1.0f;
        }
    }
    float r2[3];
    cross3(r0, r1, r2);
    terrain_normalize3(r2);
    cross3(r1, r2, r0);
    terrain_normalize3(r1);
    out[0] = r0[0];
    out[1] = r1[0];
    out[2] = r2[0];
    out[3] = r0[1];
    out[4] = r1[1];
    out[5] = r2[1];
    out[6] = r0[2];
    out[7] = r1[2];
    out[8] = r2[2];
}
