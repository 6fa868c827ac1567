/*
 * Runs the kvpack tool as a separate process and checks its output against independent readers:
 * the archive header reader and scramble decoder linked into the test, and the gzip and openssl
 * programs. Each test writes its input into a fresh temporary folder, runs one or more subcommands
 * and compares the resulting bytes exactly. Packing, gzip and scrambling with a key taken from the
 * content are each run twice, because equal input must give equal output. Refusals are judged by a
 * nonzero exit status, and for packing and scrambling also by the absence of an output file.
 */
#include "files/file_index.h"
#include "files/ripemd160.h"
#include "files/scram.h"
#include "files/services.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

class Kvpack : public ::testing::Test {
  protected:
    void SetUp() override { dir = temp_dir_make("kvpack"); }
    void TearDown() override { temp_dir_remove(dir); }
    // The arguments go to the shell as they stand, so callers quote their paths. Error text is
    // thrown away; only the status counts.
    int kvpack(const std::string &arguments) { return shell_run(kvpack_path() + " " + arguments + " 2>/dev/null"); }
    std::string dir;
};

TEST_F(Kvpack, PacksSortedMembersThatTheIndexReads)
{
    put_file(dir + "/one/b.txt", "bee");
    put_file(dir + "/one/a/z.txt", "zed");
    // The explicit length is needed because the content starts with a zero byte, which would end a
    // plain C string at once.
    put_file(dir + "/one/a/y.bin", std::string("\0\r\n\1", 4));
    put_file(dir + "/two/b.txt", "replaced");
    put_file(dir + "/two/c.txt", "");
    ASSERT_EQ(0, kvpack("pack '" + dir + "/out.saf' '" + dir + "/one' '" + dir + "/two'"));
    std::string archive = file_read_all(dir + "/out.saf");
    // Each header line is "size name", a line "-" ends the header, and the bodies follow in the
    // same order with nothing between them. The header takes 38 bytes and the bodies 4 + 3 + 8 + 0
    // = 15, together 53. The second folder's b.txt has replaced "bee".
    EXPECT_EQ(std::string("4 a/y.bin\n3 a/z.txt\n8 b.txt\n0 c.txt\n-\n\0\r\n\1zedreplaced", 53), archive);

    ASSERT_EQ(0, kvpack("pack '" + dir + "/again.saf' '" + dir + "/one' '" + dir + "/two'"));
    EXPECT_EQ(archive, file_read_all(dir + "/again.saf"));

    FILE *file = fopen((dir + "/out.saf").c_str(), "rb");
    GrowArray index;
    grow_array_init(&index, sizeof(FileIndexEntry));
    EXPECT_TRUE(archive_read_header(file, (int64_t)archive.size(), "out.saf", 2, &index));
    fclose(file);
    ASSERT_EQ(4, index.count);
    // Entry 2 is b.txt. Its offset counts from the start of the archive: 38 header bytes plus 4
    // and 3 bytes of earlier bodies give 45.
    const FileIndexEntry *last = (const FileIndexEntry *)grow_array_at(&index, 2);
    EXPECT_STREQ("b.txt", last->name);
    EXPECT_EQ("replaced", archive.substr((size_t)last->offset, (size_t)last->size));
    // The names are separate allocations, so they are freed one by one while the array still holds
    // their pointers.
    for (int i = 0; i < index.count; i++)
        free((void *)((FileIndexEntry *)grow_array_at(&index, i))->name);
    grow_array_free(&index);
}

