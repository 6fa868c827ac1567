// The ground placeholders and the framebuffer object on a real context: the
// filters each method asks for, the mip levels the framebuffer extension
// builds, and deletion.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "platform/vesk_core.h"
#include "render/gl_caps.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"

// Declared here so that TearDown can set it back to 0 once the log is closed.
extern int g_vesk_log_started;

namespace {

// Gives each test a hidden window with a GL context and a zeroed terrain, and puts back the
// globals that the tests change. A machine without video, window or context skips the test instead
// of failing it.
class TerrainFileGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("terrain", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            GTEST_SKIP() << "no window: " << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        if (!context)
            GTEST_SKIP() << "no GL context: " << SDL_GetError();
        // Saved before the probe, which fills g_gl_caps from the driver. The probe needs the
        // context made above, since GL calls have no meaning without a current one.
        saved_caps = g_gl_caps;
        saved_mipmaps = g_ground_mipmaps;
        saved_size = g_ground_texture_size;
        gl_caps_probe();
        // Allocated with calloc and released with free in TearDown; terrain_free gives back what
        // the terrain holds but not the struct itself.
        terrain = (Terrain *)calloc(1, sizeof(Terrain));
        terrain_reset(terrain);
    }
    void TearDown() override
    {
        // The other tests of the program start from a clean message ring, a log
        // not yet opened and the capabilities of no driver.
        g_ground_mipmaps = saved_mipmaps;
        g_ground_texture_size = saved_size;
        g_gl_caps = saved_caps;
        message_ring_clear();
        vesk_log_close();
        g_vesk_log_started = 0;
        free(terrain);
    }
    // Reads the filter back from the driver and leaves no texture bound, so a check cannot disturb
    // the next GL call.
    GLint min_filter(TextureId id)
    {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        return filter;
    }
    // The context is left to the end of the process (see the low-detail GL test).
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    Terrain *terrain = nullptr;
    // These defaults matter when SetUp skips early: TearDown still runs and writes them to the
    // globals, and free gets a null terrain.
    int saved_mipmaps = 1;
    int saved_size = 128;
    GlCaps saved_caps = {};
};

TEST_F(TerrainFileGl, PlaceholderFiltersByMethod)
{
    ASSERT_EQ(g_texture_backend, &TEXTURE_BACKEND_GL);
    terrain->texture_size = 64;
    // With mipmaps off, method 1 must ask for plain nearest filtering; turning them on below
    // changes the filter of new placeholders only.
    g_ground_mipmaps = 0;
    terrain->texture_method = 1;
    TextureId plain = terrain_placeholder_texture(terrain, 8, 255);
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(min_filter(plain), GL_NEAREST);
    g_ground_mipmaps = 1;
    TextureId mipped = terrain_placeholder_texture(terrain, 8, 255);
    EXPECT_EQ(min_filter(mipped), GL_LINEAR_MIPMAP_NEAREST);
    terrain->texture_method = 2;
    TextureId copy = terrain_placeholder_texture(terrain, 8, 255);
    // Method 2 depends on the driver for its mip levels. Without that support a mipmap filter
    // would leave the texture incomplete, so nearest is expected.
    EXPECT_EQ(min_filter(copy), g_gl_caps.has_generate_mipmap ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Level 0 as made: squares of 8, white where (x/8 + y/8) is odd.
    std::vector<uint8_t> px(64 * 64 * 3);
    glBindTexture(GL_TEXTURE_2D, mipped);
    // Rows come back without padding, so pixel (x, y) starts at byte (y * 64 + x) * 3.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(px[0], 0);
    // Pixel (8, 0) lies in square 1 + 0, which is odd and white; pixel (8, 8) below lies in 1 + 1,
    // which is even and black.
    EXPECT_EQ(px[8 * 3], 255);
    EXPECT_EQ(px[(8 * 64 + 8) * 3], 0);
    // The picture is written for looking at only; if the file cannot be opened the test goes on.
    std::string path = std::string(KV_BINARY_DIR) + "/terrain_placeholder.ppm";
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fprintf(f, "P6\n64 64\n255\n");
        fwrite(px.data(), 1, px.size(), f);
        fclose(f);
    }
    for (TextureId id : {plain, mipped, copy})
        g_terrain_file_ops.texture_delete(id);
    EXPECT_EQ(glIsTexture(plain), GL_FALSE);
}

TEST_F(TerrainFileGl, FramebufferMethodBuildsMipLevelsThroughTheExtension)
{
    if (!g_gl_caps.has_framebuffer_object)
        GTEST_SKIP() << "driver without framebuffer objects";
    g_ground_mipmaps = 1;
    g_ground_texture_size = 128;
    // The choice must come first: it makes the framebuffer and sets the texture size that the
    // placeholder uses.
    ASSERT_EQ(terrain_method_choose(terrain, 3), 3);
    ASSERT_NE(terrain->framebuffer, 0u);
    EXPECT_EQ(terrain->texture_size, 128);
    TextureId id = terrain_placeholder_texture(terrain, 1, 255);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(min_filter(id), GL_LINEAR_MIPMAP_NEAREST);
    // One-pixel squares average to grey one level down.
    std::vector<uint8_t> level1(64 * 64 * 3);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A 2 x 2 block of level 0 holds two pixels of 0 and two of 255, which average 127.5; the
    // tolerance covers the driver's rounding. Level 1 is 64 x 64, half of 128.
    EXPECT_NEAR(level1[0], 128, 2);
    EXPECT_NEAR(level1[level1.size() - 1], 128, 2);
    g_terrain_file_ops.texture_delete(id);
    // The framebuffer belongs to the terrain and goes with it, while the placeholder above was
    // handed to the test, which deletes it.
    terrain_free(terrain);
    EXPECT_EQ(terrain->framebuffer, 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
