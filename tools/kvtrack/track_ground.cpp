// The ground of a generated track: heights round the course, the tile map,
// shadows along the sun, the quantised samples and the top-down map.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_noise.h"
#include "files/paths.h"
#include "files/services.h"
#include "render/image.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "tools/kvtrack/track_gen_parts.h"

namespace kvtrack {

// Broad hills about 180 ft across plus small bumps of 23 ft. Each layer has its own seed, 36 and
// 100 for seed 1, so they don't share a pattern. It depends on nothing but the seed, amplitude and
// position, so course_levels and field_build get the same ground at the same place.
float ground_noise(const Generator &g, float x, float z)
{
    return g.noise_amplitude * (fractal_noise(g.spec->seed * 31 + 5, x / 180.0f, z / 180.0f, 3, 0) - 0.5f) +
           0.3f * (value_noise(g.spec->seed + 99, x / 23.0f, z / 23.0f, 0) - 0.5f);
}

// The field rises toward its edges: a bank that turns back a bike run wide
// of the course long before it reaches the end of the world. The course and
// its run-offs stay clear of it.
float edge_rise(const Generator &g, float x, float z)
{
    const float band = 55.0f, rise = g.spec->log2_tiles <= 7 ? 10.0f : 16.0f;
    float e = g.course.extent;
    // Distance to the nearest edge. With a rise of 10 the bank is 10 ft at the edge, 5 ft at 27.5
    // ft in, and gone from 55 ft on.
    float d = fminf(fminf(x, e - x), fminf(z, e - z));
    return rise * (1.0f - smoothstep(0.0f, band, d));
}

// The course level along the lap: the ground's own rise and fall, smoothed,
// and held level over the start straight.
void course_levels(Generator *g)
{
    const std::vector<CoursePoint> &p = g->course.points;
    size_t n = p.size();
    std::vector<float> level(n), tmp(n);
    for (size_t k = 0; k < n; k++)
        level[k] = ground_noise(*g, p[k].x, p[k].z);
    // Averages 81 points, about 81 ft of course, three times over.
    const int window = 40;
    for (int pass = 0; pass < 3; pass++) {
        for (size_t k = 0; k < n; k++) {
            float sum = 0;
            for (int d = -window; d <= window; d++)
                sum += level[(k + n + (size_t)(d + (int)n)) % n];
            tmp[k] = sum / (float)(2 * window + 1);
        }
        // Each pass writes to tmp and swaps afterwards, so it never mixes old values with ones it
        // has just smoothed.
        level.swap(tmp);
    }
    // The mean level of the start straight. At least one point must have s within start_length, or
    // the division below has a zero count.
    float start_sum = 0;
    int start_count = 0;
    for (size_t k = 0; k < n; k++)
        if (p[k].s <= g->course.start_length) {
            start_sum += level[k];
            start_count++;
        }
    float start_level = start_sum / (float)start_count;
    g->base.resize(n);
    for (size_t k = 0; k < n; k++) {
        float s = p[k].s, L = g->course.length, len = g->course.start_length;
        float before = s > len ? L - s : 0; // distance back to the start line
        float after = s > len ? s - len : 0;
        // On the start straight both distances are 0 and f is 1, so the level is flat. With a lap
        // of 1000 ft and a start of 100, s = 120 and s = 980 are both 20 ft outside and are
        // blended alike. From 45 ft on, the course keeps its own level.
        float outside = fminf(before, after);
        float f = 1.0f - smoothstep(0, 45.0f, outside);
        g->base[k] = level[k] + (start_level - level[k]) * f;
    }
    // Berms: the turn's side, eased in and out along the bend.
    std::vector<float> turn(n);
    for (size_t k = 0; k < n; k++)
        turn[k] = p[k].curvature > 0 ? 1.0f : (p[k].curvature < 0 ? -1.0f : 0.0f);
    // Two passes over 17 points turn the jump from 0 to 1 or -1 into a ramp reaching 16 points to
    // either side of where a bend begins or ends. The sign survives and tells course_surface which
    // side to bank.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t k = 0; k < n; k++) {
            float sum = 0;
            for (int d = -8; d <= 8; d++)
                sum += turn[(k + n + (size_t)(d + (int)n)) % n];
            tmp[k] = sum / 17.0f;
        }
        turn.swap(tmp);
    }
    g->berm = turn;
}

