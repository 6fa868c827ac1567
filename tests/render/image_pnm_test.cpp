/*
 * Writes small PNM files into a temporary folder, reads them back through the image readers and
 * compares the samples with numbers worked out by hand or with the bytes written. A colour read
 * yields a mip chain that starts with the w * h * 3 bytes of the image itself, a grey read one
 * byte per pixel. Two helpers turn a path into such a buffer, which the test must release with
 * free after a successful read.
 */
#include "files/stream.h"
#include "render/image.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The magic word is consumed here because image_read_ppm takes it as an argument and goes on from
// the stream position behind it. An empty file yields no word, so the reader is not called and the
// result is 0.
int read_ppm(const std::string &path, MipChain **chain, int *w, int *h)
{
    Stream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    // "%15s" stores at most 15 characters and the terminator, which just fills the array.
    char magic[16] = {};
    int ok = stream_scanf(s, "%15s", magic) == 1 && image_read_ppm(magic, s, chain, w, h);
    stream_close(s);
    return ok;
}

int read_pgm(const std::string &path, uint8_t **grey, int *w, int *h)
{
    Stream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    // Unlike the colour reader, this one gets the stream at its first byte and reads the magic
    // itself.
    int ok = image_read_pgm(s, grey, w, h);
    stream_close(s);
    return ok;
}

} // namespace

