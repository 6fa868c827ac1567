/*
 * Checks the PNG code from both sides: image_read_png, which yields RGB or RGBA with mip levels
 * and text, image_read_png_gray16, which yields 16-bit heights, and the matching writers. Most
 * tests describe a file in a PngFixture, store it in a temporary directory, sometimes add a
 * sidecar named after the image plus .info, then read it back and compare with values worked out
 * from the source rows. The text is more than a payload: markers in it such as [mip_custom] change
 * how the levels are made. ImageMagick, netpbm and pngcheck give a second opinion where they are
 * installed.
 */
#include "render/image.h"

#include "tests/render/png_fixture.h"
#include "tools/kvbomb/bomb_files.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Owns the two buffers of one image_read_png call, so an ASSERT that leaves a test early still
// frees them. Use a new Read for each file, since a second read would overwrite the pointers
// without freeing them. Don't copy one either: both copies would free the same memory.
struct Read {
    MipChain *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    char *text = nullptr;
    int ok = 0;
    ~Read()
    {
        free(pixels);
        free(text);
    }
};

void read_png(const std::string &path, Read *r)
{
    r->ok = image_read_png(path.c_str(), &r->pixels, &r->w, &r->h, &r->channels, &r->text);
}

// Packs n-bit samples into a row, most significant bits first.
std::vector<uint8_t> pack_row(const std::vector<int> &samples, int bits)
{
    // Rounds up to whole bytes: 11 samples of 2 bits are 22 bits and take 3 bytes, with the unused
    // low bits left at 0.
    std::vector<uint8_t> row((samples.size() * bits + 7) / 8);
    for (size_t i = 0; i < samples.size(); i++) {
        size_t bit = i * bits;
        // The shift counts from the top of the byte. Sample 5 at 2 bits starts at bit 10, which is
        // byte 1, offset 2, so it moves left by 8 - 2 - 2 = 4. This holds for depths that divide
        // 8, where no sample straddles two bytes.
        row[bit / 8] |= (uint8_t)(samples[i] << (8 - bits - bit % 8));
    }
    return row;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces Address Sanitizer with a macro and Clang through __has_feature. The Clang test is
// nested because a preprocessor that lacks __has_feature could not parse the call in the same
// condition.
#define PNG_TEST_MALLOC_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PNG_TEST_MALLOC_HOOKS 1
#endif
#endif

#ifdef PNG_TEST_MALLOC_HOOKS
// Declared by hand, as no sanitizer header is included. The function comes from the sanitizer
// runtime, so it can be linked only in builds that have it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
// The largest single request, not a running total: many small allocations do not move it.
size_t g_largest_allocation;
void largest_allocation_hook(const volatile void *, size_t size)
{
    if (size > g_largest_allocation)
        g_largest_allocation = size;
}
// The runtime installs the hooks as a pair, so there must be a free hook even though frees cannot
// change a maximum.
void no_free_hook(const volatile void *) {}
#endif

// The file with a chunk inserted right after the header chunk.
std::string png_with_chunk_after_header(const std::string &png, const std::string &chunk)
{
    // The first 33 bytes are the 8-byte signature and the header chunk: 4 bytes of length, 4 of
    // type, 13 of data and 4 of checksum.
    return png.substr(0, 33) + chunk + png.substr(33);
}

} // namespace