// Height of the riding surface: smoothed level, jumps and berm. k picks the level and berm of the
// nearest point, s the width and jumps, and lat is positive to the left.
float course_surface(const Generator &g, int k, float s, float lat)
{
    float hw = course_half_width(&g.course, s);
    float b = g.berm[(size_t)k];
    // A positive berm means a left turn, whose outer side is the right, where lat is negative;
    // hence the flipped sign.
    float outside = b > 0 ? -lat : lat;
    // With a half width of 10 ft the bank begins 3 ft inside the centre line and is full 13 ft
    // outside it, at 3.5 ft on the small track. On straights b is 0 and there is no bank.
    float bank = (g.spec->log2_tiles <= 7 ? 3.5f : 4.5f) * fabsf(b) * smoothstep(-0.3f * hw, hw + 3.0f, outside);
    return g.base[(size_t)k] + course_feature_height(&g.course, s) + bank;
}

// Nearest course point of every sample within reach of the course.
void field_build(Generator *g)
{
    // First each course point claims the samples around it, then each sample gets its height from
    // the point that won. Going by points keeps the search local instead of testing every sample
    // against the whole lap.
    Field &f = g->field;
    int S = f.samples;
    size_t count = (size_t)S * S;
    f.near.assign(count, -1);
    f.s.assign(count, 0);
    f.lat.assign(count, 0);
    f.height.assign(count, 0);
    std::vector<float> best(count, 1e30f);
    // 46 ft. It has to cover the half width plus the shoulder, so that the blend below has reached
    // the open field before near turns to -1; otherwise the ground would have a step there.
    const float reach = 26.0f + SHOULDER + 6.0f;
    const int r = (int)ceilf(reach / f.spacing);
    const std::vector<CoursePoint> &p = g->course.points;
    for (size_t k = 0; k < p.size(); k++) {
        int ci = (int)floorf(p[k].x / f.spacing), cj = (int)floorf(p[k].z / f.spacing);
        // The point lies between cj and cj + 1, hence one more row on the far side; the columns
        // work the same way.
        for (int j = cj - r; j <= cj + r + 1; j++) {
            if (j < 0 || j >= S)
                continue;
            for (int i = ci - r; i <= ci + r + 1; i++) {
                if (i < 0 || i >= S)
                    continue;
                float dx = (float)i * f.spacing - p[k].x, dz = (float)j * f.spacing - p[k].z;
                float d2 = dx * dx + dz * dz;
                size_t at = (size_t)j * S + i;
                // On equal distances the earlier course point stays.
                if (d2 < best[at] && d2 <= reach * reach) {
                    best[at] = d2;
                    f.near[at] = (int)k;
                }
            }
        }
    }
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            size_t at = (size_t)j * S + i;
            float x = (float)i * f.spacing, z = (float)j * f.spacing;
            float noise = ground_noise(*g, x, z) + edge_rise(*g, x, z);
            int k = f.near[at];
            if (k < 0) {
                f.height[at] = noise;
                continue;
            }
            const CoursePoint &c = p[(size_t)k];
            float dx = x - c.x, dz = z - c.z;
            // Moves s from the point to the sample's own place along the course. The points are
            // about a foot apart, so the nearest is rarely off by more than half a foot; the clamp
            // stops samples far to the side in a bend from sliding further.
            float along = dx * c.tx + dz * c.tz;
            if (along > 0.6f)
                along = 0.6f;
            if (along < -0.6f)
                along = -0.6f;
            float s = c.s + along;
            // Just behind the start line s belongs to the end of the lap: -0.5 becomes length -
            // 0.5.
            if (s < 0)
                s += g->course.length;
            // Riding toward +x the tangent is (1, 0) and lat equals dz, so +z is left, as for the
            // curvature.
            float lat = -dx * c.tz + dz * c.tx;
            f.s[at] = s;
            f.lat[at] = lat;
            float hw = course_half_width(&g->course, s);
            float course_h = course_surface(*g, k, s, lat);
            // With a half width of 12 ft, lat 12 is still pure course, 19 is an even mix and 26 is
            // untouched field. The edge bank is part of the noise, so it can't lift the course
            // itself.
            float w = smoothstep(hw, hw + SHOULDER, fabsf(lat));
            f.height[at] = course_h + (noise - course_h) * w;
        }
}

// Indices outside the field read the nearest border sample. near is tested first because s and lat
// are 0 far from the course, which would pass for the centre line. The course edge itself counts
// as on.
bool sample_on_course(const Generator &g, int i, int j)
{
    int S = g.field.samples;
    if (i < 0)
        i = 0;
    if (j < 0)
        j = 0;
    if (i >= S)
        i = S - 1;
    if (j >= S)
        j = S - 1;
    size_t at = (size_t)j * S + i;
    if (g.field.near[at] < 0)
        return false;
    return fabsf(g.field.lat[at]) <= course_half_width(&g.course, g.field.s[at]);
}

