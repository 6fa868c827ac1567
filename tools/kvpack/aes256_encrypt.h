// AES-256 block encryption for the data tools (the game only decrypts).
#pragma once

#include <cstdint>

struct Aes256EncryptContext {
    uint8_t round_keys[15][16];
};

void aes256_encrypt_setup(Aes256EncryptContext *context, const uint8_t key[32]);
void aes256_encrypt_block(const Aes256EncryptContext *context, uint8_t block[16]);
