// Texture creation on Mesa's llvmpipe, checked by GL state: level sizes and
// contents, wrap and filter parameters, border colour and the memory count.
#include "render/render_settings.h"
#include "render/texture.h"

#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs body with a current GL context in a child process.
void with_gl(const std::function<void()> &body)
{
    // GTEST_SKIP returns from this helper only, not from the test that called it. Checks the test
    // made before calling with_gl have therefore already run and still count.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([&] {
        // An ASSERT failure in this lambda leaves only the lambda, which is enough to keep body
        // from running without a context.
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL window on this display";
        // The GL backend is selected only once a context is current, since the GL calls behind it
        // need one.
        g_texture_backend = &TEXTURE_BACKEND_GL;
        body();
        // Error flags stay set until they are read, so this one query catches an error raised
        // anywhere in body. It has to come before the window closes, while the context is still
        // current.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        vesk_gl_window_close(window);
    });
}

// Fills the whole chain with seeded noise, then lets mipmap_build overwrite the smaller levels
// from level 0. The levels lie back to back in one buffer, largest first.
std::vector<uint8_t> chain_of(int w, int h, int channels, uint32_t seed)
{
    std::vector<uint8_t> chain = random_pixels(mip_chain_size(w, h, channels), seed);
    mipmap_build(chain.data(), w, h, channels, 0);
    return chain;
}

} // namespace

TEST(TextureGl, EveryLevelIsUploadedFromItsPlaceInTheChain)
{
    with_gl([] {
        std::vector<uint8_t> chain = chain_of(4, 1, 4, 1);
        // The counter is global, so the test measures the difference made by one call. For 4 x 1
        // RGBA that is 4, 2 and 1 pixels of 4 bytes each, 28 in total.
        unsigned long before = g_texture_memory;
        TextureId id = texture_create(chain.data(), 4, 1, 4, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(g_texture_memory - before, 16u + 8u + 4u);
        // The height is already 1 and stays there while the width goes on halving.
        const int sizes[][2] = {{4, 1}, {2, 1}, {1, 1}};
        size_t offset = 0;
        for (int level = 0; level < 3; level++) {
            EXPECT_EQ(gl_level_param(id, level, GL_TEXTURE_WIDTH), sizes[level][0]);
            EXPECT_EQ(gl_level_param(id, level, GL_TEXTURE_HEIGHT), sizes[level][1]);
            std::vector<uint8_t> px = gl_level_pixels(id, level, 4);
            EXPECT_EQ(0, memcmp(px.data(), chain.data() + offset, px.size())) << "level " << level;
            // The step is the size read back, so the offsets are 0, 16 and 24. A level of the
            // wrong size would also shift every later comparison.
            offset += px.size();
        }
        EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
        EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        // Starts at ones so that a query that writes nothing cannot pass for the expected zeros.
        GLfloat border[4] = {1, 1, 1, 1};
        // The query reads whatever texture is bound to GL_TEXTURE_2D, so it must run before the
        // unbinding below.
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        for (float c : border)
            EXPECT_EQ(c, 0.0f);
        // Left unbound.
        glBindTexture(GL_TEXTURE_2D, 0);
    });
}

TEST(TextureGl, WrapFiltersAndNoMips)
{
    with_gl([] {
        // An 8 x 4 image has the levels 8 x 4, 4 x 2, 2 x 1 and 1 x 1, which is where the 4 in the
        // table comes from.
        std::vector<uint8_t> chain = chain_of(8, 4, 3, 2);
        struct Case {
            int flags;
            GLint wrap_s, wrap_t, min_filter;
            int levels;
        } cases[] = {
            {TEXTURE_REPEAT_S, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, 4},
            {TEXTURE_REPEAT_T, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, 4},
            {TEXTURE_REPEAT_S | TEXTURE_REPEAT_T, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, 4},
            {TEXTURE_NO_MIPS, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, 1},
        };
        for (const Case &c : cases) {
            unsigned long before = g_texture_memory;
            TextureId id = texture_create(chain.data(), 8, 4, 3, c.flags);
            EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_WRAP_S), c.wrap_s) << c.flags;
            EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_WRAP_T), c.wrap_t) << c.flags;
            EXPECT_EQ(gl_tex_param(id, GL_TEXTURE_MIN_FILTER), c.min_filter) << c.flags;
            // Looks at the last level that should exist: the 1 x 1 end of a full chain, or level 0
            // at width 8 when there are no mips.
            EXPECT_EQ(gl_level_param(id, c.levels - 1, GL_TEXTURE_WIDTH), c.levels == 1 ? 8 : 1);
            // GL reports width 0 for a level that was never specified, so this shows that nothing
            // was uploaded past the last expected level.
            EXPECT_EQ(gl_level_param(id, c.levels, GL_TEXTURE_WIDTH), 0) << c.flags;
            // Without mips only level 0 counts, 96 bytes. The full chain is 96 + 24 + 6 + 3 = 129.
            unsigned long expect = c.levels == 1 ? 8 * 4 * 3 : (unsigned long)mip_chain_size(8, 4, 3);
            EXPECT_EQ(g_texture_memory - before, expect) << c.flags;
        }
        EXPECT_EQ(texture_create_nomip(chain.data(), 8, 4, 3) != 0, true);
        TextureId clamped = texture_create_clamped(chain.data(), 8, 4, 3);
        EXPECT_EQ(gl_tex_param(clamped, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    });
}