TEST(Pnm, RawPpmScalesSmallMaximum)
{
    ScopedTempDir dir("pnm");
    file_write_all(dir / "a.ppm", ppm_bytes("P6", 2, 1, 15, {15, 7, 0, 1, 2, 3}));
    MipChain *chain;
    int w, h;
    ASSERT_TRUE(read_ppm(dir / "a.ppm", &chain, &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(chain[0], 255);
    // Samples are scaled by 255 / 15 = 17, so 7 becomes 119 and 1 becomes 17. Level 0 takes 2 * 1
    // * 3 = 6 bytes, which puts the first byte of level 1 at index 6.
    EXPECT_EQ(chain[1], 119);
    EXPECT_EQ(chain[2], 0);
    EXPECT_EQ(chain[3], 17);
    // Level 1 is the pair mean.
    EXPECT_EQ(chain[6], (255 + 17) / 2);
    free(chain);
}

TEST(Pnm, PlainAndRawFromNetpbmAgree)
{
    if (!tool_available("pnmtoplainpnm") && !tool_available("pnmtopnm"))
        GTEST_SKIP() << "netpbm not installed";
    ScopedTempDir dir("pnm");
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb = random_pixels(w * h * 3, 4);
    file_write_all(dir / "raw.ppm", ppm_bytes("P6", w, h, 255, rgb));
    std::vector<uint8_t> grey = random_pixels(w * h, 5);
    file_write_all(dir / "raw.pgm", ppm_bytes("P5", w, h, 255, grey));
    // Plain forms and a lower maximum value, made by netpbm itself.
    ASSERT_EQ(0, shell_run("cd '" + dir.path + "' && pnmtopnm -plain raw.ppm > plain.ppm 2>/dev/null"
                           " && pnmtopnm -plain raw.pgm > plain.pgm 2>/dev/null"
                           " && pamdepth 100 raw.ppm > depth.ppm 2>/dev/null"));
    MipChain *a, *b, *c;
    int aw, ah, bw, bh, cw, ch;
    ASSERT_TRUE(read_ppm(dir / "raw.ppm", &a, &aw, &ah));
    ASSERT_TRUE(read_ppm(dir / "plain.ppm", &b, &bw, &bh));
    ASSERT_TRUE(read_ppm(dir / "depth.ppm", &c, &cw, &ch));
    ASSERT_EQ(aw, w);
    ASSERT_EQ(bw, w);
    ASSERT_EQ(cw, w);
    ASSERT_EQ(bh, h);
    EXPECT_EQ(0, memcmp(a, rgb.data(), rgb.size()));
    // This covers the smaller levels too: 7 x 5, 3 x 2 and 1 x 1 make 42 pixels, 126 bytes.
    EXPECT_EQ(0, memcmp(a, b, mip_chain_size(w, h, 3)));
    // Through maximum 100 and back: within one step of 255/100.
    for (int i = 0; i < w * h * 3; i++)
        EXPECT_NEAR(c[i], rgb[i], 3) << i;
    free(a);
    free(b);
    free(c);
    uint8_t *g1, *g2;
    ASSERT_TRUE(read_pgm(dir / "raw.pgm", &g1, &aw, &ah));
    ASSERT_TRUE(read_pgm(dir / "plain.pgm", &g2, &bw, &bh));
    EXPECT_EQ(0, memcmp(g1, grey.data(), grey.size()));
    EXPECT_EQ(0, memcmp(g2, grey.data(), grey.size()));
    free(g1);
    free(g2);
}

TEST(Pnm, HeaderCommentsAreSkipped)
{
    ScopedTempDir dir("pnm");
    // Comments stand on their own line, behind a number and between samples, so each of these
    // places is tried.
    file_write_all(dir / "c.ppm", "P3\n# made by hand\n2 # width\n1\n# max\n255\n1 2 3\n# mid\n4 5 6\n");
    MipChain *chain;
    int w, h;
    ASSERT_TRUE(read_ppm(dir / "c.ppm", &chain, &w, &h));
    const uint8_t expect[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, memcmp(chain, expect, 6));
    free(chain);
    file_write_all(dir / "c.pgm", "P2\n#x\n3 1 10\n10 5 0\n");
    uint8_t *grey;
    ASSERT_TRUE(read_pgm(dir / "c.pgm", &grey, &w, &h));
    EXPECT_EQ(grey[0], 255);
    // 5 * 255 / 10 is 127.5, and the fraction is dropped.
    EXPECT_EQ(grey[1], 127);
    EXPECT_EQ(grey[2], 0);
    free(grey);
}

TEST(Pnm, PlainSampleThatIsNoNumberReadsAsMinusOne)
{
    ScopedTempDir dir("pnm");
    file_write_all(dir / "x.pgm", "P2 2 1 255 7 x\n");
    uint8_t *grey;
    int w, h;
    ASSERT_TRUE(read_pgm(dir / "x.pgm", &grey, &w, &h));
    EXPECT_EQ(grey[0], 7);
    // -1 * 255 / 255 = -1: the low byte 255.
    EXPECT_EQ(grey[1], 255);
    free(grey);
    // The next sample fails where that one did: the samples have run out.
    file_write_all(dir / "stuck.pgm", "P2 3 1 255 7 x 9\n");
    EXPECT_FALSE(read_pgm(dir / "stuck.pgm", &grey, &w, &h));
    // A lone sign is consumed, so reading goes on after it.
    file_write_all(dir / "sign.pgm", "P2 4 1 255 7 - 9 x\n");
    ASSERT_TRUE(read_pgm(dir / "sign.pgm", &grey, &w, &h));
    EXPECT_EQ(grey[0], 7);
    EXPECT_EQ(grey[1], 255);
    EXPECT_EQ(grey[2], 9);
    // The x fails as well, but it is the last sample, so nothing has to be read from that spot
    // again.
    EXPECT_EQ(grey[3], 255);
    free(grey);
    // A huge plain image whose samples stop at garbage is refused at once.
    file_write_all(dir / "junk.ppm", "P3 4096 4096 255 1 2 x");
    MipChain *chain;
    EXPECT_FALSE(read_ppm(dir / "junk.ppm", &chain, &w, &h));
}

TEST(Pnm, DamagedAndHostileHeadersFail)
{
    ScopedTempDir dir("pnm");
    // Each case is tried as colour and, unless grey_fails is false, as grey. The huge body claims
    // 32768 * 32768 * 3 = 3221225472 bytes, more than a 32-bit int holds, and supplies three.
    struct Case {
        const char *what;
        std::string bytes;
        bool grey_fails = true; // the same bytes as a PGM hold enough samples
    } cases[] = {
        {"maxval 0", ppm_bytes("P6", 1, 1, 0, {1, 2, 3})},
        {"maxval 65535", ppm_bytes("P6", 1, 1, 65535, {0, 1, 0, 2, 0, 3})},
        {"maxval 256", ppm_bytes("P6", 1, 1, 256, {0, 1, 0, 2, 0, 3})},
        {"zero width", ppm_bytes("P6", 0, 1, 255, {})},
        {"negative height", "P6 1 -4 255\n"},
        {"unreadable width", "P6 w 1 255\n"},
        {"huge sides", ppm_bytes("P6", 32769, 1, 255, {1, 2, 3})},
        {"huge claimed body", ppm_bytes("P6", 32768, 32768, 255, {1, 2, 3})},
        {"short body", ppm_bytes("P6", 2, 2, 255, {1, 2, 3, 4, 5}), false},
        {"plain body ends", "P3 2 1 255 1 2 3 4\n", false},
        {"plain body ends early", "P3 2 1 255 1\n"},
        {"magic with a tail", ppm_bytes("P66", 1, 1, 255, {1, 2, 3})},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        file_write_all(dir / "bad.ppm", c.bytes);
        MipChain *chain = nullptr;
        int w, h;
        EXPECT_FALSE(read_ppm(dir / "bad.ppm", &chain, &w, &h)) << c.what;
        // Only the second character changes: P3 becomes P2, everything else P5, so "P66" turns
        // into "P56" and keeps its tail. The size test leaves the empty file as it is.
        std::string pgm = c.bytes;
        if (pgm.size() > 1 && pgm[0] == 'P')
            pgm[1] = pgm[1] == '3' ? '2' : '5';
        file_write_all(dir / "bad.pgm", pgm);
        uint8_t *grey = nullptr;
        // The short 2 x 2 body has five bytes: too few for the 12 of a colour image, enough for
        // the 4 of a grey one.
        if (c.grey_fails) {
            EXPECT_FALSE(read_pgm(dir / "bad.pgm", &grey, &w, &h)) << "pgm " << c.what;
        }
    }
}
