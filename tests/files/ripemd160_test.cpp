/*
 * Checks the RIPEMD-160 digest against published vectors, against itself when fed in pieces, and
 * against the openssl tool where that is installed. A digest takes one init, any number of updates
 * and one final, after which the context holds the 20 bytes that are turned into hex for
 * comparing. The byte count kept in the context and the comparison of a digest with a hex text are
 * tested directly.
 */
#include "files/ripemd160.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string digest_hex(const void *data, size_t n)
{
    Ripemd160Context c;
    ripemd160_init(&c);
    ripemd160_update(&c, data, n);
    ripemd160_final(&c);
    // 20 digest bytes make 40 hex digits, plus the terminator.
    char hex[41];
    digest_to_hex(c.digest, hex);
    return hex;
}

std::string digest_hex(const std::string &s)
{
    return digest_hex(s.data(), s.size());
}

std::string repeat(const char *piece, int times)
{
    std::string s;
    for (int i = 0; i < times; i++)
        s += piece;
    return s;
}

TEST(Ripemd160, PublishedTestVectors)
{
    // The 56-byte message is the first here whose padding no longer fits its own block, and the
    // 80-byte one fills a whole block before its tail.
    struct Vector {
        std::string message;
        const char *digest;
    } vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The message is cut to 40 characters so that a failure does not print a million of them.
    for (const Vector &v : vectors)
        EXPECT_EQ(digest_hex(v.message), v.digest) << v.message.substr(0, 40);
}

TEST(Ripemd160, PiecesAndPaddingBoundaries)
{
    // A fixed seed gives the same data on every run.
    std::mt19937 rng(7);
    // The padding needs one marker byte and eight length bytes. 55 + 1 + 8 fills a 64-byte block
    // exactly, while 56 spills into another; 119 and 120 are the same edge one block later.
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        std::string data(n, 0);
        for (char &ch : data)
            ch = (char)rng();
        std::string whole = digest_hex(data);
        Ripemd160Context c;
        ripemd160_init(&c);
        // Single bytes force the context to collect partial blocks between calls, and the digest
        // must not depend on that.
        for (char ch : data)
            ripemd160_update(&c, &ch, 1);
        ripemd160_final(&c);
        char hex[41];
        digest_to_hex(c.digest, hex);
        EXPECT_EQ(whole, hex) << n;
        // The count is in bytes, not bits, and the padding added by final is not included.
        EXPECT_EQ(c.count[0], (uint32_t)n);
    }
}

TEST(Ripemd160, CountCarriesIntoHighWord)
{
    Ripemd160Context c;
    ripemd160_init(&c);
    // Starts the low word 16 below its wrap: 0xFFFFFFF0 + 32 leaves 0x10 and carries 1 into the
    // high word. No digest is taken, as the count no longer matches the bytes hashed.
    c.count[0] = 0xFFFFFFF0u;
    char bytes[32] = {0};
    ripemd160_update(&c, bytes, sizeof bytes);
    EXPECT_EQ(c.count[1], 1u);
    EXPECT_EQ(c.count[0], 0x10u);
}

TEST(Ripemd160, AgreesWithOpenssl)
{
    if (!tool_available("openssl"))
        GTEST_SKIP() << "openssl not installed";
    // openssl 3 keeps RIPEMD-160 in its legacy provider.
    std::string probe = "echo -n abc | openssl dgst -ripemd160 >/dev/null 2>&1 || "
                        "echo -n abc | openssl dgst -provider legacy -provider default -ripemd160 >/dev/null 2>&1";
    // The probe succeeds if either way of calling openssl works, with or without the legacy
    // provider.
    if (shell_run(probe) != 0)
        GTEST_SKIP() << "openssl has no RIPEMD-160 here";
    std::string dir = temp_dir_make("rmd");
    std::mt19937 rng(11);
    // The odd 17 bytes leave a partial last block after three megabytes of whole ones.
    std::string data(3 * 1024 * 1024 + 17, 0);
    for (char &ch : data)
        ch = (char)rng();
    ASSERT_TRUE(file_write_all(dir + "/data", data));
    // The braces send the output of whichever command succeeds to the same file. With -r the
    // digest comes first on the line, so its first 40 characters are enough.
    std::string cmd = "cd '" + dir + "' && { openssl dgst -ripemd160 -r data 2>/dev/null || "
                      "openssl dgst -provider legacy -provider default -ripemd160 -r data; } > out";
    ASSERT_EQ(shell_run(cmd), 0);
    std::string out = file_read_all(dir + "/out");
    EXPECT_EQ(out.substr(0, 40), digest_hex(data));
    temp_dir_remove(dir);
}

TEST(Ripemd160, MatchesHex)
{
    Ripemd160Context c;
    ripemd160_init(&c);
    ripemd160_update(&c, "abc", 3);
    ripemd160_final(&c);
    // Upper and lower case both match, but the text must be exactly 40 hex digits.
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", c.digest), 1);
    EXPECT_EQ(digest_matches_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", c.digest), 1);
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", c.digest), 0);
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bf", c.digest), 0);
    // 38 digits are 19 whole bytes that all agree, and still no match.
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0b", c.digest), 0);
    EXPECT_EQ(digest_matches_hex("", c.digest), 0);
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bgc", c.digest), 0);
    // 40 characters again, but a leading blank is not skipped the way strtoul would skip it.
    EXPECT_EQ(digest_matches_hex(" 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", c.digest), 0);
    // A short text held in a buffer of exactly its own size: never read past its end
    // (the address sanitizer catches a read beyond the allocation).
    char *short_text = (char *)malloc(5);
    memcpy(short_text, "8eb2", 5);
    EXPECT_EQ(digest_matches_hex(short_text, c.digest), 0);
    free(short_text);
}

} // namespace