TEST_F(Kvpack, RefusesNamesTheHeaderCannotHold)
{
    for (const char *bad : {"line\nfeed.txt", "carriage\rreturn.txt"}) {
        // The first bad name must be gone before the second is tried, or it alone could cause the
        // refusal.
        shell_run("rm -rf '" + dir + "/in'");
        put_file(dir + "/in/ok.txt", "ok");
        put_file(dir + "/in/sub/" + bad, "bad");
        EXPECT_NE(0, kvpack("pack '" + dir + "/out.saf' '" + dir + "/in'")) << bad;
        EXPECT_FALSE(file_exists(dir + "/out.saf")) << bad;
    }
    EXPECT_NE(0, kvpack("pack '" + dir + "/out.saf' '" + dir + "/no such folder'"));

    // A header line longer than the game reads would make it drop the whole
    // archive; one that just fits is packed and read back.
    std::string part(200, 'p');
    // Four parts of 200 with their slashes make 804 characters and the tail adds 216, so the name
    // has 1020. With "1 " in front the header line is 1022 characters before its newline, and the
    // extra "x" makes it 1023. Splitting the name keeps each part within the file system's usual
    // limit of 255.
    std::string fits = part + "/" + part + "/" + part + "/" + part + "/" + std::string(1022 - 2 - 4 * 201, 'f');
    for (const std::string &name : {fits, fits + "x"}) {
        // The old archive goes too; otherwise the check that a refusal leaves no file would find
        // the one from the round before.
        shell_run("rm -rf '" + dir + "/in' '" + dir + "/out.saf'");
        // One byte of content keeps the size field to a single digit, which the length worked out
        // above counts on.
        put_file(dir + "/in/" + name, "z");
        int rc = kvpack("pack '" + dir + "/out.saf' '" + dir + "/in'");
        if (name == fits) {
            ASSERT_EQ(0, rc);
            std::string archive = file_read_all(dir + "/out.saf");
            FILE *file = fopen((dir + "/out.saf").c_str(), "rb");
            GrowArray index;
            grow_array_init(&index, sizeof(FileIndexEntry));
            EXPECT_TRUE(archive_read_header(file, (int64_t)archive.size(), "out.saf", 2, &index));
            fclose(file);
            ASSERT_EQ(1, index.count);
            const FileIndexEntry *member = (const FileIndexEntry *)grow_array_at(&index, 0);
            EXPECT_EQ(fits, member->name);
            free((void *)member->name);
            grow_array_free(&index);
        } else {
            EXPECT_NE(0, rc);
            EXPECT_FALSE(file_exists(dir + "/out.saf"));
        }
    }
}

TEST_F(Kvpack, GzipIsReproducibleAndReadsWithGzip)
{
    if (!tool_available("gzip"))
        GTEST_SKIP() << "gzip is not installed";
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += std::to_string(i) + " ";
    put_file(dir + "/in.txt", text);
    ASSERT_EQ(0, kvpack("gzip '" + dir + "/in.txt' '" + dir + "/a.gz'"));
    // A new modification time between the runs would show up in the second file if the tool stored
    // it.
    ASSERT_EQ(0, shell_run("touch -d 2001-01-01 '" + dir + "/in.txt'"));
    ASSERT_EQ(0, kvpack("gzip '" + dir + "/in.txt' '" + dir + "/b.gz'"));
    std::string a = file_read_all(dir + "/a.gz");
    EXPECT_EQ(a, file_read_all(dir + "/b.gz"));
    ASSERT_GE(a.size(), 18u);
    EXPECT_EQ(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), a.substr(0, 8)); // no name, time 0
    EXPECT_EQ(0, shell_run("gzip -t '" + dir + "/a.gz'"));
    EXPECT_EQ(0, shell_run("gzip -dc '" + dir + "/a.gz' > '" + dir + "/back.txt'"));
    EXPECT_EQ(text, file_read_all(dir + "/back.txt"));
}