TEST(PngRead, LowBitGreyExpandsToRgb)
{
    ScopedTempDir dir("png");
    for (int bits : {1, 2, 4, 8}) {
        // top is the brightest sample of the depth: 1, 3, 15 or 255. With 11 pixels a row ends
        // inside a byte at 1, 2 and 4 bits, so the reader has to ignore the padding and begin the
        // next row on a new byte.
        const int w = 11, h = 3, top = (1 << bits) - 1;
        std::vector<uint8_t> rows;
        std::vector<int> values;
        size_t row_bytes = 0;
        for (int y = 0; y < h; y++) {
            std::vector<int> samples;
            for (int x = 0; x < w; x++)
                samples.push_back((x * 7 + y * 3) % (top + 1));
            values.insert(values.end(), samples.begin(), samples.end());
            std::vector<uint8_t> row = pack_row(samples, bits);
            row_bytes = row.size();
            rows.insert(rows.end(), row.begin(), row.end());
        }
        PngFixture f = {};
        f.width = w;
        f.height = h;
        f.colour_type = PNG_COLOR_TYPE_GRAY;
        f.bit_depth = bits;
        f.rows = rows.data();
        f.row_bytes = row_bytes;
        std::string path = dir / ("g" + std::to_string(bits) + ".png");
        ASSERT_TRUE(png_fixture_write(path.c_str(), &f));
        Read r;
        read_png(path, &r);
        ASSERT_TRUE(r.ok) << bits;
        EXPECT_EQ(r.channels, 3);
        EXPECT_EQ(r.text, nullptr);
        // Scaling to 255 is exact at these depths because 1, 3, 15 and 255 all divide 255. A 4-bit
        // 7, for example, becomes 7 * 255 / 15 = 119 in all three channels.
        for (int i = 0; i < w * h; i++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(r.pixels[i * 3 + c], values[i] * 255 / top) << bits << " bits, pixel " << i;
    }
}

TEST(PngRead, ColourTypesAndDepthsComeBackAsRgbOrRgba)
{
    ScopedTempDir dir("png");
    const int w = 6, h = 4;
    // 8 bytes per pixel is what the widest case, 16-bit RGBA, needs; the other cases use a shorter
    // piece from the front.
    std::vector<uint8_t> src = random_pixels(w * h * 8, 11);
    const png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Two alpha values for four palette entries: PNG treats the entries beyond the list as opaque,
    // which the s[0] < 2 test below relies on.
    const png_byte palette_alpha[2] = {0, 128};
    png_color_16 grey_key = {};
    // The keys are taken from pixel 0, so at least that pixel must come out transparent.
    grey_key.gray = src[0];
    png_color_16 rgb_key = {};
    rgb_key.red = src[0];
    rgb_key.green = src[1];
    rgb_key.blue = src[2];
    // channels is the count expected from the reader, bytes_per_pixel the layout stored in the
    // file. They differ often: 16-bit grey stores 2 bytes and reads as 3 channels, and a
    // transparency key turns 3 channels into 4. grey_trns stands for a key on RGB files as well.
    struct Case {
        const char *what;
        int colour_type, bit_depth, interlace, channels;
        int bytes_per_pixel;
        int palette, palette_trns, grey_trns;
    } cases[] = {
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8, 0, 3, 3, 0, 0, 0},
        {"rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 8, 1, 3, 3, 0, 0, 0},
        {"rgba 8 interlaced", PNG_COLOR_TYPE_RGBA, 8, 1, 4, 4, 0, 0, 0},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, 0, 3, 6, 0, 0, 0},
        {"rgba 16", PNG_COLOR_TYPE_RGBA, 16, 0, 4, 8, 0, 0, 0},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, 0, 3, 2, 0, 0, 0},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 4, 2, 0, 0, 0},
        {"grey 8 with key", PNG_COLOR_TYPE_GRAY, 8, 0, 4, 1, 0, 0, 1},
        {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, 4, 4, 0, 0, 0},
        {"rgb 8 with key", PNG_COLOR_TYPE_RGB, 8, 0, 4, 3, 0, 0, 1},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, 0, 3, 1, 1, 0, 0},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, 0, 4, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rows(src.begin(), src.begin() + w * h * c.bytes_per_pixel);
        // Keeps the random bytes within the four palette entries.
        if (c.palette)
            for (auto &b : rows)
                b &= 3;
        PngFixture f = {};
        f.width = w;
        f.height = h;
        f.colour_type = c.colour_type;
        f.bit_depth = c.bit_depth;
        f.interlace = c.interlace;
        f.rows = rows.data();
        f.row_bytes = (size_t)w * c.bytes_per_pixel;
        if (c.palette) {
            f.palette = palette;
            f.palette_count = 4;
        }
        if (c.palette_trns) {
            f.trns = palette_alpha;
            f.trns_count = 2;
        }
        if (c.grey_trns)
            f.trns_value = c.colour_type == PNG_COLOR_TYPE_RGB ? &rgb_key : &grey_key;
        std::string path = dir / "c.png";
        ASSERT_TRUE(png_fixture_write(path.c_str(), &f)) << c.what;
        Read r;
        read_png(path, &r);
        ASSERT_TRUE(r.ok) << c.what;
        ASSERT_EQ(r.channels, c.channels) << c.what;
        for (int i = 0; i < w * h; i++) {
            const uint8_t *s = rows.data() + (size_t)i * c.bytes_per_pixel;
            // Alpha starts opaque and is replaced where the file supplies one. For results with 3
            // channels the last loop never looks at it.
            uint8_t expect[4] = {0, 0, 0, 255};
            if (c.palette) {
                expect[0] = palette[s[0]].red;
                expect[1] = palette[s[0]].green;
                expect[2] = palette[s[0]].blue;
                if (c.palette_trns && s[0] < 2)
                    expect[3] = palette_alpha[s[0]];
            } else if (c.colour_type & PNG_COLOR_MASK_COLOR) {
                int step = c.bit_depth / 8; // the high byte of 16-bit samples
                // PNG stores 16-bit samples high byte first, so 16-bit RGB takes bytes 0, 2 and 4
                // of its 6.
                for (int k = 0; k < (c.colour_type & PNG_COLOR_MASK_ALPHA ? 4 : 3); k++)
                    expect[k] = s[k * step];
                if (c.grey_trns)
                    expect[3] = s[0] == rgb_key.red && s[1] == rgb_key.green && s[2] == rgb_key.blue ? 0 : 255;
            } else {
                // In grey with alpha the alpha follows the grey sample: byte 1 at 8 bits, byte 2
                // at 16.
                int step = c.bit_depth / 8;
                expect[0] = expect[1] = expect[2] = s[0];
                if (c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
                    expect[3] = s[step];
                if (c.grey_trns)
                    expect[3] = s[0] == grey_key.gray ? 0 : 255;
            }
            for (int k = 0; k < c.channels; k++)
                ASSERT_EQ(r.pixels[i * c.channels + k], expect[k]) << c.what << " pixel " << i << " channel " << k;
        }
        // The levels are built from the level read.
        size_t level0 = (size_t)w * h * c.channels;
        std::vector<uint8_t> levels(mip_chain_size(w, h, c.channels));
        memcpy(levels.data(), r.pixels, level0);
        mipmap_build(levels.data(), w, h, c.channels, 0);
        // The base level was copied from the result and would match itself, so only the part
        // behind it is compared.
        EXPECT_EQ(0, memcmp(r.pixels + level0, levels.data() + level0, levels.size() - level0)) << c.what;
    }
}