TEST(TextureGl, BorderColourIsTheCommonestEdgeColour)
{
    // GL-free first: the bins.
    std::vector<uint8_t> px(mip_chain_size(4, 4, 3), 0);
    // Only level 0 is filled. The smaller levels stay black, and the expected pure red shows that
    // they do not enter the count.
    for (int i = 0; i < 16; i++)
        px[i * 3] = 255;
    // Pixel 5 is x 1, y 1, one of the four pixels of a 4 x 4 image that touch no edge.
    px[5 * 3 + 1] = 200; // an inner pixel does not count
    float colour[4];
    texture_border_colour(px.data(), 4, 4, 3, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 0.0f);
    // Corners count twice: a blue top row is 6 of the 16 edge counts, so the
    // green of the other edges wins.
    std::vector<uint8_t> two(mip_chain_size(4, 4, 3), 0);
    // 110 * 7 / 255 is 3 in integer arithmetic, and bin 3 comes back as 3 / 7.
    for (int i = 0; i < 16; i++)
        two[i * 3 + 1] = 110; // green bin 3
    // The recoloured top row leaves green with 10 counts: 3 on each side and 4 along the bottom.
    // Blue, with 6, must not be mixed into the result.
    for (int x = 0; x < 4; x++) {
        two[x * 3 + 1] = 0;
        two[x * 3 + 2] = 255;
    }
    texture_border_colour(two.data(), 4, 4, 3, colour);
    EXPECT_FLOAT_EQ(colour[1], 3.0f / 7.0f);
    EXPECT_EQ(colour[2], 0.0f);
    // Bins are channel * 7 / 255: only full intensity reaches 1.
    std::vector<uint8_t> dim(mip_chain_size(2, 2, 3), 250);
    // In a 2 x 2 image every pixel is a corner. 250 * 7 / 255 truncates to 6, so a nearly white
    // image gives 6 / 7 and not 1.
    texture_border_colour(dim.data(), 2, 2, 3, colour);
    EXPECT_FLOAT_EQ(colour[0], 6.0f / 7.0f);
    with_gl([] {
        std::vector<uint8_t> red(mip_chain_size(4, 4, 3), 0);
        for (int i = 0; i < 16; i++)
            red[i * 3] = 255;
        // Flags of 0 upload every level, so the smaller ones must be built before the texture is
        // created.
        mipmap_build_rgb(red.data(), 4, 4);
        TextureId id = texture_create(red.data(), 4, 4, 3, 0);
        GLfloat border[4] = {};
        // The parameter query has no texture argument, so the texture is bound explicitly first.
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        EXPECT_FLOAT_EQ(border[0], 1.0f);
        EXPECT_FLOAT_EQ(border[1], 0.0f);
        EXPECT_FLOAT_EQ(border[2], 0.0f);
        EXPECT_FLOAT_EQ(border[3], 0.0f);
    });
}

