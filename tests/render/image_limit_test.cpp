// One limit on the total pixels of every image read from outside: a header of a
// few bytes must not make a reader take gigabytes, fill them and build their
// levels. Big images are refused before anything is allocated, with a log line.
#include "files/stream.h"
#include "render/image.h"
#include "render/image_png.h"

#include "tests/render/png_fixture.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define LIMIT_TEST_MALLOC_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIMIT_TEST_MALLOC_HOOKS 1
#endif
#endif

#ifdef LIMIT_TEST_MALLOC_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
size_t g_limit_largest_allocation;
void limit_allocation_hook(const volatile void *, size_t size)
{
    if (size > g_limit_largest_allocation)
        g_limit_largest_allocation = size;
}
void limit_free_hook(const volatile void *) {}
#endif

enum Reader { READ_RGB, READ_PGM, READ_DELTA3, READ_DELTA4, READ_PNG, READ_PNG_GRAY16, READ_RGBA };

int read_with(Reader reader, const std::string &path)
{
    MipChain *chain = nullptr;
    uint8_t *grey = nullptr;
    uint16_t *values = nullptr;
    int w = 0, h = 0, channels = 0, ok = 0;
    if (reader == READ_PNG)
        ok = image_read_png(path.c_str(), &chain, &w, &h, &channels, nullptr);
    else if (reader == READ_PNG_GRAY16)
        ok = image_read_png_gray16(path.c_str(), &values, &w, &h);
    else if (reader == READ_RGBA)
        ok = image_load_rgba(path.c_str(), &chain, &w, &h);
    else {
        Stream *s = stream_open(path.c_str(), "rb");
        if (!s)
            return -1;
        char magic[16] = {};
        if (reader == READ_RGB)
            ok = image_read_rgb(s, &chain, &w, &h);
        else if (reader == READ_PGM)
            ok = image_read_pgm(s, &grey, &w, &h);
        else if (stream_scanf(s, "%15s", magic) == 1)
            ok = image_read_delta(magic, s, reader == READ_DELTA3 ? 3 : 4, &chain, &w, &h);
        stream_close(s);
    }
    free(chain);
    free(grey);
    free(values);
    return ok;
}

// A well-formed, highly compressible 1-bit grey PNG: a few kilobytes that
// decode to width x height pixels.
bool write_blank_png(const std::string &path, int width, int height)
{
    std::vector<uint8_t> rows((size_t)(width + 7) / 8 * height, 0);
    PngFixture f = {};
    f.width = width;
    f.height = height;
    f.colour_type = PNG_COLOR_TYPE_GRAY;
    f.bit_depth = 1;
    f.rows = rows.data();
    f.row_bytes = (size_t)(width + 7) / 8;
    return png_fixture_write(path.c_str(), &f);
}

} // namespace

TEST(ImageLimit, TotalPixelsAreBoundedNotOnlyTheSides)
{
    struct Case {
        int w, h, valid;
    } cases[] = {
        {4097, 4097, 1},        // the biggest terrain
        {8192, 4096, 1},        // exactly the limit
        {32768, 1024, 1},       // a long side at the limit
        {8192, 4097, 0},        // one row over
        {32768, 32768, 0},      // both sides at their limit
        {32768, 1025, 0},
        {32769, 1, 0},
        {0, 7, 0},
        {7, -1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(image_size_valid(c.w, c.h), c.valid) << c.w << "x" << c.h;
        EXPECT_EQ(image_size_accept(c.w, c.h), c.valid) << c.w << "x" << c.h;
    }
}

TEST(ImageLimit, EveryReaderRefusesBigHeadersBeforeAllocating)
{
    ScopedTempDir dir("limit");
    const std::string small_body(64, '\x01');
    struct Case {
        const char *what;
        Reader reader;
        std::string bytes; // empty: the blank PNG below
    } cases[] = {
        // 21 bytes that used to fill 4.3 GB and build its levels.
        {"plain PPM, both sides at the limit", READ_RGB, "P3 32768 32768 255\nx"},
        {"plain PPM, one row over", READ_RGB, "P3 8192 4097 255\nx"},
        {"raw PPM", READ_RGB, "P6 8192 4097 255\n" + small_body},
        {"plain PGM", READ_PGM, "P2 32768 32768 255\nx"},
        {"raw PGM", READ_PGM, "P5 8192 4097 255\n" + small_body},
        {"V6 as RGB", READ_RGB, "V6 8192 4097\n" + small_body},
        {"V6", READ_DELTA3, "V6 8192 4097\n" + small_body},
        {"V7", READ_DELTA4, "V7 32768 32768\n" + small_body},
        {"V7 through the RGBA loader", READ_RGBA, "V7 8192 4097\n" + small_body},
        {"PNG", READ_PNG, ""},
        {"PNG as heights", READ_PNG_GRAY16, ""},
        {"PNG through the RGBA loader", READ_RGBA, ""},
    };
    ASSERT_TRUE(write_blank_png(dir / "big.png", 8192, 4097));
    in_child([&] {
        log_restart(dir / "log.txt");
#ifdef LIMIT_TEST_MALLOC_HOOKS
        ASSERT_TRUE(__sanitizer_install_malloc_and_free_hooks(limit_allocation_hook, limit_free_hook));
#endif
        int refused = 0;
        for (const Case &c : cases) {
            std::string path = dir / "big.png";
            if (!c.bytes.empty()) {
                path = dir / "big.img";
                file_write_all(path, c.bytes);
            }
            EXPECT_EQ(read_with(c.reader, path), 0) << c.what;
            refused++;
        }
#ifdef LIMIT_TEST_MALLOC_HOOKS
        EXPECT_LT(g_limit_largest_allocation, (size_t)32 << 20);
#endif
        std::string log = file_read_all(dir / "log.txt");
        size_t lines = 0;
        for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1))
            lines++;
        EXPECT_EQ(lines, (size_t)refused) << log;
        EXPECT_NE(log.find("Image of 32768x32768 pixels refused"), std::string::npos) << log;
    });
}

TEST(ImageLimit, ImagesAtTheLimitStillLoad)
{
    ScopedTempDir dir("limit");
    ASSERT_TRUE(write_blank_png(dir / "terrain.png", 4097, 4097));
    uint16_t *values = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(image_read_png_gray16((dir / "terrain.png").c_str(), &values, &w, &h));
    EXPECT_EQ(w, 4097);
    EXPECT_EQ(h, 4097);
    EXPECT_EQ(values[(size_t)4097 * 4097 - 1], 0);
    free(values);
    // The plain text format at the limit, its samples stopping at garbage: refused
    // at once, without filling the image.
    file_write_all(dir / "wide.ppm", "P3 32768 1024 255 9 x");
    MipChain *chain = nullptr;
    Stream *s = stream_open((dir / "wide.ppm").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(image_read_rgb(s, &chain, &w, &h));
    stream_close(s);
}

// The custom-mip chain is a second allocation sized by the file: when it cannot be
// had, the load fails instead of ending the game.
TEST(ImageLimit, CustomMipChainThatCannotBeHadFailsTheLoad)
{
    in_child([] {
        uint8_t pixel[4] = {1, 2, 3, 4};
        EXPECT_EQ(png_custom_mips(pixel, 1 << 30, 3 << 20, 4, 0), nullptr);
    });
}
