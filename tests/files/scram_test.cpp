/*
 * Checks the AES-256 decryption, the reader of scrambled files and the arithmetic behind their
 * 64-byte header. The test files are built the opposite way round: the plain text is padded and
 * masked, encrypted by the openssl tool, and put behind a header that carries the same key and a
 * length. scram_open then takes the header apart and scram_read returns the plain text. The header
 * arithmetic is also checked by a round trip with the test's private exponent and against python's
 * integers.
 */
#include "files/aes256.h"
#include "files/scram.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

// Expects an even number of digits and writes half as many bytes to out, which must have room for
// them.
static void hex_bytes(const char *hex, uint8_t *out)
{
    for (size_t i = 0; hex[2 * i]; i++) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        out[i] = (uint8_t)strtoul(pair, nullptr, 16);
    }
}

TEST(Aes256, Fips197ExampleDecrypts)
{
    uint8_t key[32], block[16];
    hex_bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", key);
    hex_bytes("8ea2b7ca516745bfeafc49904b496089", block);
    Aes256Context context;
    aes256_key_setup(&context, key);
    // Decrypts in place, so the block has to be filled again before the second pass.
    aes256_decrypt_block(&context, block);
    EXPECT_EQ("00112233445566778899aabbccddeeff", hex_of(block, 16));
    // The context is reusable block after block.
    hex_bytes("8ea2b7ca516745bfeafc49904b496089", block);
    aes256_decrypt_block(&context, block);
    EXPECT_EQ("00112233445566778899aabbccddeeff", hex_of(block, 16));
    aes256_clear(&context);
    // Looks at the raw bytes of the whole context, so that no part of the key schedule may survive
    // the clear.
    const uint8_t *bytes = (const uint8_t *)&context;
    for (size_t i = 0; i < sizeof context; i++)
        ASSERT_EQ(0, bytes[i]);
}

// A scrambled file made with openssl's AES-256 (so our decryption is checked
// against an independent encryption) and a header made with the test key.
static std::string scrambled_by_openssl(const std::string &plain, const std::string &dir, uint32_t length)
{
    uint8_t key[32];
    // The same key goes to openssl and into the header; the two must agree or the body decrypts to
    // noise.
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)(i * 37 + 11);
    std::string masked = plain;
    // Zero bytes fill the last block: 20 bytes become 32.
    masked.resize((plain.size() + 15) / 16 * 16, '\0');
    // Each block has its own offset mixed into its first four bytes, lowest byte first. At offset
    // 16 only byte 0 changes, by 0x10. Equal plain blocks therefore do not encrypt to equal ones.
    for (size_t offset = 0; offset < masked.size(); offset += 16)
        for (int i = 0; i < 4; i++)
            masked[offset + i] = (char)(masked[offset + i] ^ (uint8_t)(offset >> (8 * i)));
    file_write_all(dir + "/masked", masked);
    // The data is already whole blocks; without -nopad openssl would add another one.
    int rc = shell_run("openssl enc -aes-256-ecb -nopad -K " + hex_of(key, 32) + " -in '" + dir +
                       "/masked' -out '" + dir + "/body'");
    EXPECT_EQ(0, rc);
    // The length is passed separately from the text, so a test can claim more than the body holds.
    return scram_header(key, length) + file_read_all(dir + "/body");
}

// The state is null when scram_open refused the header; the file is open all the same.
struct ScramFile {
    FILE *file;
    ScramStream *state;
};

static ScramFile scram_file_open(const std::string &bytes)
{
    ScramFile f;
    f.file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f.file);
    // Back to the start, where scram_open expects the header.
    rewind(f.file);
    f.state = scram_open(f.file);
    return f;
}

// Frees the state before the file it reads from. It is also called after a refused open, with a
// null state.
static void scram_file_close(ScramFile *f)
{
    scram_free(f->state);
    fclose(f->file);
}

class ScramRead : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!tool_available("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        dir = temp_dir_make("scram");
    }
    void TearDown() override
    {
        // A skip in SetUp leaves dir empty, and TearDown runs even then.
        if (!dir.empty())
            temp_dir_remove(dir);
    }
    std::string dir;
};

TEST_F(ScramRead, TwentyBytesInOneReadOrByteByByte)
{
    std::string plain = "twenty bytes of text";
    ASSERT_EQ(20u, plain.size());
    std::string bytes = scrambled_by_openssl(plain, dir, 20);
    ASSERT_EQ(64u + 32u, bytes.size());

    ScramFile f = scram_file_open(bytes);
    ASSERT_NE(nullptr, f.state);
    char buffer[32];
    // 32 bytes are asked for and stored, but the length in the header cuts off the padding.
    EXPECT_EQ(20u, scram_read(f.state, buffer, 32));
    EXPECT_EQ(plain, std::string(buffer, 20));
    EXPECT_EQ(0u, scram_read(f.state, buffer, 32));
    scram_file_close(&f);

    f = scram_file_open(bytes);
    ASSERT_NE(nullptr, f.state);
    std::string bytewise;
    char c;
    while (scram_read(f.state, &c, 1) == 1)
        bytewise += c;
    EXPECT_EQ(plain, bytewise);
    scram_file_close(&f);
}