TEST(TextureFit, LevelSkipAndPowerOfTwoFitting)
{
    in_child([] {
        // The fake backend records what it is handed, so this test needs no display and can look
        // at the fitted pixels directly.
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        // The cases agree with skipping a level only while both sides are above 128, then rounding
        // each side up to a power of two. 300 x 200 with one skip becomes 150 x 100 and then 256 x
        // 128. 1024 x 1024 with four skips stops after three, at 128.
        struct Case {
            int w, h, skip;
            int expect_w, expect_h;
        } cases[] = {
            {512, 256, 2, 256, 128}, // the second skip is refused at 128
            {256, 64, 3, 256, 64},
            {300, 200, 0, 512, 256},
            {300, 200, 1, 256, 128},
            {100, 64, 0, 128, 64},
            {1, 1, 4, 1, 1},
            {1024, 1024, 4, 128, 128},
        };
        for (const Case &c : cases) {
            std::vector<uint8_t> chain = chain_of(c.w, c.h, 3, 7);
            TextureId id = texture_create_fitted(chain.data(), c.w, c.h, 3, c.skip, 0);
            FakeTexture *t = fake_texture(id);
            EXPECT_EQ(t->width, c.expect_w) << c.w << "x" << c.h << " skip " << c.skip;
            EXPECT_EQ(t->height, c.expect_h) << c.w << "x" << c.h << " skip " << c.skip;
        }
        // A skipped power-of-two chain hands over its own level 1.
        std::vector<uint8_t> chain = chain_of(512, 256, 4, 8);
        TextureId id = texture_create_fitted(chain.data(), 512, 256, 4, 1, 0);
        // Level 1 starts right after the 512 * 256 * 4 bytes of level 0. Equality here means the
        // stored level was used and the image was not sampled again.
        EXPECT_EQ(0, memcmp(fake_texture(id)->level0.data(), chain.data() + 512 * 256 * 4, 256 * 128 * 4));
        // Nearest sampling: destination (i, j) from source row i*h/H, column j*w/W.
        std::vector<uint8_t> odd = chain_of(3, 1, 3, 9);
        id = texture_create_fitted(odd.data(), 3, 1, 3, 0, 0);
        const std::vector<uint8_t> &l0 = fake_texture(id)->level0;
        // Width 3 is stretched to 4, so the source column is j * 3 / 4 in integers: 0, 0, 1, 2.
        const int columns[4] = {0, 0, 1, 2};
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(0, memcmp(l0.data() + j * 3, odd.data() + columns[j] * 3, 3)) << j;
    });
}