// The ground of the course at distance s: the start pad, sand through the
// first whoops, mud in the bend after the third straight, dirt elsewhere.
int course_ground(const Generator &g, float s)
{
    // The first match wins: the start pad goes before the sand, and the sand before the mud.
    if (s >= g.course.grid_s - 12 && s <= g.course.grid_s + 6)
        return TILE_WOOD;
    for (const CourseFeature &f : g.course.features)
        if (f.kind == FEATURE_WHOOPS) {
            if (s >= f.start - 10 && s <= f.start + f.length + 10)
                return TILE_SAND;
            // Ends the search at the first whoops, so later ones keep the ground of their place.
            break;
        }
    CoursePoint p = course_at(&g.course, s);
    if (p.straight == -1) {
        // Which bend: the straight before it.
        float back = s;
        // Steps back 2 ft at a time, at most 800 ft, until it meets a straight; course_at wraps,
        // so back may go below 0. The bend is mud if that straight has index 3, and stays dirt if
        // none is found.
        for (int step = 0; step < 400 && p.straight == -1; step++) {
            back -= 2;
            p = course_at(&g.course, back);
        }
        if (p.straight == 3)
            return TILE_MUD;
    }
    return TILE_DIRT;
}

void tilemap_build(Generator *g)
{
    int T = g->tiles_per_side;
    g->tiles.assign((size_t)T * T, TILE_GRASS);
    for (int tz = 0; tz < T; tz++)
        for (int tx = 0; tx < T; tx++) {
            int i0 = 2 * tx, j0 = 2 * tz;
            // One bit per corner: 8 and 4 on the low z side, 2 and 1 on the high, running round
            // the tile. Neighbours share their corner samples, so their edges agree. A tile with
            // just its low z side on the course gets mask 12.
            int mask = (sample_on_course(*g, i0, j0) ? 8 : 0) | (sample_on_course(*g, i0 + 2, j0) ? 4 : 0) |
                       (sample_on_course(*g, i0 + 2, j0 + 2) ? 2 : 0) | (sample_on_course(*g, i0, j0 + 2) ? 1 : 0);
            uint8_t type = TILE_GRASS;
            if (mask == 15) {
                // All four corners are on the course, so the sample in the middle decides which
                // ground it is.
                size_t centre = (size_t)(j0 + 1) * g->field.samples + (i0 + 1);
                type = (uint8_t)course_ground(*g, g->field.s[centre]);
            } else if (mask) {
                // Mask 12 gives type 16, and tile_file(16) turns it back into
                // "grass-dirt-1100.png". Transitions lead to dirt whatever the ground beside them.
                type = (uint8_t)(TILE_TRANSITIONS + mask - 1);
            }
            g->tiles[(size_t)tz * T + tx] = type;
        }
}

std::string mask_text(int mask)
{
    // Highest bit first, in the order of the corners in tilemap_build: 12 gives "1100".
    std::string m;
    for (int b = 3; b >= 0; b--)
        m += (mask >> b) & 1 ? '1' : '0';
    return m;
}

std::string tile_file(int t)
{
    if (t < TILE_TRANSITIONS)
        return std::string(TILE_NAMES[t]) + ".png";
    return "grass-dirt-" + mask_text(t - TILE_TRANSITIONS + 1) + ".png";
}

// Shadows: a march from each sample toward the sun; soft at the edges.
void shadows_build(const Generator &g, const Terrain *terrain, uint8_t *shadow)
{
    int S = terrain->samples;
    float len = sqrtf(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    float lx = SUN[0] / len, ly = SUN[1] / len, lz = SUN[2] / len;
    float horizontal = sqrtf(lx * lx + lz * lz);
    float step = g.field.spacing;
    // Scaled so that one step covers one sample spacing on the ground. This sun climbs about 0.58
    // ft per foot, so something 10 ft higher casts a shadow about 17 ft long.
    float dx = lx / horizontal * step, dz = lz / horizontal * step, dy = ly / horizontal * step;
    float top = terrain->max_height;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            float x = (float)i * step, z = (float)j * step;
            // Lifted a little so that a sample doesn't shade itself.
            float y = terrain->heights[(size_t)j * S + i] + 0.05f;
            float dark = 0;
            for (int n = 1; n < 400; n++) {
                x += dx;
                z += dz;
                y += dy;
                // Above the highest ground nothing can block the sun any more, so max_height must
                // belong to the current heights.
                if (y > top || x < 0 || z < 0 || x > terrain->extent || z > terrain->extent)
                    break;
                float over = terrain_height(terrain, x, z) - y;
                // The soft band widens with distance. At step 10 with 2 ft spacing it is 1.1 ft: a
                // ray 0.55 ft above the ground gets no shadow, one that just grazes it gets half,
                // and one 0.55 ft below gets all of it. The darkest step counts.
                float soft = 0.3f + 0.04f * (float)n * step;
                float d = over / soft + 0.5f;
                if (d > dark)
                    dark = d;
                if (dark >= 1)
                    break;
            }
            if (dark > 1)
                dark = 1;
            shadow[(size_t)j * S + i] = (uint8_t)(dark * 200.0f);
        }
}

