// A track's sky: one colour for every direction (a horizon-to-zenith gradient,
// a glow round the sun, clouds from noise in three dimensions taken on the unit
// sphere), painted onto the sky box faces through the world renderer's own face
// mapping. Being one function of the direction, neighbouring faces agree along
// their shared edges, and the texels just past the drawn range continue the sky
// so that filtering at the edges blends sky with sky.
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_gen_parts.h"
#include "tools/kvtrack/track_noise.h"

#include "game/view/sky_box.h"

#include <cmath>

static float lattice3(uint64_t seed, int64_t x, int64_t y, int64_t z)
{
    NoiseRandom r = {seed ^ ((uint64_t)x * 0x8da6b343ull) ^ ((uint64_t)y * 0xd8163841ull) ^
                     ((uint64_t)z * 0xcb1ab31full * 0x10001ull)};
    random_next(&r);
    return random_unit(&r);
}

// Smooth value noise in [0, 1] on a unit lattice in space.
static float value_noise3(uint64_t seed, float x, float y, float z)
{
    float fx = floorf(x), fy = floorf(y), fz = floorf(z);
    int64_t ix = (int64_t)fx, iy = (int64_t)fy, iz = (int64_t)fz;
    float tx = smooth01(x - fx), ty = smooth01(y - fy), tz = smooth01(z - fz);
    float plane[2];
    for (int k = 0; k < 2; k++) {
        float v00 = lattice3(seed, ix, iy, iz + k), v10 = lattice3(seed, ix + 1, iy, iz + k);
        float v01 = lattice3(seed, ix, iy + 1, iz + k), v11 = lattice3(seed, ix + 1, iy + 1, iz + k);
        float a = v00 + (v10 - v00) * tx, b = v01 + (v11 - v01) * tx;
        plane[k] = a + (b - a) * ty;
    }
    return plane[0] + (plane[1] - plane[0]) * tz;
}

static float fractal_noise3(uint64_t seed, float x, float y, float z, int octaves)
{
    float sum = 0, weight = 0, strength = 1;
    for (int o = 0; o < octaves; o++) {
        sum += strength * value_noise3(seed + (uint64_t)o * 7919u, x, y, z);
        weight += strength;
        strength *= 0.5f;
        // Each octave also shifts, so lattice points of the octaves do not line up.
        x = x * 2 + 17.3f;
        y = y * 2 + 5.9f;
        z = z * 2 + 11.1f;
    }
    return sum / weight;
}

static float mix(float a, float b, float t) { return a + (b - a) * t; }

void sky_colour(uint64_t seed, const float direction[3], float rgb[3])
{
    float length = sqrtf(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    float x = direction[0] / length, y = direction[1] / length, z = direction[2] / length;
    // Gradient: pale haze at the horizon to deep blue overhead; below the
    // horizon a dusty haze that darkens toward the ground.
    const float HORIZON[3] = {206, 218, 230}, ZENITH[3] = {62, 112, 198}, GROUND[3] = {150, 152, 140};
    float up = powf(fmaxf(y, 0), 0.6f);
    for (int c = 0; c < 3; c++)
        rgb[c] = y >= 0 ? mix(HORIZON[c], ZENITH[c], up) : mix(HORIZON[c], GROUND[c], smooth01(-y * 3));
    // The sun, where the lighting (and so the lens flare) puts it.
    const float *SUN = kvtrack::SUN;
    float sun_length = sqrtf(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    float sun = fmaxf(0, (x * SUN[0] + y * SUN[1] + z * SUN[2]) / sun_length);
    float glow = fminf(1, powf(sun, 10) * 0.45f + powf(sun, 300) * 1.2f);
    for (int c = 0; c < 3; c++)
        rgb[c] = mix(rgb[c], c == 2 ? 228 : 255, glow);
    // Clouds: noise in space read on the sphere, squashed vertically so they lie
    // flat and thin out into the haze near the horizon.
    const float SCALE = 2.6f;
    float d = fractal_noise3(seed, x * SCALE, y * SCALE * 2.2f, z * SCALE, 6);
    float cover = smoothstep(0.5f, 0.7f, d) * smoothstep(-0.02f, 0.2f, y);
    if (cover > 0) {
        float thick = smoothstep(0.56f, 0.82f, d);
        float shade = fractal_noise3(seed + 555, x * SCALE * 3, y * SCALE * 6, z * SCALE * 3, 3);
        float grey = mix(250, 178, thick * (0.5f + 0.5f * shade));
        float lit = powf(sun, 6) * 0.35f;
        float cloud[3] = {mix(grey, 255, lit), mix(grey + 2, 250, lit), mix(grey + 8, 236, lit)};
        for (int c = 0; c < 3; c++)
            rgb[c] = mix(rgb[c], cloud[c], cover);
    }
}

static uint8_t byte_of(float v)
{
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return (uint8_t)(v + 0.5f);
}

static Picture picture_rgb(int side)
{
    Picture p;
    p.width = p.height = side;
    p.channels = 3;
    p.pixels.assign((size_t)side * side * 3, 0);
    return p;
}

Picture art_sky(int side, uint64_t seed)
{
    const float PI = 3.14159265358979f;
    if (side < 5) {
        const int S = SKY_FACE_SIZE;
        Picture p = picture_rgb(S);
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++) {
                float d[3], rgb[3];
                // Texel centres, rows top first, as the texture is uploaded.
                sky_face_direction(side, (x + 0.5f) / S, (y + 0.5f) / S, d);
                sky_colour(seed, d, rgb);
                for (int c = 0; c < 3; c++)
                    p.pixels[((size_t)y * S + x) * 3 + c] = byte_of(rgb[c]);
            }
        return p;
    }
    // The environment map of reflections: straight up at the centre of a disc,
    // straight down at its rim.
    const int E = 128;
    Picture p = picture_rgb(E);
    for (int y = 0; y < E; y++)
        for (int x = 0; x < E; x++) {
            float du = (x + 0.5f) / E - 0.5f, dv = (y + 0.5f) / E - 0.5f;
            float r = sqrtf(du * du + dv * dv);
            float theta = fminf(r, 0.5f) * 2 * PI;
            float s = r > 0 ? sinf(theta) / r : 0;
            float d[3] = {du * s, cosf(theta), dv * s}, rgb[3];
            sky_colour(seed, d, rgb);
            for (int c = 0; c < 3; c++)
                p.pixels[((size_t)y * E + x) * 3 + c] = byte_of(rgb[c]);
        }
    return p;
}