TEST(TextureFit, ImageFitPow2SkipsBeforeResampling)
{
    // The flag same marks the cases where nothing has to change and the caller gets its own
    // pointer back. 64 x 32 is one of them although two skips are asked for, because it is too
    // small to lose a level.
    struct Case {
        int w, h, skip;
        int expect_w, expect_h;
        bool same;
    } cases[] = {
        {300, 200, 1, 256, 128, false}, // 150 x 100 first
        {129, 129, 1, 64, 64, false},
        {256, 256, 0, 256, 256, true},
        {256, 256, 1, 128, 128, false},
        {64, 32, 2, 64, 32, true},
        {5, 3, 0, 8, 4, false},
    };
    for (const Case &c : cases) {
        MipChain *chain = mip_chain_alloc(c.w, c.h, 4);
        // Noise fills every level here, not only level 0, so the stored level 1 cannot be mistaken
        // for one computed from level 0.
        std::vector<uint8_t> src = random_pixels(mip_chain_size(c.w, c.h, 4), 3);
        memcpy(chain, src.data(), src.size());
        // Width and height are passed by pointer and overwritten with the fitted size, so copies
        // keep the case table intact.
        int w = c.w, h = c.h;
        MipChain *out = image_fit_pow2(chain, &w, &h, 4, c.skip);
        EXPECT_EQ(w, c.expect_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expect_h) << c.w << "x" << c.h;
        EXPECT_EQ(out == chain, c.same) << c.w << "x" << c.h;
        if (c.w == 256 && c.skip == 1) {
            // After one skip the result must equal the rest of the source chain, from level 1 down
            // to 1 x 1.
            EXPECT_EQ(0, memcmp(out, src.data() + 256 * 256 * 4, mip_chain_size(128, 128, 4)));
        }
        // Only the result is freed: image_fit_pow2 takes over the chain it is given, and may
        // return that same pointer.
        free(out);
    }
}

TEST(TextureGl, CompressionIsCountedByTheDriversSizes)
{
    with_gl([] {
        // Compression is expected from GL 2 on; the next test covers the versions below.
        ASSERT_GE(g_gl_caps.major, 2);
        std::vector<uint8_t> chain = chain_of(64, 64, 3, 4);
        unsigned long before = g_texture_memory;
        TextureId id = texture_create(chain.data(), 64, 64, 3, TEXTURE_COMPRESS);
        unsigned long counted = g_texture_memory - before;
        unsigned long sum = 0;
        // A side of 64 gives seven levels, 64 down to 1, and each of them must be compressed.
        for (int level = 0; level < 7; level++) {
            EXPECT_EQ(gl_level_param(id, level, GL_TEXTURE_COMPRESSED_ARB), GL_TRUE) << level;
            sum += (unsigned long)gl_level_param(id, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB);
        }
        EXPECT_EQ(counted, sum);
        // The uncompressed chain would be 16383 bytes, so a count that ignored compression fails
        // here.
        EXPECT_LT(counted, (unsigned long)mip_chain_size(64, 64, 3));
        EXPECT_GT(counted, 0u);
    });
}