TEST(PngRead, ImageMagickPaletteWithTransparency)
{
    if (!tool_available("convert"))
        GTEST_SKIP() << "ImageMagick not installed";
    ScopedTempDir dir("png");
    // Four colours, one of them made transparent.
    const int w = 4, h = 2;
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0,
                                0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255, 0};
    file_write_all(dir / "src.ppm", ppm_bytes("P6", w, h, 255, rgb));
    // PNG8 makes the converter write a palette image. It may order the palette as it likes, so the
    // checks below go by colour and not by index.
    ASSERT_EQ(0, shell_run("cd '" + dir.path + "' && convert src.ppm -transparent '#0000ff' PNG8:pal.png"));
    // Makes sure the file really carries a transparency chunk; without one the test would not
    // reach the case it is for.
    if (tool_available("pngcheck")) {
        ASSERT_EQ(0, shell_run("pngcheck -v '" + (dir / "pal.png") + "' | grep -q tRNS"));
    }
    Read r;
    read_png(dir / "pal.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.channels, 4);
    for (int i = 0; i < w * h; i++) {
        bool blue = rgb[i * 3] == 0 && rgb[i * 3 + 1] == 0 && rgb[i * 3 + 2] == 255;
        EXPECT_EQ(r.pixels[i * 4 + 3], blue ? 0 : 255) << i;
        // The colour beneath a transparent pixel is left open; opaque pixels must keep theirs.
        if (!blue) {
            EXPECT_EQ(0, memcmp(r.pixels + i * 4, rgb.data() + i * 3, 3)) << i;
        }
    }
}

