// Seeded randomness and smooth noise for the track generator: our own, so the
// same seed gives the same track on every machine and library.
#pragma once

#include <cmath>
#include <cstdint>

struct NoiseRandom {
    uint64_t state;
};

inline uint64_t random_next(NoiseRandom *r)
{
    uint64_t z = (r->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// In [0, 1).
inline float random_unit(NoiseRandom *r) { return (float)(random_next(r) >> 40) * (1.0f / 16777216.0f); }

inline float smooth01(float t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return t * t * (3 - 2 * t);
}

inline float smoothstep(float a, float b, float v) { return smooth01((v - a) / (b - a)); }

// v wrapped into (-length/2, length/2].
inline float wrap_distance(float v, float length)
{
    v = fmodf(v, length);
    if (v > length / 2)
        v -= length;
    if (v <= -length / 2)
        v += length;
    return v;
}

inline float lattice_value(uint64_t seed, int64_t ix, int64_t iz)
{
    NoiseRandom r = {seed ^ ((uint64_t)ix * 0x8da6b343ull) ^ ((uint64_t)iz * 0xd8163841ull * 0x10001ull)};
    random_next(&r);
    return random_unit(&r);
}

// Smooth value noise in [0, 1] with lattice cells of one unit; a period above 0
// wraps the lattice so the noise tiles.
inline float value_noise(uint64_t seed, float x, float z, int period)
{
    float fx = floorf(x), fz = floorf(z);
    int64_t ix = (int64_t)fx, iz = (int64_t)fz;
    float tx = smooth01(x - fx), tz = smooth01(z - fz);
    auto at = [&](int64_t a, int64_t b) {
        if (period > 0) {
            a = ((a % period) + period) % period;
            b = ((b % period) + period) % period;
        }
        return lattice_value(seed, a, b);
    };
    float v00 = at(ix, iz), v10 = at(ix + 1, iz), v01 = at(ix, iz + 1), v11 = at(ix + 1, iz + 1);
    float a = v00 + (v10 - v00) * tx, b = v01 + (v11 - v01) * tx;
    return a + (b - a) * tz;
}

// A few octaves, each half the size and strength of the last; about [0, 1].
inline float fractal_noise(uint64_t seed, float x, float z, int octaves, int period)
{
    float sum = 0, weight = 0, strength = 1;
    for (int o = 0; o < octaves; o++) {
        sum += strength * value_noise(seed + (uint64_t)o * 7919u, x, z, period);
        weight += strength;
        strength *= 0.5f;
        x *= 2;
        z *= 2;
        if (period > 0)
            period *= 2;
    }
    return sum / weight;
}