TEST_F(Kvpack, ScrambledBodyMatchesOpensslAndHeaderDecodes)
{
    if (!tool_available("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    std::string plain = "A scrambled file of some forty-one bytes.";
    put_file(dir + "/in.txt", plain);
    std::string key_hex = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
    ASSERT_EQ(0, kvpack("scram -k " + key_hex + " '" + test_key_path() + "' '" + dir + "/in.txt' '" + dir +
                        "/out.scram'"));
    std::string out = file_read_all(dir + "/out.scram");
    // The 41 bytes are padded to the next multiple of 16, which is 48, behind a 64-byte header.
    ASSERT_EQ(64u + 48u, out.size());

    uint8_t decoded[64];
    ASSERT_TRUE(scram_header_decode((const uint8_t *)out.data(), decoded));
    EXPECT_EQ(0, memcmp(decoded + SCRAM_MARKER_OFFSET, "KVSCRM", 6));
    // The plain length is stored low byte first: 41 gives 0x29 and then 0.
    EXPECT_EQ(plain.size(), (size_t)decoded[32] | (size_t)decoded[33] << 8);
    uint8_t key[32];
    // The header holds the key XORed with a fixed mask; the same XOR brings it back.
    for (int i = 0; i < 32; i++)
        key[i] = decoded[i] ^ SCRAM_KEY_MASK[i];
    EXPECT_EQ(key_hex, hex_of(key, 32));

    // Rebuilds the cipher's input by hand: zero padding to 48 bytes, then the first byte of each
    // 16-byte block XORed with the block's offset, here 0, 16 and 32. Equal blocks would otherwise
    // encrypt alike in ECB mode. As the length is already whole blocks, openssl runs with -nopad.
    std::string masked = plain;
    masked.resize(48, '\0');
    for (size_t offset = 0; offset < 48; offset += 16)
        masked[offset] = (char)(masked[offset] ^ (uint8_t)offset);
    file_write_all(dir + "/masked", masked);
    ASSERT_EQ(0, shell_run("openssl enc -aes-256-ecb -nopad -K " + key_hex + " -in '" + dir + "/masked' -out '" +
                           dir + "/body'"));
    EXPECT_EQ(file_read_all(dir + "/body"), out.substr(64));

    // Without -k the key comes from the content: the same input, the same output.
    ASSERT_EQ(0, kvpack("gzscram '" + test_key_path() + "' '" + dir + "/in.txt' '" + dir + "/1.gz.scram'"));
    ASSERT_EQ(0, kvpack("gzscram '" + test_key_path() + "' '" + dir + "/in.txt' '" + dir + "/2.gz.scram'"));
    EXPECT_EQ(file_read_all(dir + "/1.gz.scram"), file_read_all(dir + "/2.gz.scram"));
}

TEST_F(Kvpack, RefusesKeyFilesForAnotherModulus)
{
    put_file(dir + "/in.txt", "x");
    std::string key = file_read_all(test_key_path());
    // The 9 skips the newline, "modulus" and the space, so at is the first digit of the value.
    // Swapping it for 'c' or 'd' changes it whatever it was.
    size_t at = key.find("\nmodulus ") + 9;
    key[at] = key[at] == 'd' ? 'c' : 'd';
    put_file(dir + "/other.key", key);
    EXPECT_NE(0, kvpack("scram '" + dir + "/other.key' '" + dir + "/in.txt' '" + dir + "/out.scram'"));
    put_file(dir + "/empty.key", "# nothing\n");
    EXPECT_NE(0, kvpack("scram '" + dir + "/empty.key' '" + dir + "/in.txt' '" + dir + "/out.scram'"));
    EXPECT_FALSE(file_exists(dir + "/out.scram"));
}

TEST_F(Kvpack, DigestOfTheFirstMebibyte)
{
    // The 777 bytes past the first mebibyte must not affect the digest, so the expected value is
    // taken over 1048576 bytes only.
    std::string big(1048576 + 777, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 131 >> 3);
    put_file(dir + "/big.saf", big);
    Ripemd160Context context;
    ripemd160_init(&context);
    ripemd160_update(&context, big.data(), 1048576);
    ripemd160_final(&context);
    // Twenty digest bytes make 40 hex digits, plus the closing zero.
    char hex[41];
    digest_to_hex(context.digest, hex);
    ASSERT_EQ(0, shell_run(kvpack_path() + " digest '" + dir + "/big.saf' > '" + dir + "/digest.txt'"));
    EXPECT_EQ(std::string(hex) + "\n", file_read_all(dir + "/digest.txt"));
    ASSERT_EQ(0, kvpack("digest-header '" + dir + "/big.saf' '" + dir + "/d.h'"));
    EXPECT_NE(std::string::npos, file_read_all(dir + "/d.h").find("#define KV_DATA_DIGEST \"" + std::string(hex) + "\"\n"));
}