TEST(PngRead, NetpbmSixteenBitRgb)
{
    if (!tool_available("pnmtopng"))
        GTEST_SKIP() << "netpbm not installed";
    ScopedTempDir dir("png");
    const int w = 5, h = 3;
    // Six bytes per pixel are three 16-bit samples. The maximum of 65535 in the header is what
    // makes a P6 file hold two bytes per sample, high byte first.
    std::vector<uint8_t> samples = random_pixels(w * h * 6, 12);
    file_write_all(dir / "src.ppm", ppm_bytes("P6", w, h, 65535, samples));
    ASSERT_EQ(0, shell_run("cd '" + dir.path + "' && pnmtopng src.ppm > deep.png 2>/dev/null"));
    Read r;
    read_png(dir / "deep.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.channels, 3);
    // samples[i * 2] is the high byte of sample i: the reduction to 8 bits drops the low byte and
    // does not round.
    for (int i = 0; i < w * h * 3; i++)
        EXPECT_EQ(r.pixels[i], samples[i * 2]) << i;
}

TEST(PngRead, TextChunksBeforeAndAfterTheDataThenTheSidecar)
{
    ScopedTempDir dir("png");
    uint8_t rows[3] = {1, 2, 3};
    // Both lists end with a null pointer, which is how the fixture is told where the chunks stop.
    const char *before[] = {"first [mip_max_alpha]", "second", nullptr};
    const char *after[] = {"third", nullptr};
    PngFixture f = {};
    f.width = 1;
    f.height = 1;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows;
    f.row_bytes = 3;
    f.text_before = before;
    f.text_after = after;
    ASSERT_TRUE(png_fixture_write((dir / "t.png").c_str(), &f));
    file_write_all(dir / "t.png.info", "[compress]\nsidecar text");
    Read r;
    read_png(dir / "t.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_NE(r.text, nullptr);
    // The pieces are joined in file order with nothing between them, and the sidecar comes last. A
    // marker therefore works from a chunk or from the sidecar alike.
    EXPECT_STREQ(r.text, "first [mip_max_alpha]secondthird[compress]\nsidecar text");

    // Neither chunks nor sidecar: no text at all.
    f.text_before = f.text_after = nullptr;
    ASSERT_TRUE(png_fixture_write((dir / "plain.png").c_str(), &f));
    Read bare;
    read_png(dir / "plain.png", &bare);
    ASSERT_TRUE(bare.ok);
    // No text is a null pointer, not an empty string, so callers must test for it before searching
    // the text.
    EXPECT_EQ(bare.text, nullptr);
    // A sidecar alone is the text.
    file_write_all(dir / "plain.png.info", "[mip_custom]");
    // The image is the one just read as bare; the new sidecar alone makes the difference.
    Read side;
    read_png(dir / "plain.png", &side);
    ASSERT_TRUE(side.ok);
    EXPECT_STREQ(side.text, "[mip_custom]");
}

TEST(PngRead, MaxAlphaMarkerReachesTheReduction)
{
    ScopedTempDir dir("png");
    // One opaque pixel among three fully transparent ones, the case where averaging and taking the
    // maximum differ most.
    uint8_t rows[2 * 2 * 4] = {200, 100, 40, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PngFixture f = {};
    f.width = 2;
    f.height = 2;
    f.colour_type = PNG_COLOR_TYPE_RGBA;
    f.bit_depth = 8;
    f.rows = rows;
    f.row_bytes = 8;
    ASSERT_TRUE(png_fixture_write((dir / "a.png").c_str(), &f));
    Read plain;
    read_png(dir / "a.png", &plain);
    ASSERT_TRUE(plain.ok);
    // Level 1 starts after the 2 x 2 x 4 = 16 bytes of the base. Its averaged alpha is 255 / 4 =
    // 63.75, cut to 63.
    EXPECT_EQ(plain.pixels[16 + 3], 63);
    file_write_all(dir / "a.png.info", "[mip_max_alpha]");
    Read max;
    read_png(dir / "a.png", &max);
    ASSERT_TRUE(max.ok);
    EXPECT_EQ(max.pixels[16 + 3], 255);
    // Red is still 200, where a plain mean over the four pixels would be 50: the transparent
    // pixels add no black to the colour.
    EXPECT_EQ(max.pixels[16 + 0], 200);
}

TEST(PngRead, CustomMipLevelsComeFromTheFileImage)
{
    ScopedTempDir dir("png");
    // With [mip_custom] the file stacks the smaller levels under the image, so 96 rows are 64 of
    // image and 32 of levels.
    const int w = 64, h = 96;
    std::vector<uint8_t> rows((size_t)w * h * 3);
    // Each pixel encodes where it came from: row and column.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows stay below 96 and columns below 64, so each fits a byte and a pixel names its
            // own origin.
            rows[((size_t)y * w + x) * 3 + 0] = (uint8_t)y;
            rows[((size_t)y * w + x) * 3 + 1] = (uint8_t)x;
            rows[((size_t)y * w + x) * 3 + 2] = 1;
        }
    PngFixture f = {};
    f.width = w;
    f.height = h;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows.data();
    f.row_bytes = (size_t)w * 3;
    ASSERT_TRUE(png_fixture_write((dir / "m.png").c_str(), &f));
    file_write_all(dir / "m.png.info", "[mip_custom]");
    Read r;
    read_png(dir / "m.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.w, 64);
    // The reported height is that of the base level, 96 * 2 / 3, not that of the file.
    ASSERT_EQ(r.h, 64);
    // Expected origins: level 0 at (0,0), 1 at (64,0), 2 at (64,32), then stacking under level 2.
    const int origin[][2] = {{0, 0}, {64, 0}, {64, 32}, {80, 32}, {88, 32}, {92, 32}, {94, 32}};
    // Origins are row, then column. From level 2 on the column stays 32 and each row is the
    // previous one plus the previous height: 64 + 16 = 80, 80 + 8 = 88, and so on to 94.
    const uint8_t *level = r.pixels;
    int lw = 64, lh = 64;
    for (int k = 0; k < 7; k++) {
        for (int y = 0; y < lh; y++)
            for (int x = 0; x < lw; x++) {
                const uint8_t *p = level + ((size_t)y * lw + x) * 3;
                ASSERT_EQ(p[0], origin[k][0] + y) << "level " << k;
                ASSERT_EQ(p[1], origin[k][1] + x) << "level " << k;
            }
        // The result packs the levels back to back, although in the file they lie side by side and
        // below each other.
        level += (size_t)lw * lh * 3;
        lw /= 2;
        lh /= 2;
    }
    EXPECT_EQ(lw, 0); // the 1 x 1 level was the last one checked
}

TEST(PngRead, CustomMipMarkerWithBadHeightWarnsAndKeepsFullSize)
{
    ScopedTempDir dir("png");
    // A height of 5 cannot be split two to one between image and levels, so the marker cannot be
    // honoured.
    std::vector<uint8_t> rows(4 * 5 * 3, 50);
    PngFixture f = {};
    f.width = 4;
    f.height = 5;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows.data();
    f.row_bytes = 12;
    ASSERT_TRUE(png_fixture_write((dir / "odd.png").c_str(), &f));
    file_write_all(dir / "odd.png.info", "[mip_custom]");
    // Emptied first so that the count of 1 below covers this read alone.
    message_ring_clear();
    Read r;
    read_png(dir / "odd.png", &r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.h, 5);
    EXPECT_EQ(messages_with("Warning: Invalid height for custom MIP map in '"), 1);
    // Its levels are built as for any image.
    EXPECT_EQ(r.pixels[mip_chain_size(4, 5, 3) - 1], 50);
}

TEST(PngRead, NarrowCustomMipImageStaysInside)
{
    ScopedTempDir dir("png");
    std::vector<uint8_t> rows(1 * 6 * 3);
    // Red runs 0, 40, 80, 120, 160, 200 down the six rows, so a value tells which row it came
    // from.
    for (int i = 0; i < 6; i++)
        rows[i * 3] = (uint8_t)(i * 40);
    PngFixture f = {};
    f.width = 1;
    f.height = 6;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows.data();
    f.row_bytes = 3;
    ASSERT_TRUE(png_fixture_write((dir / "n.png").c_str(), &f));
    file_write_all(dir / "n.png.info", "[mip_custom]");
    Read r;
    read_png(dir / "n.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.h, 4);
    // Level 1 (1 x 2) is the file's rows 4 and 5; level 2 would lie right of the
    // image, so it is reduced from level 1.
    EXPECT_EQ(r.pixels[4 * 3], 160);
    EXPECT_EQ(r.pixels[5 * 3], 200);
    // Pixel 6 follows the 4 of the base and the 2 of level 1. It is their reduction, (160 + 200) /
    // 2 = 180, and not a value read from beyond the row.
    EXPECT_EQ(r.pixels[6 * 3], 180);
}

TEST(PngRead, DamagedFilesFail)
{
    ScopedTempDir dir("png");
    // Random pixels hardly compress, so the image data makes up nearly the whole file and both its
    // middle and its second half lie inside that data.
    std::vector<uint8_t> rows = random_pixels(40 * 30 * 3, 2);
    PngFixture f = {};
    f.width = 40;
    f.height = 30;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows.data();
    f.row_bytes = 120;
    ASSERT_TRUE(png_fixture_write((dir / "good.png").c_str(), &f));
    std::string good = file_read_all(dir / "good.png");
    // One row of 40000 pixels is small in total; it is the side, above the limit of 32768, that
    // must be refused.
    std::vector<uint8_t> wide_row(40000 * 3);
    PngFixture wide = f;
    wide.width = 40000;
    wide.height = 1;
    wide.rows = wide_row.data();
    wide.row_bytes = wide_row.size();
    ASSERT_TRUE(png_fixture_write((dir / "wide.png").c_str(), &wide));

    std::string corrupt = good;
    // Flips bits without changing the length, so the file looks whole and the damage shows only in
    // the data and its checksums.
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"signature only", good.substr(0, 8)},
        {"bad signature", "\x89PNX" + good.substr(4)},
        {"corrupt data", corrupt},
        {"too wide", file_read_all(dir / "wide.png")},
        {"empty", ""},
    };
    // Both readers get the same bytes, since colour and height images can each come from a damaged
    // file.
    for (const Case &c : cases) {
        file_write_all(dir / "bad.png", c.bytes);
        Read r;
        read_png(dir / "bad.png", &r);
        EXPECT_FALSE(r.ok) << c.what;
        uint16_t *values = nullptr;
        int w, h;
        EXPECT_FALSE(image_read_png_gray16((dir / "bad.png").c_str(), &values, &w, &h)) << c.what;
    }
    Read missing;
    read_png(dir / "no-such.png", &missing);
    EXPECT_FALSE(missing.ok);
}

TEST(PngRead, ChunkLengthsDoNotDecideHowMuchMemoryIsTaken)
{
    ScopedTempDir dir("png");
    std::vector<uint8_t> rows = random_pixels(4 * 4 * 3, 3);
    // 3 MiB per chunk, so the first one alone already exceeds the 1 MiB that an image's text may
    // hold.
    std::string big_text(3 << 20, 'x');
    const char *texts[] = {big_text.c_str(), big_text.c_str(), nullptr};
    PngFixture f = {};
    f.width = 4;
    f.height = 4;
    f.colour_type = PNG_COLOR_TYPE_RGB;
    f.bit_depth = 8;
    f.rows = rows.data();
    f.row_bytes = 12;
    ASSERT_TRUE(png_fixture_write((dir / "small.png").c_str(), &f));
    std::string small = file_read_all(dir / "small.png");
    f.text_before = texts;
    ASSERT_TRUE(png_fixture_write((dir / "texts.png").c_str(), &f));

    // Headers claiming about 2 GB of data in files of a few dozen bytes, as the
    // fuzzer found them: text (the data ends early) and an unknown chunk before
    // the image data.
    std::string huge_text = std::string("\x7e\x00\x00\x1d", 4) + "tEXtComment" + std::string(1, '\0') + "[V7";
    // The leading four bytes are the chunk length, high byte first: 0x7ffffff0 is 2147483632, just
    // under the largest length PNG allows. Behind the type there is only a name and its zero byte,
    // and the rest of the small file comes nowhere near the claim.
    std::string huge_other = std::string("\x7f\xff\xff\xf0", 4) + "sPLTpalette" + std::string(1, '\0');
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"text, file ends", small.substr(0, 33) + huge_text},
        {"text before the data", png_with_chunk_after_header(small, huge_text)},
        {"suggested palette", png_with_chunk_after_header(small, huge_other)},
    };
    in_child([&] {
#ifdef PNG_TEST_MALLOC_HOOKS
        // Installed after the fixtures have been built, so their own large strings are not
        // counted; what is measured from here on are the reads and the small files written for
        // them.
        ASSERT_TRUE(__sanitizer_install_malloc_and_free_hooks(largest_allocation_hook, no_free_hook));
#endif
        for (const Case &c : cases) {
            file_write_all(dir / "bad.png", c.bytes);
            Read r;
            read_png(dir / "bad.png", &r);
            EXPECT_FALSE(r.ok) << c.what;
            uint16_t *values = nullptr;
            int w, h;
            EXPECT_FALSE(image_read_png_gray16((dir / "bad.png").c_str(), &values, &w, &h)) << c.what;
        }
#ifdef PNG_TEST_MALLOC_HOOKS
        // 64 MiB leaves ample room for ordinary buffers and is still far below the 2 GB the chunk
        // headers claim.
        EXPECT_LT(g_largest_allocation, (size_t)64 << 20);
#endif
        // Large text still reads, up to the 1 MB an image's text may hold; the
        // rest is dropped, and the log says so, naming the file.
        log_restart(dir / "log.txt");
        Read r;
        read_png(dir / "texts.png", &r);
        ASSERT_TRUE(r.ok);
        ASSERT_NE(r.text, nullptr);
        // strlen leaves out the terminator, so the limit is 1048576 characters of text. The image
        // itself loads; too much text is no reason to refuse it.
        EXPECT_EQ(strlen(r.text), (size_t)1 << 20);
        log_restart("");
        EXPECT_NE(file_read_all(dir / "log.txt").find("Image text past 1048576 bytes ignored in '" + (dir / "texts.png")),
                  std::string::npos);
    });
}

