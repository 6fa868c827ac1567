/*
 * Computes RIPEMD-160 digests and converts them to and from hex text. Callers run init, then any
 * number of updates, then final, which leaves the result in the context's digest. Update gathers
 * bytes into 64-byte blocks and compresses each full one into the five state words; final pads the
 * rest and appends the length. A context needs a new init before it can hash another message.
 */
#include "files/ripemd160.h"

#include <cstring>

// n must be 1 to 31, as a shift by 32 is undefined; the callers here use 5 to 15.
static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The five round functions; each group of 16 steps uses one, so the choice is
// made once per group instead of once per step.
template <int ROUND>
static inline uint32_t rmd_f(uint32_t x, uint32_t y, uint32_t z)
{
    switch (ROUND) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

static const uint32_t RMD_K_LEFT[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
static const uint32_t RMD_K_RIGHT[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// For each of the 80 steps, the R tables name the message word to add and the S tables the
// rotation. Each group of 16 in an R table uses every word once.
static const uint8_t RMD_R_LEFT[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static const uint8_t RMD_R_RIGHT[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
static const uint8_t RMD_S_LEFT[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static const uint8_t RMD_S_RIGHT[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};

// The working words of the two parallel lanes, left (l) and right (r), which do not mix until the
// end of a block.
struct RmdLanes {
    uint32_t al, bl, cl, dl, el;
    uint32_t ar, br, cr, dr, er;
};

template <int ROUND>
static inline void rmd_round(RmdLanes &v, const uint32_t x[16])
{
    // Unrolled, the message indices and rotation amounts become constants.
#pragma GCC unroll 16
    for (int j = 16 * ROUND; j < 16 * ROUND + 16; j++) {
        uint32_t t = rol(v.al + rmd_f<ROUND>(v.bl, v.cl, v.dl) + x[RMD_R_LEFT[j]] + RMD_K_LEFT[ROUND], RMD_S_LEFT[j]) +
                     v.el;
        // The words move along one place, with the old c rotated by 10 on its way to d. The new
        // value waits in t because b is still needed for c.
        v.al = v.el;
        v.el = v.dl;
        v.dl = rol(v.cl, 10);
        v.cl = v.bl;
        v.bl = t;
        // The right lane takes the round functions in reverse order: in round 0 the left uses
        // function 0 and the right function 4.
        t = rol(v.ar + rmd_f<4 - ROUND>(v.br, v.cr, v.dr) + x[RMD_R_RIGHT[j]] + RMD_K_RIGHT[ROUND], RMD_S_RIGHT[j]) +
            v.er;
        v.ar = v.er;
        v.er = v.dr;
        v.dr = rol(v.cr, 10);
        v.cr = v.br;
        v.br = t;
    }
}

void ripemd160_compress(Ripemd160Context *c, const uint32_t x[16])
{
    // Both lanes start from the same state and differ only through their tables, constants and
    // function order.
    RmdLanes v;
    v.al = v.ar = c->state[0];
    v.bl = v.br = c->state[1];
    v.cl = v.cr = c->state[2];
    v.dl = v.dr = c->state[3];
    v.el = v.er = c->state[4];
    rmd_round<0>(v, x);
    rmd_round<1>(v, x);
    rmd_round<2>(v, x);
    rmd_round<3>(v, x);
    rmd_round<4>(v, x);
    const uint32_t al = v.al, bl = v.bl, cl = v.cl, dl = v.dl, el = v.el;
    const uint32_t ar = v.ar, br = v.br, cr = v.cr, dr = v.dr, er = v.er;
    // The new word 0 is held in t because the old state[0] is still needed for state[4]. Each
    // other word is overwritten only after its old value has been used.
    uint32_t t = c->state[1] + cl + dr;
    c->state[1] = c->state[2] + dl + er;
    c->state[2] = c->state[3] + el + ar;
    c->state[3] = c->state[4] + al + br;
    c->state[4] = c->state[0] + bl + cr;
    c->state[0] = t;
}

static void ripemd160_compress_block(Ripemd160Context *c, const uint8_t *block)
{
    uint32_t x[16];
    // Words are assembled low byte first whatever the machine's byte order: bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);
    ripemd160_compress(c, x);
}

void ripemd160_init(Ripemd160Context *c)
{
    c->state[0] = 0x67452301u;
    c->state[1] = 0xEFCDAB89u;
    c->state[2] = 0x98BADCFEu;
    c->state[3] = 0x10325476u;
    c->state[4] = 0xC3D2E1F0u;
    c->count[0] = c->count[1] = 0;
    c->fill = 0;
    memset(c->digest, 0, sizeof c->digest);
    memset(c->block, 0, sizeof c->block);
}

void ripemd160_update(Ripemd160Context *c, const void *bytes, size_t n)
{
    const uint8_t *p = (const uint8_t *)bytes;
    // Added in 64 bits so that a carry out of the low word reaches the high one.
    uint64_t total = ((uint64_t)c->count[1] << 32 | c->count[0]) + (uint64_t)n;
    c->count[0] = (uint32_t)total;
    c->count[1] = (uint32_t)(total >> 32);
    while (n > 0) {
        // With 60 bytes waiting and 10 new ones, the first pass takes 4 and compresses the block,
        // the second stores the other 6.
        size_t take = 64 - c->fill;
        if (take > n)
            take = n;
        memcpy(c->block + c->fill, p, take);
        c->fill += (uint32_t)take;
        p += take;
        n -= take;
        // Emptying a full block at once keeps fill below 64 between calls, so final has room for
        // its 0x80 byte.
        if (c->fill == 64) {
            ripemd160_compress_block(c, c->block);
            c->fill = 0;
        }
    }
}

void ripemd160_final(Ripemd160Context *c)
{
    // The length in bits of the message alone; the padding below is never counted.
    uint64_t bits = ((uint64_t)c->count[1] << 32 | c->count[0]) * 8;
    c->block[c->fill++] = 0x80;
    // The last 8 bytes of the block are for the length. With 55 bytes waiting, fill is now 56 and
    // the length just fits; with 56 it is 57, so this block is zero-filled and compressed and the
    // length goes into another.
    if (c->fill > 56) {
        memset(c->block + c->fill, 0, 64 - c->fill);
        ripemd160_compress_block(c, c->block);
        c->fill = 0;
    }
    memset(c->block + c->fill, 0, 56 - c->fill);
    // The length, like the digest words below, is stored low byte first.
    for (int i = 0; i < 8; i++)
        c->block[56 + i] = (uint8_t)(bits >> (8 * i));
    ripemd160_compress_block(c, c->block);
    c->fill = 0;
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            c->digest[4 * i + k] = (uint8_t)(c->state[i] >> (8 * k));
}

static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Compares byte by byte and stops at the first difference. Text after the 40th digit is not looked
// at.
int digest_matches_hex(const char *text, const uint8_t digest[20])
{
    if (!text || !digest)
        return 0;
    for (int i = 0; i < 20; i++) {
        // A short text ends at its NUL, which is not a hex digit: never read past it.
        int hi = hex_value(text[2 * i]);
        if (hi < 0)
            return 0;
        int lo = hex_value(text[2 * i + 1]);
        if (lo < 0 || ((hi << 4) | lo) != digest[i])
            return 0;
    }
    return 1;
}

void digest_to_hex(const uint8_t digest[20], char text[41])
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        // The high half comes first, so 0xAF is written as "af", the order digest_matches_hex
        // reads.
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    text[40] = 0;
}
