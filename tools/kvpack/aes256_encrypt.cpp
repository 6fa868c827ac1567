/*
 * Encrypts single 16-byte blocks in place with AES-256. Setup expands the 32-byte key into fifteen
 * round keys, and the block function then only reads them, so setup must run first and one context
 * can serve many blocks. Bytes are stored column by column, with row r of column c at index 4 * c
 * + r.
 */
#include "tools/kvpack/aes256_encrypt.h"
#include "files/aes256.h"

#include <cstring>

void aes256_encrypt_setup(Aes256EncryptContext *context, const uint8_t key[32])
{
    uint8_t words[32];
    memcpy(words, key, 32);
    memcpy(context->round_keys[0], words, 16);
    memcpy(context->round_keys[1], words + 16, 16);
    for (int r = 0; r < 7; r++) {
        aes256_schedule_forward(words, 8 * r);
        memcpy(context->round_keys[2 + 2 * r], words, 16);
        // The seventh pass (r = 6) fills round key 14, the last slot, so its second half is
        // dropped.
        if (3 + 2 * r < 15)
            memcpy(context->round_keys[3 + 2 * r], words + 16, 16);
    }
    memset(words, 0, sizeof words);
}

static uint8_t times2(uint8_t x)
{
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

void aes256_encrypt_block(const Aes256EncryptContext *context, uint8_t s[16])
{
    for (int i = 0; i < 16; i++)
        s[i] ^= context->round_keys[0][i];
    for (int round = 1; round <= 14; round++) {
        uint8_t t[16];
        // Sub bytes and shift rows: row r moves left by r.
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                t[4 * c + r] = AES_SBOX[s[4 * ((c + r) % 4) + r]];
        if (round < 14) {
            for (int c = 0; c < 4; c++) {
                uint8_t *col = t + 4 * c;
                uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
                // Works out to 2*a0 ^ 3*a1 ^ a2 ^ a3, the MixColumns product.
                col[0] = (uint8_t)(a0 ^ all ^ times2((uint8_t)(a0 ^ a1)));
                col[1] = (uint8_t)(a1 ^ all ^ times2((uint8_t)(a1 ^ a2)));
                col[2] = (uint8_t)(a2 ^ all ^ times2((uint8_t)(a2 ^ a3)));
                col[3] = (uint8_t)(a3 ^ all ^ times2((uint8_t)(a3 ^ a0)));
            }
        }
        for (int i = 0; i < 16; i++)
            s[i] = t[i] ^ context->round_keys[round][i];
    }
}
