/*
 * Turns a scrambled file into a forward-running stream of plaintext bytes. scram_open raises the
 * 64-byte header to the public exponent with the big-number helpers, checks the marker in the
 * result, and takes from it the length and the masked key that sets up the cipher. scram_read then
 * decrypts the body 16 bytes at a time in file order. ScramStream's position links the calls: it
 * tells where in the held block to go on, when a new block is due and which offset unmasks it, so
 * nothing else may move the file between reads.
 */
#include "files/scram.h"

#include <cstdlib>
#include <cstring>

// Obfuscation, not protection (see scram.h): the modulus below is public and the
// matching private exponent lives only in a key file handed to the data tool.
const uint8_t SCRAM_MODULUS[64] = {
    0x95, 0x45, 0xc5, 0x7b, 0xbc, 0xf1, 0xf9, 0x60, 0x26, 0x07, 0x30, 0x9f, 0x5a, 0x75, 0x7e, 0xf9,
    0x22, 0xcf, 0xf7, 0x14, 0x87, 0x2f, 0x95, 0xc5, 0x00, 0xdf, 0xb8, 0x96, 0x9d, 0xab, 0x86, 0xcc,
    0xc8, 0xbd, 0xcf, 0x20, 0xb4, 0x2a, 0x41, 0xb3, 0x5c, 0xe7, 0xc8, 0xe5, 0x26, 0xb3, 0xca, 0xa3,
    0x7f, 0x20, 0x09, 0xf3, 0x97, 0xf4, 0x2e, 0x38, 0xeb, 0xe8, 0x77, 0xa5, 0xa1, 0xa1, 0x5f, 0xd1,
};

const uint8_t SCRAM_KEY_MASK[32] = {
    0xd0, 0x9d, 0xe8, 0x93, 0x51, 0x41, 0x00, 0x24, 0x9f, 0xe5, 0x02, 0xb1, 0x0d, 0x7b, 0xc5, 0x9e,
    0xe3, 0x4c, 0xad, 0x91, 0x16, 0x15, 0x14, 0xc6, 0x70, 0x6d, 0x0e, 0xbd, 0xe5, 0x34, 0xa6, 0xd3,
};

// Numbers of 33 little-endian 32-bit words (132 bytes): room for the product of
// two 512-bit numbers and for the remainder doubled during reduction.
#define BIG_WORDS 33

struct Big {
    uint32_t w[BIG_WORDS];
};

static void big_from_bytes(Big *a, const uint8_t *bytes, size_t n)
{
    memset(a, 0, sizeof *a);
    for (size_t i = 0; i < n && i < 4 * BIG_WORDS; i++)
        a->w[i / 4] |= (uint32_t)bytes[i] << (8 * (i % 4));
}

static void big_to_bytes(const Big *a, uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        bytes[i] = (uint8_t)(a->w[i / 4] >> (8 * (i % 4)));
}

static int big_compare(const Big *a, const Big *b)
{
    for (int i = BIG_WORDS - 1; i >= 0; i--)
        if (a->w[i] != b->w[i])
            return a->w[i] < b->w[i] ? -1 : 1;
    return 0;
}

static void big_subtract(Big *a, const Big *b)
{
    uint64_t borrow = 0;
    for (int i = 0; i < BIG_WORDS; i++) {
        // When a's word is too small the 64-bit difference wraps and bit 32 comes out set: 0 - 1
        // leaves 0xffffffff in the word and a borrow of 1. The last borrow is dropped, so a must
        // not be below b; the callers compare first.
        uint64_t d = (uint64_t)a->w[i] - b->w[i] - borrow;
        a->w[i] = (uint32_t)d;
        borrow = (d >> 32) & 1;
    }
}

static int big_is_zero(const Big *a)
{
    for (int i = 0; i < BIG_WORDS; i++)
        if (a->w[i])
            return 0;
    return 1;
}

// r = a * b mod m, for a, b < m < 2^512.
static void big_multiply_mod(const Big *a, const Big *b, const Big *m, Big *r)
{
    Big product;
    memset(&product, 0, sizeof product);
    for (int i = 0; i < 16; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 16; j++) {
            // Even the largest values fit: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            uint64_t t = (uint64_t)a->w[i] * b->w[j] + product.w[i + j] + carry;
            product.w[i + j] = (uint32_t)t;
            carry = t >> 32;
        }
        product.w[i + 16] = (uint32_t)carry;
    }
    // Shift the product into the remainder bit by bit, top first, keeping it below m.
    Big rest;
    memset(&rest, 0, sizeof rest);
    for (int bit = 32 * 32 - 1; bit >= 0; bit--) {
        uint32_t carry = (product.w[bit / 32] >> (bit % 32)) & 1;
        for (int i = 0; i < BIG_WORDS; i++) {
            uint32_t next = rest.w[i] >> 31;
            rest.w[i] = (rest.w[i] << 1) | carry;
            carry = next;
        }
        // rest was below m, so doubled with a bit added it is below 2m and one subtraction is
        // enough: with m = 7, rest 6 and bit 1 give 13, then 6.
        if (big_compare(&rest, m) >= 0)
            big_subtract(&rest, m);
    }
    *r = rest;
}