TEST_F(ScramRead, PiecesGiveTheSameBytesAsOneRead)
{
    std::string plain;
    for (int i = 0; i < 50; i++)
        plain += (char)('A' + i % 26);
    std::string bytes = scrambled_by_openssl(plain, dir, 50);
    ScramFile f = scram_file_open(bytes);
    ASSERT_NE(nullptr, f.state);
    char buffer[50];
    // The pieces end at 5, 45 and 50, so they start and stop inside 16-byte blocks, and the middle
    // one also spans a whole block.
    EXPECT_EQ(5u, scram_read(f.state, buffer, 5));
    EXPECT_EQ(40u, scram_read(f.state, buffer + 5, 40));
    EXPECT_EQ(5u, scram_read(f.state, buffer + 45, 5));
    EXPECT_EQ(plain, std::string(buffer, 50));
    scram_file_close(&f);
}

TEST_F(ScramRead, TruncatedBodyEndsAfterTheWholeBlocks)
{
    std::string plain(40, 'x');
    std::string bytes = scrambled_by_openssl(plain, dir, 40);
    bytes.resize(64 + 16 + 7); // cut inside the second block
    // Single bytes and whole buffers must agree: the 7 bytes of the cut block are never delivered,
    // although the header promises 40 bytes.
    for (size_t piece : {size_t(1), size_t(64)}) {
        ScramFile f = scram_file_open(bytes);
        ASSERT_NE(nullptr, f.state);
        std::string got;
        char buffer[64];
        size_t n;
        while ((n = scram_read(f.state, buffer, piece)) > 0)
            got.append(buffer, n);
        EXPECT_EQ(std::string(16, 'x'), got) << "pieces of " << piece;
        scram_file_close(&f);
    }
}

TEST_F(ScramRead, LengthOfTwoGigabytesOrMoreStaysUnsigned)
{
    // The header claims 2^31 + 5 bytes; the body holds one block. The reader
    // delivers that block and ends, its length never taken as negative.
    std::string bytes = scrambled_by_openssl("0123456789abcdef", dir, 0x80000005u);
    ScramFile f = scram_file_open(bytes);
    ASSERT_NE(nullptr, f.state);
    EXPECT_EQ(0x80000005u, f.state->length);
    char buffer[64];
    EXPECT_EQ(16u, scram_read(f.state, buffer, 64));
    EXPECT_EQ("0123456789abcdef", std::string(buffer, 16));
    EXPECT_EQ(0u, scram_read(f.state, buffer, 64));
    scram_file_close(&f);
}

TEST(ScramOpen, RefusesBadHeaders)
{
    uint8_t key[32] = {1, 2, 3};
    std::string body(16, '\0');
    // Each entry spoils one thing. 64 bytes of 0xff are the largest number a header can hold, so
    // it cannot lie below a 64-byte modulus.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"wrong marker", scram_header(key, 16, "KVSCRN") + body},
        {"short header", scram_header(key, 16).substr(0, 40)},
        {"refused length", scram_header(key, 0xffffffffu) + body},
        {"header not below the modulus", std::string(64, '\xff') + body},
        {"random header", std::string(64, '\x5a') + body},
    };
    for (const Case &c : cases) {
        ScramFile f = scram_file_open(c.bytes);
        EXPECT_EQ(nullptr, f.state) << c.what;
        scram_file_close(&f);
    }
}

TEST(ScramHeader, DecodesWhatThePrivateKeyEncoded)
{
    uint8_t m[64] = {0}, d[64], c[64], back[64];
    // Byte 63 stays 0. It is the highest byte of the little-endian number and keeps it small, as
    // only a value below the modulus comes back unchanged.
    for (int i = 0; i < 63; i++)
        m[i] = (uint8_t)(i * 7 + 1);
    ASSERT_TRUE(test_private_exponent(d));
    // Raising to the private exponent and then decoding, which raises to the public one, must give
    // m again.
    ASSERT_TRUE(scram_modexp(m, d, 64, SCRAM_MODULUS, c));
    ASSERT_TRUE(scram_header_decode(c, back));
    EXPECT_EQ(hex_of(m, 64), hex_of(back, 64));
}

TEST(ScramHeader, MatchesIndependentBigIntegers)
{
    if (!tool_available("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // An independent check of the 132-byte arithmetic: python's big integers.
    uint8_t base[64], out[64];
    for (int i = 0; i < 64; i++)
        base[i] = (uint8_t)(255 - i * 3);
    // The highest byte decides whether the number stays below the modulus, which the decoding
    // requires.
    base[63] = 0x42;
    ASSERT_TRUE(scram_header_decode(base, out));
    std::string dir = temp_dir_make("modexp");
    // Bytes are read and written lowest first, as in the C++ code, and 65537 is the public
    // exponent. print ends the line, hence the newline in the comparison below.
    std::string script = "n=int.from_bytes(bytes.fromhex('" + hex_of(SCRAM_MODULUS, 64) +
                         "'),'little')\nb=int.from_bytes(bytes.fromhex('" + hex_of(base, 64) +
                         "'),'little')\nprint(pow(b,65537,n).to_bytes(64,'little').hex())\n";
    file_write_all(dir + "/m.py", script);
    EXPECT_EQ(0, shell_run("python3 '" + dir + "/m.py' > '" + dir + "/out'"));
    EXPECT_EQ(hex_of(out, 64) + "\n", file_read_all(dir + "/out"));
    temp_dir_remove(dir);
}
