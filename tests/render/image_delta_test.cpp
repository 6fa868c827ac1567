/*
 * Exercises the V6 (RGB) and V7 (RGBA) delta formats: a text header with magic and size, then one
 * byte per channel that is added to a prediction from the left, upper and upper left neighbours.
 * Random images go through encoder and decoder, hand-made bytes pin down the arithmetic, and
 * damaged ones must fail. image_read_delta expects its caller to have read the magic from the
 * stream already, while image_read_rgb and image_load_rgba find it themselves. A successful read
 * hands over a chain, base level first and smaller levels after it, which the test frees.
 */
#include "files/stream.h"
#include "render/image.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Writes a V6/V7 file with the encoder and reads it back with the decoder.
bool delta_round_trip(const std::string &path, const std::vector<uint8_t> &pixels, int channels, int w,
                      int h, int file_channels, int read_channels, MipChain **out)
{
    // Three channel counts are in play: channels is the layout of pixels in memory, file_channels
    // picks V6 (3) or V7 (4), and read_channels is what the decoder is asked to produce.
    Stream *s = stream_open(path.c_str(), "wb");
    if (!s)
        return false;
    int ok = image_write_delta(s, pixels.data(), channels, w, h, file_channels);
    stream_close(s);
    if (!ok)
        return false;
    s = stream_open(path.c_str(), "rb");
    char magic[16] = {};
    int rw = 0, rh = 0;
    // The order matters: the magic is an argument of image_read_delta, and the stream must stand
    // right behind it when the size is read. The width 15 leaves room for the terminator in magic.
    ok = stream_scanf(s, "%15s", magic) == 1 &&
         image_read_delta(magic, s, read_channels, out, &rw, &rh);
    stream_close(s);
    return ok && rw == w && rh == h;
}

// Stores the given bytes and returns the decoder's verdict on them. Bytes without a readable magic
// count as a failure, and the decoder is then not called. After success the caller frees *out.
int read_delta_file(const std::string &path, const std::string &bytes, int channels, MipChain **out,
                    int *w, int *h)
{
    file_write_all(path, bytes);
    Stream *s = stream_open(path.c_str(), "rb");
    char magic[16] = {};
    int ok = stream_scanf(s, "%15s", magic) == 1 && image_read_delta(magic, s, channels, out, w, h);
    stream_close(s);
    return ok;
}

} // namespace

TEST(DeltaImage, RandomImagesRoundTripThroughEncoderAndDecoder)
{
    ScopedTempDir dir("delta");
    // The thin shapes isolate the predictor: 1 x 1 has no neighbours, 1 x 17 has only upper ones
    // and 23 x 1 only left ones.
    const int sizes[][2] = {{1, 1}, {1, 17}, {23, 1}, {5, 3}, {64, 64}};
    uint32_t seed = 1;
    for (auto &size : sizes)
        for (int file_channels : {3, 4}) {
            int w = size[0], h = size[1];
            std::vector<uint8_t> src = random_pixels((size_t)w * h * file_channels, seed++);
            MipChain *chain = nullptr;
            ASSERT_TRUE(delta_round_trip(dir / "img", src, file_channels, w, h, file_channels,
                                         file_channels, &chain))
                << w << "x" << h << " V" << file_channels + 3;
            EXPECT_EQ(0, memcmp(chain, src.data(), src.size())) << w << "x" << h;
            // The levels are built from the decoded base.
            std::vector<uint8_t> expect(mip_chain_size(w, h, file_channels));
            // The expected chain starts from the source pixels, not from the decoded ones, so the
            // comparison below covers the base and the reduced levels together.
            memcpy(expect.data(), src.data(), src.size());
            mipmap_build(expect.data(), w, h, file_channels, 0);
            EXPECT_EQ(0, memcmp(chain, expect.data(), expect.size()));
            free(chain);
        }
}

TEST(DeltaImage, ChannelCountsOfFileAndRequestDiffer)
{
    ScopedTempDir dir("delta");
    std::vector<uint8_t> rgba = random_pixels(5 * 3 * 4, 9);
    MipChain *chain = nullptr;
    // A V7 read as RGB drops each alpha delta but keeps the colours.
    ASSERT_TRUE(delta_round_trip(dir / "a", rgba, 4, 5, 3, 4, 3, &chain));
    // The 15 pixels lie 3 bytes apart in the result and 4 apart in the source; comparing 3 bytes
    // of each leaves out the source alpha.
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(0, memcmp(chain + i * 3, rgba.data() + i * 4, 3));
    free(chain);
    // A V6 read as RGBA gets the prediction alone as alpha: 0 throughout.
    std::vector<uint8_t> rgb = random_pixels(5 * 3 * 3, 10);
    ASSERT_TRUE(delta_round_trip(dir / "b", rgb, 3, 5, 3, 3, 4, &chain));
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(0, memcmp(chain + i * 4, rgb.data() + i * 3, 3));
        // The first pixel predicts 0 and every later one 0 + 0 - 0, so the alpha never leaves 0.
        // An RGB source written as V7 comes back with 255 instead, as FileWriterAndRgbSourceAsV7
        // checks.
        EXPECT_EQ(chain[i * 4 + 3], 0);
    }
    free(chain);
}