// Top-down RGBA map: the ground's colours under its light, the course opaque,
// the field around it see-through. Row 0 is z = 0.
int map_write(const Generator &g, const Terrain *terrain, const std::string &path, int size, int channels)
{
    std::vector<uint8_t> pixels((size_t)size * size * channels);
    int T = g.tiles_per_side;
    int S = terrain->samples;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int tx = x * T / size, tz = y * T / size;
            int type = g.tiles[(size_t)tz * T + tx];
            uint8_t colour[3];
            int look = type < TILE_TRANSITIONS ? type : TILE_GRASS;
            // A transition tile is part course and part field, so the sample nearest the pixel
            // decides between dirt and grass.
            if (type >= TILE_TRANSITIONS) {
                int i = (x * (S - 1) + size / 2) / size, j = (y * (S - 1) + size / 2) / size;
                look = sample_on_course(g, i, j) ? TILE_DIRT : TILE_GRASS;
            }
            art_tile_colour(look, colour);
            // Stretches the picture over all samples: for 256 pixels and 257 samples, pixel 255
            // takes sample 256. A size of 1 would divide by zero.
            int i = x * (S - 1) / (size - 1), j = y * (S - 1) / (size - 1);
            const uint8_t *light = &terrain->shading[((size_t)j * S + i) * 3];
            uint8_t *px = &pixels[((size_t)y * size + x) * channels];
            for (int c = 0; c < 3; c++) {
                // Light 110 leaves the colour as it is. Brighter light can go past a byte, so 200
                // under 165 comes to 300 and is held at 255.
                int v = colour[c] * light[c] / 110;
                px[c] = (uint8_t)(v > 255 ? 255 : v);
            }
            if (channels == 4)
                px[3] = look == TILE_GRASS ? 150 : 255;
        }
    return image_write_png(path.c_str(), pixels.data(), size, size, channels, nullptr);
}

// The header with bounds on a 1/64 ft grid: "%f" prints them exactly, so the
// game reads back the very heights the shading was computed from.
void heights_quantise(Generator *g, Terrain *terrain)
{
    int S = terrain->samples;
    size_t count = (size_t)S * S;
    float lo = terrain->heights[0], hi = lo;
    for (size_t k = 0; k < count; k++) {
        lo = fminf(lo, terrain->heights[k]);
        hi = fmaxf(hi, terrain->heights[k]);
    }
    // Rounded outward so that every height stays inside the bounds: -3.01 becomes -3.015625 and
    // 9.99 becomes 10.
    g->min_height = floorf(lo * 64.0f) / 64.0f;
    g->max_height = ceilf(hi * 64.0f) / 64.0f;
    // Flat ground would give a range of zero and a division by it below.
    if (g->max_height <= g->min_height)
        g->max_height = g->min_height + 1;
    float inverse = 1.0f / (g->max_height - g->min_height);
    float scale = (g->max_height - g->min_height) * (1.0f / 65535.0f);
    g->quantised.resize(count);
    for (size_t k = 0; k < count; k++) {
        // Rounds to the nearest of 65536 levels. The clamps catch float error at the two ends
        // before the cast, which is undefined for values outside 16 bits.
        float v = floorf((terrain->heights[k] - g->min_height) * inverse * 65535.0f + 0.5f);
        if (v < 0)
            v = 0;
        if (v > 65535)
            v = 65535;
        g->quantised[k] = (uint16_t)v;
        // Puts the decoded value back in place of the original, so what is shaded from here on is
        // what the stored samples say.
        terrain->heights[k] = g->min_height + (float)g->quantised[k] * scale;
    }
    terrain->min_height = g->min_height;
    terrain->max_height = g->max_height;
}

// Needs heights_quantise to have run, for the bounds and the samples.
int heights_write(const Generator &g, const Terrain *terrain)
{
    std::string header = fmt("%d %f %f %f\n", terrain->log2_tiles, terrain->spacing, g.min_height, g.max_height);
    std::string png = g.folder + "/terrain.png";
    if (g.spec->inline_heights) {
        header += ":";
        for (uint16_t v : g.quantised) {
            // Low byte first on any machine: 0x1234 is stored as 0x34 0x12. These bytes may be
            // zero, which text_write allows for.
            header += (char)(v & 255);
            header += (char)(v >> 8);
        }
        // A terrain.png from an earlier run without inline heights would otherwise stay beside
        // them.
        remove(png.c_str());
        return text_write(g, "terrain.hf", header);
    }
    return text_write(g, "terrain.hf", header) &&
           image_write_png_gray16(png.c_str(), g.quantised.data(), terrain->samples, terrain->samples);
}

} // namespace kvtrack
