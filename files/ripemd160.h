// RIPEMD-160, computed over any number of pieces.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ripemd160Context {
    uint32_t state[5];
    uint8_t digest[20];
    uint32_t count[2]; // bytes fed so far: low word, high word
    uint8_t block[64];
    uint32_t fill;
};

void ripemd160_init(Ripemd160Context *context);
void ripemd160_update(Ripemd160Context *context, const void *bytes, size_t n);
void ripemd160_final(Ripemd160Context *context);
void ripemd160_compress(Ripemd160Context *context, const uint32_t words[16]);

// 1 when text holds the 40 hex digits of digest (either case), else 0.
int digest_matches_hex(const char *text, const uint8_t digest[20]);
// Writes 40 lower-case hex digits and a NUL into text.
void digest_to_hex(const uint8_t digest[20], char text[41]);