// Compressed text of a few kilobytes standing for megabytes, many times over:
// inflated only as far as the image text has room, in either text chunk form.
TEST(PngRead, CompressedTextBombsStopAtTheTextsRoom)
{
    ScopedTempDir dir("png");
    for (const char *type : {"zTXt", "iTXt"}) {
        file_write_all(dir / "bomb.png", png_file(4, 4, 0, text_chunks(type, 40, 7 << 20)));
        in_child([&] {
            log_restart(dir / "log.txt");
            Read r;
            read_png(dir / "bomb.png", &r);
            ASSERT_TRUE(r.ok) << type;
            ASSERT_NE(r.text, nullptr);
            EXPECT_EQ(strlen(r.text), (size_t)1 << 20) << type;
            EXPECT_EQ(r.text[0], 'a');
            log_restart("");
            std::string log = file_read_all(dir / "log.txt");
            size_t said = log.find("Image text past 1048576 bytes ignored in");
            EXPECT_NE(said, std::string::npos) << type;
            // The search resumes behind the first hit, so this passes only if the message was
            // logged once, however many chunks ran past the limit.
            EXPECT_EQ(log.find("Image text past", said + 1), std::string::npos) << type;
            // The heights reader keeps no text and inflates none.
            uint16_t *values = nullptr;
            int w, h;
            ASSERT_TRUE(image_read_png_gray16((dir / "bomb.png").c_str(), &values, &w, &h));
            free(values);
        });
    }
}

