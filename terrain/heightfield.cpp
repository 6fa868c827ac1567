/*
 * Changes the height grid and keeps what is derived from it in step: sample normals, lit colours,
 * packed normals and the low-detail textures. A deformation writes heights, then relights the
 * touched samples, which in turn marks the textures covering them. Under methods 2 and 3 that only
 * sets dirty bits; a later refresh rebuilds those textures in the shared scratch buffer, uploads
 * them and passes the staleness on to the ground textures. Under method 1 the ground textures are
 * marked at once.
 */
#include "terrain/heightfield.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/lighting.h"

namespace {

// The comparison is done in 64 bits, so an index far outside the grid is limited before it is
// narrowed.
inline int index_clamp(int64_t i, int samples)
{
    return i < 0 ? 0 : (i >= samples ? samples - 1 : (int)i);
}

// Outside the grid the nearest edge sample is repeated, so neighbours can be read without bounds
// checks.
inline float sample_height(const Terrain *terrain, int64_t i, int64_t j)
{
    int s = terrain->samples;
    return terrain->heights[(int64_t)index_clamp(j, s) * s + index_clamp(i, s)];
}

// A float limited to [lo, hi] before it becomes an integer; NaN gives lo.
inline float float_clamp(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Byte of a normal component as the normal map stores it: 128 + 127 n.
inline uint8_t normal_byte(float component)
{
    // Gives 1 for -1, 128 for 0 and 255 for 1; the conversion truncates, so 0.5 becomes 191. NaN
    // ends up as 1.
    int v = (int)float_clamp(127.0f * component, -127.0f, 127.0f);
    return (uint8_t)(128 + v);
}

}  // namespace

// Spreads the work over calls: a limited LOD error step and at most one low-detail texture each
// time.
void terrain_update(Terrain *terrain)
{
    terrain_lod_error_step(terrain, 8000);
    terrain_low_detail_refresh(terrain, 1);
}

void terrain_refresh_all(Terrain *terrain)
{
    terrain_lod_error_step(terrain, INT32_MAX);
    // A count of 0 means every dirty texture rather than none.
    terrain_low_detail_refresh(terrain, 0);
    terrain->camera_cell_x = TERRAIN_NO_CAMERA_CELL;
}

// Sums the unit normals of the eight triangles between the sample and its ring of neighbours, then
// normalizes the sum.
void terrain_normal_at(const Terrain *terrain, int i, int j, float out[3])
{
    static const int RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                   {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    const float sp = terrain->spacing;
    const float p0[3] = {(float)i * sp, sample_height(terrain, i, j), (float)j * sp};
    float around[8][3];
    for (int k = 0; k < 8; k++) {
        // Neighbours off the grid keep their own position but take the edge height, so the ground
        // counts as level in the direction leading off the field.
        int64_t ni = (int64_t)i + RING[k][0];
        int64_t nj = (int64_t)j + RING[k][1];
        around[k][0] = (float)ni * sp - p0[0];
        around[k][1] = sample_height(terrain, ni, nj) - p0[1];
        around[k][2] = (float)nj * sp - p0[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float *a = around[k];
        const float *b = around[(k + 1) & 7];
        // This is b x a, which points up for the ring's order: on flat ground a = (-1, 0, -1) and
        // b = (0, 0, -1) give (0, 1, 0).
        float c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        // Normalized before adding, so a steep, larger triangle weighs no more than a flat one.
        terrain_normalize3(c);
        sum[0] += c[0];
        sum[1] += c[1];
        sum[2] += c[2];
    }
    terrain_normalize3(sum);
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
}

// Both ends are inclusive and include the borders, so first can be negative and last can lie past
// the field.
void terrain_low_detail_span(const Terrain *terrain, int a, int *first, int *last)
{
    *first = LOW_DETAIL_STEP * a - LOW_DETAIL_BORDER;
    *last = *first + terrain_low_detail_edge(terrain, a) - 1;
}

void terrain_mark_dirty(Terrain *terrain, int x0, int z0, int x1, int z1)
{
    if (x0 > x1 || z0 > z1)
        return;
    if (terrain->texture_method == 1) {
        terrain_mark_ground_stale(terrain, x0, z0, x1, z1);
        return;
    }
    if ((terrain->texture_method != 2 && terrain->texture_method != 3) || !terrain->low_detail_dirty)
        return;
    // Every texture whose pixels copy a changed sample, its 64-sample borders
    // included: a change at a seam reaches the textures on both sides.
    const int w = terrain->low_detail_per_side;
    for (int b = 0; b < w; b++) {
        int first_z, last_z;
        terrain_low_detail_span(terrain, b, &first_z, &last_z);
        if (z1 < first_z || z0 > last_z)
            continue;
        for (int a = 0; a < w; a++) {
            int first_x, last_x;
            terrain_low_detail_span(terrain, a, &first_x, &last_x);
            if (x1 < first_x || x0 > last_x)
                continue;
            terrain_bit_set(terrain->low_detail_dirty, b * w + a);
        }
    }
}

// Reads heights of neighbouring samples, so the heights must be final before this runs. The bounds
// are inclusive and limited to the grid.
void terrain_relight_rect(Terrain *terrain, int x0, int z0, int x1, int z1)
{
    const int s = terrain->samples;
    x0 = index_clamp(x0, s);
    z0 = index_clamp(z0, s);
    x1 = index_clamp(x1, s);
    z1 = index_clamp(z1, s);
    const float *sun = g_lighting.sun_vector;
    for (int j = z0; j <= z1; j++) {
        for (int i = x0; i <= x1; i++) {
            int64_t at = (int64_t)j * s + i;
            float n[3];
            terrain_normal_at(terrain, i, j, n);
            float w = float_clamp(sun[0] * n[0] + sun[1] * n[1] + sun[2] * n[2], 0.0f, 1.0f);
            // A shadow byte of 0 lets the full sun through and 255 blocks it, leaving only the
            // ambient light.
            float light = w * (1.0f - (float)terrain->shadow[at] * (1.0f / 255.0f));
            uint8_t *rgb = terrain->shading + at * 3;
            for (int k = 0; k < 3; k++) {
                // Stored at half strength, leaving room for light up to twice normal; the ground
                // pass doubles it again. Sun 0.8 plus ambient 0.2 gives 127.5, stored as 127.
                float v = ((g_lighting.sun_color[k] * light + g_lighting.ambient[k]) * 0.5f) * 255.0f;
                rgb[k] = (uint8_t)(int)float_clamp(v, 0.0f, 255.0f);
            }
            if (terrain->normal_maps && terrain->normal_map) {
                uint8_t *packed = terrain->normal_map + at * 3;
                packed[0] = normal_byte(n[0]);
                // The middle byte carries the unshadowed share of the sun in place of the normal's
                // y component.
                packed[1] = (uint8_t)(255 - terrain->shadow[at]);
                packed[2] = normal_byte(n[2]);
            }
        }
    }
    terrain_mark_dirty(terrain, x0, z0, x1, z1);
}

// Writes tightly packed RGB rows, so out must hold edge_x * edge_z * 3 bytes.
void terrain_low_detail_assemble(const Terrain *terrain, int index, uint8_t *out, int *width,
                                 int *height)
{
    const int w = terrain->low_detail_per_side;
    const int a = index % w, b = index / w;
    const int edge_x = terrain_low_detail_edge(terrain, a);
    const int edge_z = terrain_low_detail_edge(terrain, b);
    const int s = terrain->samples;
    const uint8_t *source = terrain->normal_maps ? terrain->normal_map : terrain->shading;
    const int origin_x = LOW_DETAIL_STEP * a - LOW_DETAIL_BORDER;
    const int origin_z = LOW_DETAIL_STEP * b - LOW_DETAIL_BORDER;
    // Columns before the field repeat its first sample, columns after it the last.
    const int inside_lo = origin_x < 0 ? -origin_x : 0;
    const int inside_hi = origin_x + edge_x > s ? s - origin_x : edge_x;
    for (int q = 0; q < edge_z; q++) {
        // Rows beyond the field repeat the first or last one, just as the columns do.
        const uint8_t *row = source + (int64_t)index_clamp(origin_z + q, s) * s * 3;
        uint8_t *dst = out + (int64_t)q * edge_x * 3;
        for (int p = 0; p < inside_lo; p++)
            memcpy(dst + p * 3, row, 3);
        memcpy(dst + inside_lo * 3, row + (int64_t)(origin_x + inside_lo) * 3, (size_t)(inside_hi - inside_lo) * 3);
        for (int p = inside_hi; p < edge_x; p++)
            memcpy(dst + p * 3, row + (int64_t)(s - 1) * 3, 3);
    }
    *width = edge_x;
    *height = edge_z;
}

void terrain_low_detail_refresh(Terrain *terrain, int count)
{
    if ((terrain->texture_method != 2 && terrain->texture_method != 3) || !terrain->low_detail_dirty ||
        !terrain->low_detail_textures)
        return;
    const int w = terrain->low_detail_per_side;
    const int total = w * w;
    if (count <= 0)
        count = total;
    int refreshed = 0;
    // One lap at most, so the loop ends even when fewer textures are dirty than count asks for.
    for (int looked = 0; looked < total && refreshed < count; looked++) {
        int index = terrain->low_detail_cursor;
        if (index < 0 || index >= total)
            index = 0;
        // Moved on before the dirty test, so the next call resumes after this texture and each
        // gets its turn. With nine textures, 2 and 5 dirty, count 1 and the cursor at 3, this call
        // refreshes 5 and the next wraps round to 2.
        terrain->low_detail_cursor = index + 1 < total ? index + 1 : 0;
        if (!terrain_bit(terrain->low_detail_dirty, index))
            continue;
        terrain_bit_clear(terrain->low_detail_dirty, index);
        int64_t m = (int64_t)LOW_DETAIL_STEP * (index % w);
        int64_t v = (int64_t)LOW_DETAIL_STEP * (index / w);
        // Covers only the texture's own step without its borders; a change near a seam has set the
        // neighbour's bit too, and that refresh marks the other side.
        terrain_mark_ground_stale(terrain, m, v, m + LOW_DETAIL_STEP, v + LOW_DETAIL_STEP);
        int width, height;
        // Scratch is overwritten on each round, so the upload has to follow before the next
        // texture is assembled.
        terrain_low_detail_assemble(terrain, index, terrain->scratch, &width, &height);
        g_terrain_texture_ops.upload_rgb(terrain->low_detail_textures[index], width, height,
                                         terrain->scratch);
        refreshed++;
    }
    g_terrain_texture_ops.unbind();
}

void terrain_deform(Terrain *terrain, float x, float z, float radius, float amount)
{
    if (amount == 0.0f)
        return;
    const int s = terrain->samples;
    // From here on distances are in samples rather than world units.
    const float rs = radius / terrain->spacing;
    const float cx = x / terrain->spacing;
    const float cz = z / terrain->spacing;
    // The square is worked out in doubles and limited to [-1, S] before it
    // becomes integers: the part on the grid and the clamped bounds stay the
    // same, and NaN or huge input cannot reach an int conversion.
    const double h = ceil((double)rs);
    const double ix = floor((double)cx);
    const double iz = floor((double)cz);
    // NaN becomes s for a lower bound and -1 for an upper one, which leaves an empty range.
    auto bound = [s](double v, double if_nan) -> int64_t {
        if (v != v)
            v = if_nan;
        return (int64_t)(v < -1.0 ? -1.0 : (v > (double)s ? (double)s : v));
    };
    // With cx = 10.4 and rs = 2.5 the columns are 8 to 13. A sample exactly rs to the left may
    // fall outside, but its change would be 0 anyway. A radius of 0 gives an empty range, so the
    // division by rs below is not reached.
    const int64_t col0 = bound(ix - h + 1.0, s), col1 = bound(ix + h, -1.0);
    const int64_t row0 = bound(iz - h + 1.0, s), row1 = bound(iz + h, -1.0);
    // A locked terrain keeps its heights, yet the relight and the counter step below still take
    // place.
    if (!terrain->deform_lock) {
        // Samples outside the grid are skipped, so only the square's part on it is walked.
        const int64_t i0 = col0 < 0 ? 0 : col0, i1 = col1 >= s ? s - 1 : col1;
        const int64_t j0 = row0 < 0 ? 0 : row0, j1 = row1 >= s ? s - 1 : row1;
        for (int64_t j = j0; j <= j1; j++) {
            for (int64_t i = i0; i <= i1; i++) {
                float du = cx - (float)i;
                float dv = cz - (float)j;
                float d = sqrtf(du * du + dv * dv);
                float change = 0.0f;
                if (d <= rs) {
                    float t = d / rs;
                    // Smooth falloff: the full amount at the centre, half of it at t = 0.5 and 0
                    // at the rim, with no crease at either end. An amount of 4 raises a sample
                    // halfway out by 2.
                    change = amount * (2.0f * t * t * t - 3.0f * t * t + 1.0f);
                }
                float *sample = &terrain->heights[j * s + i];
                float height = *sample + change;
                terrain->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
                // The limits only ever widen here; lowering the highest sample does not bring
                // max_height down.
                if (height > terrain->max_height)
                    terrain->max_height = height;
                if (height < terrain->min_height)
                    terrain->min_height = height;
                *sample = height;
            }
        }
    }
    // A sample normal reads the eight samples around it, so the ring of samples
    // next to the square takes part of the change as well and is relit with it.
    const int64_t grow = col0 <= col1 && row0 <= row1 ? 1 : 0;
    terrain_relight_rect(terrain, index_clamp(col0 - grow, s), index_clamp(row0 - grow, s),
                         index_clamp(col1 + grow, s), index_clamp(row1 + grow, s));
    // Wraps to 1 rather than overflowing: each step only compares for equality.
    terrain->change_counter = terrain->change_counter == INT32_MAX ? 1 : terrain->change_counter + 1;
}
