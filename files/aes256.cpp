#include "files/aes256.h"

#include <cstring>

const uint8_t AES_SBOX[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

static uint8_t g_aes_inverse_sbox[256];
static int g_aes_inverse_ready;

static void aes_inverse_sbox_build()
{
    if (g_aes_inverse_ready)
        return;
    for (int i = 0; i < 256; i++)
        g_aes_inverse_sbox[AES_SBOX[i]] = (uint8_t)i;
    g_aes_inverse_ready = 1;
}

static const uint8_t AES_RCON[8] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// The value XORed into word i of the schedule, computed from word i - 1.
static void schedule_temp(const uint8_t previous[4], int i, uint8_t temp[4])
{
    if (i % 8 == 0) {
        temp[0] = (uint8_t)(AES_SBOX[previous[1]] ^ AES_RCON[i / 8]);
        temp[1] = AES_SBOX[previous[2]];
        temp[2] = AES_SBOX[previous[3]];
        temp[3] = AES_SBOX[previous[0]];
    } else if (i % 8 == 4) {
        for (int k = 0; k < 4; k++)
            temp[k] = AES_SBOX[previous[k]];
    } else {
        memcpy(temp, previous, 4);
    }
}

void aes256_schedule_forward(uint8_t words[32], int first)
{
    // Word i is word i - 8 XOR temp(word i - 1).
    for (int j = 0; j < 8; j++) {
        const uint8_t *previous = j == 0 ? words + 28 : words + 4 * (j - 1);
        uint8_t temp[4];
        schedule_temp(previous, first + 8 + j, temp);
        for (int k = 0; k < 4; k++)
            words[4 * j + k] ^= temp[k];
    }
}

void aes256_schedule_backward(uint8_t words[32], int first)
{
    // Word i - 8 is word i XOR temp(word i - 1), so the words are recovered from
    // the last down; for j = 0, word i - 1 is the new window's word 7, recovered
    // first. Words before w[0] come out as harmless filler.
    for (int j = 7; j >= 0; j--) {
        const uint8_t *previous = j == 0 ? words + 28 : words + 4 * (j - 1);
        uint8_t temp[4];
        schedule_temp(previous, first + j, temp);
        for (int k = 0; k < 4; k++)
            words[4 * j + k] ^= temp[k];
    }
}

void aes256_key_setup(Aes256Context *context, const uint8_t key[32])
{
    aes_inverse_sbox_build();
    memcpy(context->key, key, 32);
    memcpy(context->decrypt_start, key, 32);
    // Seven steps of eight words take w[0..7] to w[56..63]; the last two round
    // keys (13 and 14) are w[52..59], so the window is then moved back half a step.
    uint8_t schedule[64];
    memcpy(schedule, key, 32);
    for (int r = 0; r < 7; r++) {
        memcpy(schedule + 32, schedule, 32);
        aes256_schedule_forward(schedule + 32, 8 * r);
        if (r < 6)
            memcpy(schedule, schedule + 32, 32);
    }
    // schedule holds w[48..55] then w[56..63]: round keys 13 and 14 are w[52..59].
    memcpy(context->decrypt_start, schedule + 16, 32);
    memset(context->working, 0, 32);
    memset(schedule, 0, sizeof schedule);
}

static uint8_t gf_times2(uint8_t x)
{
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

static uint8_t gf_multiply(uint8_t x, uint8_t y)
{
    uint8_t result = 0;
    while (y) {
        if (y & 1)
            result ^= x;
        x = gf_times2(x);
        y >>= 1;
    }
    return result;
}

static void add_round_key(uint8_t block[16], const uint8_t key[16])
{
    for (int i = 0; i < 16; i++)
        block[i] ^= key[i];
}

static void inverse_shift_rows_sub_bytes(uint8_t s[16])
{
    uint8_t t[16];
    // Byte (row r, column c) sits at 4c + r; the inverse shift moves row r right by r.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            t[4 * ((c + r) % 4) + r] = g_aes_inverse_sbox[s[4 * c + r]];
    memcpy(s, t, 16);
}

static void inverse_mix_columns(uint8_t s[16])
{
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = (uint8_t)(gf_multiply(a0, 14) ^ gf_multiply(a1, 11) ^ gf_multiply(a2, 13) ^ gf_multiply(a3, 9));
        col[1] = (uint8_t)(gf_multiply(a0, 9) ^ gf_multiply(a1, 14) ^ gf_multiply(a2, 11) ^ gf_multiply(a3, 13));
        col[2] = (uint8_t)(gf_multiply(a0, 13) ^ gf_multiply(a1, 9) ^ gf_multiply(a2, 14) ^ gf_multiply(a3, 11));
        col[3] = (uint8_t)(gf_multiply(a0, 11) ^ gf_multiply(a1, 13) ^ gf_multiply(a2, 9) ^ gf_multiply(a3, 14));
    }
}

void aes256_decrypt_block(Aes256Context *context, uint8_t block[16])
{
    aes_inverse_sbox_build();
    // The working window holds eight schedule words from window_first_word on.
    memcpy(context->working, context->decrypt_start, 32); // rounds 13 and 14
    int window_first_word = 52;
    add_round_key(block, context->working + 16);
    for (int round = 13; round >= 0; round--) {
        inverse_shift_rows_sub_bytes(block);
        int word = 4 * round;
        if (word < window_first_word) {
            aes256_schedule_backward(context->working, window_first_word);
            window_first_word -= 8;
        }
        add_round_key(block, context->working + 4 * (word - window_first_word));
        if (round > 0)
            inverse_mix_columns(block);
    }
}

void aes256_clear(Aes256Context *context)
{
    volatile uint8_t *bytes = (volatile uint8_t *)context;
    for (size_t i = 0; i < sizeof *context; i++)
        bytes[i] = 0;
}
