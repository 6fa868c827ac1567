// Software-composed ground textures on a real GL context: what reaches the
// texture, mip levels included, is what was composed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <string>

#include "compose_fixture.h"
#include "terrain/terrain_settings.h"

namespace {

// Composes a ground texture in software, lets the default hooks upload it to a real GL texture,
// and compares what GL returns with the terrain's scratch buffer. SetUp makes a hidden SDL window
// and a context, and skips the test if either cannot be had. The texture is first filled with
// 0x55, so that a level the upload left alone can be told from one it wrote. One composition runs
// with mipmaps off and a second with them on.
class GroundGlContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("ground", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            GTEST_SKIP() << "no window: " << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        if (!context)
            GTEST_SKIP() << "no GL context: " << SDL_GetError();
        saved_mipmaps = g_ground_mipmaps;
        saved_mmx = g_have_mmx;
    }
    void TearDown() override
    {
        g_ground_mipmaps = saved_mipmaps;
        g_have_mmx = saved_mmx;
    }
    // The context is left to the end of the process, as the other GL tests do.
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    int saved_mipmaps = 1, saved_mmx = 0;
};

std::vector<uint8_t> level_pixels(GLuint id, int level, int size)
{
    std::vector<uint8_t> px((size_t)size * size * 3);
    // Rows are read back unpadded. Under an alignment of 4 the 6-byte rows of a 2 x 2 level would
    // be padded to 8 and overrun px.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST_F(GroundGlContext, UploadedLevelsReadBackAsComposed)
{
    // With a recording hook still installed nothing would reach GL, so stop here.
    ASSERT_EQ(g_compositor_ops.upload_level, COMPOSITOR_OPS_DEFAULT.upload_level);
    TerrainBuildParams p = terrain_params(7, 1.0f, height_bumpy);
    p.tile_count = 2;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    std::vector<uint8_t> grass = noise_image(64, 64, 5, 0), dirt = level_colour_image(32, 32, {rgba(150, 110, 60)});
    t->tile_image[0] = grass.data();
    t->tile_image_width[0] = t->tile_image_height[0] = 64;
    t->tile_image[1] = dirt.data();
    t->tile_image_width[1] = t->tile_image_height[1] = 32;
    // Patches three tiles wide and two deep alternate between the types: tile (3, 0) is type 1,
    // tile (3, 2) type 0 again.
    for (int k = 0; k < 128 * 128; k++)
        t->tilemap[k] = (uint8_t)(((k % 128) / 3 + (k / 128) / 2) % 2);
    std::vector<uint8_t> mark = noise_image(32, 32, 9, 1);
    ASSERT_TRUE(terrain_decals_init(t.get()));
    Decal d = {};
    d.image = mark.data();
    d.image_width = d.image_height = 32;
    decal_set_geometry(&d, 9.0f, 7.0f, 0.5f, 5.0f, 1.5f);
    ASSERT_TRUE(grow_array_append(&t->decals, &d));
    decal_index_insert(t.get(), 0);

    const int n = 64;
    t->texture_size = n;
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // One buffer serves every level: it is uniform, so row padding changes nothing, and its level
    // 0 size also covers the padded rows of small levels.
    std::vector<uint8_t> grey((size_t)n * n * 3, 0x55);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // the upload must not depend on it
    for (int level = 0, size = n; size >= 1; level++, size /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
    // Nothing stays bound, so the composition has to bind id itself.
    glBindTexture(GL_TEXTURE_2D, 0);

    // Mipmaps off: level 0 only; the others keep what they held.
    g_ground_mipmaps = 0;
    terrain_compose_software(t.get(), id, 2, 2, 8);
    EXPECT_EQ(level_pixels(id, 0, n), std::vector<uint8_t>(t->scratch, t->scratch + n * n * 3));
    EXPECT_EQ(level_pixels(id, 1, n / 2), std::vector<uint8_t>((size_t)n / 2 * n / 2 * 3, 0x55));

    g_ground_mipmaps = 1;
    terrain_compose_software(t.get(), id, 2, 2, 8);
    // Asked before level_pixels runs again, because that leaves the texture bound.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Scratch holds the levels back to back: level 1 starts at 64 * 64 * 3 = 12288, level 2 at
    // 12288 + 3072 = 15360.
    size_t at = 0;
    for (int level = 0, size = n; size >= 1; level++, size /= 2) {
        std::vector<uint8_t> expect(t->scratch + at, t->scratch + at + (size_t)size * size * 3);
        EXPECT_EQ(level_pixels(id, level, size), expect) << "level " << level;
        at += (size_t)size * size * 3;
    }
    // Kept for a look.
    std::string path = std::string(KV_BINARY_DIR) + "/terrain_ground_texture.ppm";
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fprintf(f, "P6\n%d %d\n255\n", n, n);
        fwrite(t->scratch, 1, (size_t)n * n * 3, f);
        fclose(f);
    }
    glDeleteTextures(1, &id);
}

}  // namespace