TEST(PngGray16, EightBitGreyWidensAndSixteenBitRoundTrips)
{
    ScopedTempDir dir("png");
    uint8_t grey[3] = {0, 1, 255};
    PngFixture f = {};
    f.width = 3;
    f.height = 1;
    f.colour_type = PNG_COLOR_TYPE_GRAY;
    f.bit_depth = 8;
    f.rows = grey;
    f.row_bytes = 3;
    ASSERT_TRUE(png_fixture_write((dir / "g8.png").c_str(), &f));
    uint16_t *values;
    int w, h;
    ASSERT_TRUE(image_read_png_gray16((dir / "g8.png").c_str(), &values, &w, &h));
    EXPECT_EQ(values[0], 0);
    // Widening repeats the byte, which equals multiplying by 257: 1 becomes 0x0101 = 257 and 255
    // becomes 65535, so black and white stay at the ends of the range.
    EXPECT_EQ(values[1], 257);
    EXPECT_EQ(values[2], 65535);
    free(values);

    // Our writer, checked by pngcheck and read back.
    const int W = 33, H = 7;
    std::vector<uint16_t> heights(W * H);
    // The product wraps at 32 bits and its upper half is kept, which scatters the values over the
    // full 16 bits. i = 1 gives 0x9E37, whose two bytes differ, so a swapped byte order would
    // show.
    for (int i = 0; i < W * H; i++)
        heights[i] = (uint16_t)(i * 2654435761u >> 16);
    ASSERT_TRUE(image_write_png_gray16((dir / "h.png").c_str(), heights.data(), W, H));
    if (tool_available("pngcheck")) {
        EXPECT_EQ(0, shell_run("pngcheck -q '" + (dir / "h.png") + "'"));
    }
    ASSERT_TRUE(image_read_png_gray16((dir / "h.png").c_str(), &values, &w, &h));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    EXPECT_EQ(0, memcmp(values, heights.data(), heights.size() * 2));
    free(values);
    // The file holds them big-endian, as netpbm reads them.
    if (tool_available("pngtopnm")) {
        ASSERT_EQ(0, shell_run("pngtopnm '" + (dir / "h.png") + "' > '" + (dir / "h.pgm") + "' 2>/dev/null"));
        std::string pgm = file_read_all(dir / "h.pgm");
        // Taken from the end of the file, so the length of the text header need not be known: 33 *
        // 7 * 2 = 462 bytes.
        std::string body = pgm.substr(pgm.size() - heights.size() * 2);
        for (int i = 0; i < W * H; i++)
            ASSERT_EQ(((uint8_t)body[i * 2] << 8) | (uint8_t)body[i * 2 + 1], heights[i]) << i;
    }
}