TEST(TextureGl, NoCompressionBelowVersionTwo)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([] {
        // Mesa reads the override when the context is created, so it must be set before the window
        // opens. That is why this test does not go through with_gl. The child process keeps the
        // setting away from other tests.
        setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL 1.5 context on this display";
        ASSERT_EQ(g_gl_caps.major, 1);
        g_texture_backend = &TEXTURE_BACKEND_GL;
        std::vector<uint8_t> chain = chain_of(16, 16, 4, 5);
        unsigned long before = g_texture_memory;
        TextureId id = texture_create(chain.data(), 16, 16, 4, TEXTURE_COMPRESS);
        EXPECT_EQ(gl_level_param(id, 0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
        // The compress flag is ignored and not refused: the texture exists, and all 1364 bytes of
        // its plain chain are counted.
        EXPECT_EQ(g_texture_memory - before, (unsigned long)mip_chain_size(16, 16, 4));
        std::vector<uint8_t> px = gl_level_pixels(id, 0, 4);
        EXPECT_EQ(0, memcmp(px.data(), chain.data(), px.size()));
    });
}

TEST(TextureGl, TableLoadsAnimatesAndCollectsRealTextures)
{
    with_gl([] {
        ScopedTempDir dir("texgl");
        g_texture_compress = 0; // pixels are compared below
        std::vector<uint8_t> rgba = random_pixels(8 * 8 * 4, 6);
        std::string png = dir / "plate.png";
        ASSERT_TRUE(image_write_png(png.c_str(), rgba.data(), 8, 8, 4, "[compress]"));
        // Textures of generation 0 survive collection, so the test moves to generation 1 before
        // loading what it later expects to lose.
        g_texture_generation = 1;
        g_texture_memory = 0;
        TextureId id = texture_load(png.c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(gl_level_param(id, 0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
        EXPECT_EQ(gl_level_pixels(id, 0, 4), rgba);
        // The PNG holds only the 8 x 8 level. The count of 256 + 64 + 16 + 4 = 340 bytes shows
        // that the loader built the rest.
        EXPECT_EQ(g_texture_memory, (unsigned long)mip_chain_size(8, 8, 4));

        // An animation of two 2 x 2 frames replaces every level.
        std::vector<uint8_t> f0(16, 10), f1(16, 200);
        std::string seq = dir / "flag.seq";
        // The header gives two steps, two frames, 4 ticks per step and looping on, followed by the
        // frame index of each step.
        file_write_all(seq, "ANIM1 2 2 4 1\n0 1\n" + v7_bytes(f0, 2, 2) + v7_bytes(f1, 2, 2));
        TextureId anim = texture_load(seq.c_str());
        ASSERT_NE(anim, 0u);
        EXPECT_EQ(gl_level_pixels(anim, 0, 4)[0], 10);
        texture_animate(4);
        EXPECT_EQ(gl_level_pixels(anim, 0, 4)[0], 200);
        EXPECT_EQ(gl_level_pixels(anim, 1, 4)[0], 200);
        // Tick 8 is step 2 of a two-step loop, which wraps to step 0 and its frame of tens.
        texture_animate(8);
        EXPECT_EQ(gl_level_pixels(anim, 1, 4)[0], 10);

        // The next track asks for neither: both GL textures go.
        g_texture_generation = 2;
        texture_collect();
        EXPECT_EQ(glIsTexture(id), GL_FALSE);
        EXPECT_EQ(glIsTexture(anim), GL_FALSE);
        EXPECT_EQ(g_texture_animations.count, 0);
    });
}

TEST(TextureGl, DrawnTextureAndScreenshotKeepTheirOrientation)
{
    with_gl([] {
        // A 2 x 2 texture: red top left, green top right, blue bottom left, white bottom right.
        std::vector<uint8_t> chain = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0};
        chain.resize(mip_chain_size(2, 2, 3));
        mipmap_build_rgb(chain.data(), 2, 2);
        TextureId id = texture_create(chain.data(), 2, 2, 3, TEXTURE_NO_MIPS);
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With y down, texture row 0 at t = 0 lands at the top of the window.
        glOrtho(0, 1, 1, 0, -1, 1); // y down, as the menus draw
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, id);
        // Nearest sampling keeps each quadrant one flat colour, so the bytes can be compared
        // exactly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 0);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(0, 1);
        glEnd();
        glFinish();
        std::vector<uint8_t> frame(64 * 64 * 3);
        // GL returns the bottom row first, while a PNG starts at the top, so red at (8, 8) below
        // requires the rows to be turned over on the way through the file. A row is 192 bytes, a
        // multiple of 4, so the default pack alignment adds no padding.
        glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
        ScopedTempDir dir("shot");
        std::string path = dir / "shot.png";
        ASSERT_TRUE(image_write_png_rgb(path.c_str(), frame.data(), 64, 64));
        MipChain *px;
        int w, h, channels;
        ASSERT_TRUE(image_read_png(path.c_str(), &px, &w, &h, &channels, nullptr));
        auto at = [&](int x, int y) { return px + ((size_t)y * 64 + x) * 3; };
        const uint8_t expect[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        // The sample points lie well away from the seams at 32.
        const int where[4][2] = {{8, 8}, {56, 8}, {8, 56}, {56, 56}};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(0, memcmp(at(where[k][0], where[k][1]), expect[k], 3)) << "quadrant " << k;
        // The caller owns the pixels that image_read_png hands back.
        free(px);
        glDisable(GL_TEXTURE_2D);
    });
}