int scram_modexp(const uint8_t base[64], const uint8_t *exponent, size_t exponent_bytes,
                 const uint8_t modulus[64], uint8_t out[64])
{
    Big b, m, result;
    big_from_bytes(&b, base, 64);
    big_from_bytes(&m, modulus, 64);
    if (big_is_zero(&m) || big_compare(&b, &m) >= 0)
        return 0;
    memset(&result, 0, sizeof result);
    result.w[0] = 1;
    if (big_compare(&result, &m) >= 0)
        big_subtract(&result, &m); // a modulus of 1
    // Square and multiply from the exponent's top bit down; its bytes are little-endian, so the
    // last one comes first. For 5 (binary 101) the result runs 1, b, b^2, then b^4 * b. Leading
    // zero bits just square 1.
    for (size_t i = exponent_bytes; i-- > 0;) {
        for (int bit = 7; bit >= 0; bit--) {
            // result may be input and output at once, because big_multiply_mod works in locals and
            // writes r last.
            big_multiply_mod(&result, &result, &m, &result);
            if ((exponent[i] >> bit) & 1)
                big_multiply_mod(&result, &b, &m, &result);
        }
    }
    big_to_bytes(&result, out, 64);
    memset(&b, 0, sizeof b);
    memset(&result, 0, sizeof result);
    return 1;
}

int scram_header_decode(const uint8_t header[64], uint8_t decoded[64])
{
    const uint8_t exponent[3] = {(uint8_t)SCRAM_PUBLIC_EXPONENT, (uint8_t)(SCRAM_PUBLIC_EXPONENT >> 8),
                                 (uint8_t)(SCRAM_PUBLIC_EXPONENT >> 16)};
    return scram_modexp(header, exponent, sizeof exponent, SCRAM_MODULUS, decoded);
}

ScramStream *scram_open(FILE *file)
{
    ScramStream *state = (ScramStream *)malloc(sizeof *state);
    if (!state)
        return nullptr;
    memset(state, 0, sizeof *state);
    uint8_t header[SCRAM_HEADER_BYTES];
    // The file must already stand at the header. It is left open on failure, so closing it stays
    // with the caller.
    if (fread(header, 1, sizeof header, file) != sizeof header) {
        perror("fread error");
        free(state);
        return nullptr;
    }
    uint8_t decoded[64];
    if (!scram_header_decode(header, decoded) ||
        memcmp(decoded + SCRAM_MARKER_OFFSET, SCRAM_MARKER, 6) != 0) {
        free(state);
        return nullptr;
    }
    // Little-endian: the hex bytes 10 27 00 00 give 10000.
    uint32_t length = (uint32_t)decoded[SCRAM_LENGTH_OFFSET] | (uint32_t)decoded[SCRAM_LENGTH_OFFSET + 1] << 8 |
                      (uint32_t)decoded[SCRAM_LENGTH_OFFSET + 2] << 16 |
                      (uint32_t)decoded[SCRAM_LENGTH_OFFSET + 3] << 24;
    if (length == 0xffffffffu) {
        memset(decoded, 0, sizeof decoded);
        free(state);
        return nullptr;
    }
    uint8_t key[32];
    for (int i = 0; i < 32; i++)
        key[i] = decoded[i] ^ SCRAM_KEY_MASK[i];
    aes256_key_setup(&state->cipher, key);
    memset(key, 0, sizeof key);
    memset(decoded, 0, sizeof decoded);
    state->file = file;
    state->position = 0;
    state->length = length;
    return state;
}

// Takes the block's plaintext offset back out of its first four bytes, low byte first: at offset
// 0x120 they are XORed with 20 01 00 00. The offset must be that of the block's start.
static void block_unmask(uint8_t *block, uint32_t offset)
{
    block[0] ^= (uint8_t)offset;
    block[1] ^= (uint8_t)(offset >> 8);
    block[2] ^= (uint8_t)(offset >> 16);
    block[3] ^= (uint8_t)(offset >> 24);
}

// The position after a whole block from a block boundary, never past the length
// (so it cannot wrap near 2^32).
static uint32_t position_after_block(const ScramStream *state)
{
    return state->length - state->position < 16 ? state->length : state->position + 16;
}

size_t scram_read(ScramStream *state, void *buffer, size_t n)
{
    uint8_t *out = (uint8_t *)buffer;
    size_t delivered = 0;
    // Finish the block held from an earlier call: a position inside a block means the last loop
    // below has decrypted it into state->block.
    while (delivered < n && state->position < state->length && state->position % 16 != 0) {
        out[delivered++] = state->block[state->position % 16];
        state->position++;
    }
    // Whole blocks are decrypted in place in the caller's buffer. A last partial block still
    // writes all 16 bytes: with length 20 and n 32 the return is 20, but out[20] to out[31] are
    // overwritten too.
    while (n - delivered >= 16 && state->position < state->length) {
        uint8_t *block = out + delivered;
        if (fread(block, 1, 16, state->file) != 16) {
            // A short block ends the stream for good: later calls find position at length and
            // return 0.
            state->position = state->length;
            return delivered;
        }
        aes256_decrypt_block(&state->cipher, block);
        block_unmask(block, state->position);
        uint32_t next = position_after_block(state);
        delivered += next - state->position;
        state->position = next;
    }
    while (delivered < n && state->position < state->length) {
        if (state->position % 16 == 0) {
            if (fread(state->block, 1, 16, state->file) != 16) {
                state->position = state->length;
                break;
            }
            aes256_decrypt_block(&state->cipher, state->block);
            block_unmask(state->block, state->position);
        }
        out[delivered++] = state->block[state->position % 16];
        state->position++;
    }
    return delivered;
}

void scram_free(ScramStream *state)
{
    if (!state)
        return;
    aes256_clear(&state->cipher);
    memset(state->block, 0, sizeof state->block);
    free(state);
}