TEST(PngGray16, ColourAndPaletteReduceToGrey)
{
    ScopedTempDir dir("png");
    // Equal channels stay that value whatever the weights.
    uint8_t rgba[2 * 4] = {10, 10, 10, 77, 200, 200, 200, 0};
    PngFixture f = {};
    f.width = 2;
    f.height = 1;
    f.colour_type = PNG_COLOR_TYPE_RGBA;
    f.bit_depth = 8;
    f.rows = rgba;
    f.row_bytes = 8;
    ASSERT_TRUE(png_fixture_write((dir / "c.png").c_str(), &f));
    uint16_t *values;
    int w, h;
    ASSERT_TRUE(image_read_png_gray16((dir / "c.png").c_str(), &values, &w, &h));
    EXPECT_EQ(values[0], 10 * 257);
    EXPECT_EQ(values[1], 200 * 257);
    free(values);
    const png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    uint8_t index[1] = {0x40}; // 2-bit indices 1, 0, 0, 0
    // The fixture is reused, so whatever is not set again, such as the height of 1, carries over
    // from the RGBA file.
    f.width = 4;
    f.colour_type = PNG_COLOR_TYPE_PALETTE;
    f.bit_depth = 2;
    f.palette = palette;
    f.palette_count = 2;
    f.rows = index;
    f.row_bytes = 1;
    ASSERT_TRUE(png_fixture_write((dir / "p.png").c_str(), &f));
    ASSERT_TRUE(image_read_png_gray16((dir / "p.png").c_str(), &values, &w, &h));
    // Index 1 is white, and 255 widens to 65535. Returning the bare index would give a tiny value
    // instead.
    EXPECT_EQ(values[0], 65535);
    EXPECT_EQ(values[1], 0);
    free(values);
    // A palette with transparency expands to RGBA; its alpha is stripped like any other.
    const png_byte trns[2] = {0, 255};
    // The indices alternate, so an alpha left between the samples would shift the later values and
    // break the pattern 65535, 0, 65535, 0.
    uint8_t indices[4] = {1, 0, 1, 0};
    f.bit_depth = 8;
    f.trns = trns;
    f.trns_count = 2;
    f.rows = indices;
    f.row_bytes = 4;
    ASSERT_TRUE(png_fixture_write((dir / "pt.png").c_str(), &f));
    ASSERT_TRUE(image_read_png_gray16((dir / "pt.png").c_str(), &values, &w, &h));
    ASSERT_EQ(w, 4);
    EXPECT_EQ(values[0], 65535);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 65535);
    EXPECT_EQ(values[3], 0);
    free(values);
}