TEST(DeltaImage, HandMadeFiles)
{
    ScopedTempDir dir("delta");
    MipChain *chain = nullptr;
    int w, h;
    // A single V7 pixel is its four deltas.
    ASSERT_TRUE(read_delta_file(dir / "one", std::string("V7\n1 1\n") + "\x11\x22\x33\x44", 4, &chain, &w, &h));
    // With no neighbours the prediction is 0, which leaves the delta as the value.
    EXPECT_EQ(chain[0], 0x11);
    EXPECT_EQ(chain[1], 0x22);
    EXPECT_EQ(chain[2], 0x33);
    EXPECT_EQ(chain[3], 0x44);
    free(chain);
    // All-zero deltas decode to black.
    ASSERT_TRUE(read_delta_file(dir / "black", std::string("V6 # a comment\n2\n# more\n2\n") +
                                                   std::string(12, '\0'), 3, &chain, &w, &h));
    // The size survives a comment after the magic, another between the numbers, and line breaks in
    // place of spaces.
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // 15 bytes are the whole chain: 2 x 2 x 3 = 12 for the base and 3 for the 1 x 1 level.
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(chain[i], 0);
    free(chain);
    // Prediction on a 2 x 2: up + left - upper left, clamped, then the delta modulo 256.
    std::string deltas = std::string("\xC8\x00\x00", 3) + std::string("\x64\x00\x00", 3) +
                         std::string("\x9C\x00\x00", 3) + std::string("\x05\x00\x00", 3);
    // The deltas carry explicit lengths because their zero bytes would end a C string. Only red is
    // used, with 200, 100, 156 and 5, so the checks below step by 3 through upper left, upper
    // right, lower left and lower right.
    ASSERT_TRUE(read_delta_file(dir / "pred", "V6\n2 2\n" + deltas, 3, &chain, &w, &h));
    EXPECT_EQ(chain[0], 200);        // 0 + 200
    EXPECT_EQ(chain[3], (200 + 100) & 255);  // left + 100 = 44
    EXPECT_EQ(chain[6], (200 + 156) & 255);  // up + 156 = 100
    // up 44 + left 100 - upper left 200 = -56, clamped to 0, + 5.
    EXPECT_EQ(chain[9], 5);
    free(chain);
}

TEST(DeltaImage, DamagedHeadersAndBodiesFail)
{
    ScopedTempDir dir("delta");
    // Each entry breaks one thing. The short body has 3 of the 12 bytes that 2 x 2 needs, while V8
    // comes with a full pixel, so its magic alone must fail it.
    const char *bad[] = {
        "V6\n0 4\n",             // zero width
        "V6\n4 -1\n",            // negative height
        "V6\n4\n",               // height missing
        "V6\nx 4\n",             // unreadable width
        "V7\n40000 1\n",         // too wide
        "V6\n2 2\n\x01\x02\x03", // body ends early
        "V8\n1 1\n\x01\x02\x03", // no such magic
    };
    for (const char *bytes : bad) {
        MipChain *chain = nullptr;
        int w, h;
        EXPECT_FALSE(read_delta_file(dir / "bad", bytes, 4, &chain, &w, &h)) << bytes;
    }
    // A huge claimed size with no body fails without filling the memory it names.
    MipChain *chain = nullptr;
    int w, h;
    // Four channels at this size would be 4 GiB for the base level alone.
    EXPECT_FALSE(read_delta_file(dir / "huge", "V7\n32768 32768\n", 4, &chain, &w, &h));
}

TEST(DeltaImage, FileWriterAndRgbSourceAsV7)
{
    ScopedTempDir dir("delta");
    std::vector<uint8_t> rgb = random_pixels(3 * 2 * 3, 14);
    // The arguments after the pixels are source channels 3, width 3, height 2 and file channels 4.
    ASSERT_TRUE(image_write_delta_file((dir / "a.v7").c_str(), rgb.data(), 3, 3, 2, 4));
    MipChain *chain;
    int w, h;
    ASSERT_TRUE(image_load_rgba((dir / "a.v7").c_str(), &chain, &w, &h));
    // A colour source written as V7 is opaque.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(0, memcmp(chain + i * 4, rgb.data() + i * 3, 3));
        EXPECT_EQ(chain[i * 4 + 3], 255);
    }
    free(chain);
    // Width 0, a file channel count that is neither 3 nor 4, and a path that cannot be created
    // each make the writer report failure.
    EXPECT_FALSE(image_write_delta_file((dir / "b.v7").c_str(), rgb.data(), 3, 0, 2, 4));
    EXPECT_FALSE(image_write_delta_file((dir / "c.v7").c_str(), rgb.data(), 3, 3, 2, 5));
    EXPECT_FALSE(image_write_delta_file("/proc/none/x.v7", rgb.data(), 3, 3, 2, 4));
}

TEST(DeltaImage, ReadRgbDispatchesOnTheMagic)
{
    ScopedTempDir dir("delta");
    file_write_all(dir / "v7", std::string("V7\n1 1\n") + "\x10\x20\x30\x40");
    file_write_all(dir / "p6", std::string("P6\n1 1\n255\n") + "\x01\x02\x03");
    file_write_all(dir / "p5", std::string("P5\n1 1\n255\n") + "\x01");
    file_write_all(dir / "v77", std::string("V77\n1 1\n") + "\x10\x20\x30\x40");
    // P5 is a valid grey format but not a colour one, and V77 merely begins with a known magic, so
    // both are refused.
    struct Case {
        const char *name;
        int ok;
        uint8_t first;
    } cases[] = {{"v7", 1, 0x10}, {"p6", 1, 0x01}, {"p5", 0, 0}, {"v77", 0, 0}};
    for (const Case &c : cases) {
        // The stream is passed from its very start, since image_read_rgb reads the magic itself.
        Stream *s = stream_open((dir / c.name).c_str(), "rb");
        MipChain *chain = nullptr;
        int w = 0, h = 0;
        int ok = image_read_rgb(s, &chain, &w, &h);
        stream_close(s);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok) {
            EXPECT_EQ(chain[0], c.first);
            free(chain);
        }
    }
}
