// MT19937 as published, regenerating one state word per output.
#include "files/services.h"

// Index 625 means never seeded; 624 means seeded with every word used, so the next call wraps to
// 0.
MersenneTwister g_mt = {625, {0}};

static const int MT_N = 624;
static const int MT_M = 397;
static const uint32_t MT_MATRIX_A = 0x9908b0dfu;
static const uint32_t MT_UPPER = 0x80000000u;
static const uint32_t MT_LOWER = 0x7fffffffu;

void mt_seed(uint32_t seed)
{
    g_mt.state[0] = seed;
    for (int i = 1; i < MT_N; i++)
        g_mt.state[i] = 1812433253u * (g_mt.state[i - 1] ^ (g_mt.state[i - 1] >> 30)) + (uint32_t)i;
    g_mt.index = MT_N;
}

uint32_t mt_next()
{
    if (g_mt.index > MT_N + 0) {
        // Never seeded: the published generator's default seed.
        mt_seed(5489u);
    }
    if (g_mt.index > MT_N - 1)
        g_mt.index = 0;
    // Word i is rebuilt from words i, i + 1 and i + 397, wrapping at 624: for i = 623 those are
    // 623, 0 and 396, the latter two already renewed in this pass.
    int i = g_mt.index;
    uint32_t y = (g_mt.state[i] & MT_UPPER) | (g_mt.state[(i + 1) % MT_N] & MT_LOWER);
    g_mt.state[i] = g_mt.state[(i + MT_M) % MT_N] ^ (y >> 1) ^ ((y & 1u) ? MT_MATRIX_A : 0u);
    y = g_mt.state[i];
    g_mt.index = i + 1;
    // These shifts alter only the returned value; the state keeps the word as stored above.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