TEST(PngWrite, ScreenshotRowsAreWrittenBottomUp)
{
    ScopedTempDir dir("png");
    const int w = 3, h = 4;
    // One red row in a black frame shows which way up the picture was written. OpenGL hands back
    // the bottom row first, so the first row in memory belongs at the foot of the image.
    std::vector<uint8_t> frame(w * h * 3, 0);
    for (int x = 0; x < w; x++)
        frame[x * 3] = 255; // first row in memory: red
    ASSERT_TRUE(image_write_png_rgb((dir / "shot.png").c_str(), frame.data(), w, h));
    if (tool_available("pngcheck")) {
        EXPECT_EQ(0, shell_run("pngcheck -q '" + (dir / "shot.png") + "'"));
    }
    Read r;
    read_png(dir / "shot.png", &r);
    ASSERT_TRUE(r.ok);
    for (int y = 0; y < h; y++)
        EXPECT_EQ(r.pixels[(y * w) * 3], y == h - 1 ? 255 : 0) << y;
    // A second reader matters here: if our reader and writer both turned the image over, the check
    // above would still pass.
    if (tool_available("pngtopnm")) {
        ASSERT_EQ(0, shell_run("pngtopnm '" + (dir / "shot.png") + "' > '" + (dir / "shot.ppm") + "' 2>/dev/null"));
        std::string ppm = file_read_all(dir / "shot.ppm");
        std::string body = ppm.substr(ppm.size() - frame.size());
        // (h - 1) * w * 3 = 27 is where the last row of the picture begins.
        EXPECT_EQ((uint8_t)body[(h - 1) * w * 3], 255);
        EXPECT_EQ((uint8_t)body[0], 0);
    }
    // No file can be made in a missing read-only place.
    EXPECT_FALSE(image_write_png_rgb("/proc/no/such/shot.png", frame.data(), w, h));
}

TEST(PngWrite, RgbaWithTextRoundTrips)
{
    ScopedTempDir dir("png");
    const int w = 9, h = 5;
    std::vector<uint8_t> rgba = random_pixels(w * h * 4, 21);
    ASSERT_TRUE(image_write_png((dir / "t.png").c_str(), rgba.data(), w, h, 4, "[compress][mip_max_alpha]"));
    if (tool_available("pngcheck")) {
        EXPECT_EQ(0, shell_run("pngcheck -q '" + (dir / "t.png") + "'"));
        EXPECT_EQ(0, shell_run("pngcheck -t '" + (dir / "t.png") + "' | grep -q 'mip_max_alpha'"));
    }
    Read r;
    read_png(dir / "t.png", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.channels, 4);
    // Compared in memory order: unlike image_write_png_rgb, this writer keeps the first row at the
    // top.
    EXPECT_EQ(0, memcmp(r.pixels, rgba.data(), rgba.size()));
    // No .info file was written, so this text can come only from the PNG itself.
    EXPECT_STREQ(r.text, "[compress][mip_max_alpha]");
    std::vector<uint8_t> rgb = random_pixels(w * h * 3, 22);
    ASSERT_TRUE(image_write_png((dir / "n.png").c_str(), rgb.data(), w, h, 3, nullptr));
    Read n;
    read_png(dir / "n.png", &n);
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.channels, 3);
    // Null text writes no text chunk, and the reader then reports null again.
    EXPECT_EQ(n.text, nullptr);
    EXPECT_EQ(0, memcmp(n.pixels, rgb.data(), rgb.size()));
}

TEST(ImageLoadRgba, PngRgbIsWidenedAndDeltaFilesAreRead)
{
    ScopedTempDir dir("png");
    std::vector<uint8_t> rgb = random_pixels(4 * 4 * 3, 31);
    ASSERT_TRUE(image_write_png((dir / "a.png").c_str(), rgb.data(), 4, 4, 3, nullptr));
    MipChain *chain;
    int w, h;
    ASSERT_TRUE(image_load_rgba((dir / "a.png").c_str(), &chain, &w, &h));
    // Walks all levels, 16 + 4 + 1 = 21 pixels, because the widening to RGBA has to give the
    // reduced levels an opaque alpha too.
    for (size_t i = 0; i < mip_chain_pixels(4, 4); i++)
        ASSERT_EQ(chain[i * 4 + 3], 255);
    EXPECT_EQ(0, memcmp(chain, rgb.data(), 3));
    free(chain);
    file_write_all(dir / "b.v6", std::string("V6\n1 1\n") + "\x05\x06\x07");
    ASSERT_TRUE(image_load_rgba((dir / "b.v6").c_str(), &chain, &w, &h));
    EXPECT_EQ(chain[0], 5);
    // A V6 file has no alpha and reads as 0 here, while an RGB PNG through the same loader gets
    // 255. Callers cannot take the alpha of a V6 as opaque.
    EXPECT_EQ(chain[3], 0);
    free(chain);
    file_write_all(dir / "c.ppm", ppm_bytes("P6", 1, 1, 255, {1, 2, 3}));
    // The loader takes PNG and the delta formats; a P6 file is refused here although
    // image_read_rgb accepts it.
    EXPECT_FALSE(image_load_rgba((dir / "c.ppm").c_str(), &chain, &w, &h));
}
