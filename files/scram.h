// Scrambled files (".scram", ".gz.scram"): a 64-byte header that yields the
// block key and the plaintext length, then the body in AES-256 blocks.
//
// This scrambling is obfuscation, not protection: the program holds everything
// needed to read the data, and anyone with the program can. It only keeps data
// files from being read or edited casually.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "files/aes256.h"

#define SCRAM_HEADER_BYTES 64
#define SCRAM_MARKER "KVSCRM"
#define SCRAM_MARKER_OFFSET 40
#define SCRAM_LENGTH_OFFSET 32
#define SCRAM_PUBLIC_EXPONENT 65537u

struct ScramStream {
    FILE *file; // belongs to the stream above, which closes it
    Aes256Context cipher;
    uint8_t block[16]; // the last block decrypted by the byte-wise path
    uint32_t position; // plaintext bytes delivered so far
    uint32_t length;   // plaintext length from the header
};

// The header transform's public modulus (512 bits, little-endian) and the
// constant the block key is XORed with before the cipher is set up.
extern const uint8_t SCRAM_MODULUS[64];
extern const uint8_t SCRAM_KEY_MASK[32];

// Reads the header at the file's position; null on a short header, a header
// not below the modulus, a wrong marker or a refused length.
ScramStream *scram_open(FILE *file);
// Plaintext bytes delivered; fewer than n only at the end of the plaintext or file.
size_t scram_read(ScramStream *state, void *buffer, size_t n);
// Clears the cipher and frees the state; the file stays open.
void scram_free(ScramStream *state);

// out = base^exponent mod modulus, all 64-byte little-endian numbers, worked in
// 132-byte numbers. 0 (out untouched) when base is not below the modulus or the
// modulus is 0.
int scram_modexp(const uint8_t base[64], const uint8_t *exponent, size_t exponent_bytes,
                 const uint8_t modulus[64], uint8_t out[64]);
// Decodes a header with the public exponent: 1 and the 64 decoded bytes, or 0.
int scram_header_decode(const uint8_t header[64], uint8_t decoded[64]);
