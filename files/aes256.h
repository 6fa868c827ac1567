// AES-256 block decryption (FIPS-197). The round keys are regenerated
// backwards from the last two while a block is decrypted, so a context is only
// three 32-byte keys.
#pragma once

#include <cstdint>

struct Aes256Context {
    uint8_t working[32]; // the two round keys in use while a block is processed
    uint8_t key[32];     // the cipher key
    uint8_t decrypt_start[32]; // the schedule advanced to its last two round keys
};

void aes256_key_setup(Aes256Context *context, const uint8_t key[32]);
// Decrypts one 16-byte block in place.
void aes256_decrypt_block(Aes256Context *context, uint8_t block[16]);
void aes256_clear(Aes256Context *context);

// The forward S-box, shared with the data tools' encryption.
extern const uint8_t AES_SBOX[256];
// Moves a window of eight words of the AES-256 key schedule, w[first ..
// first + 7], eight words on (forward) or back (backward).
void aes256_schedule_forward(uint8_t words[32], int first);
void aes256_schedule_backward(uint8_t words[32], int first);
