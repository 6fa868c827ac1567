// The default GL upload of low-detail ground textures, on a real context.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terrain_fixture.h"

namespace {

class GlContext : public ::testing::Test {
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
    }
    // The context is left to the end of the process: unloading the GL driver
    // early hides the driver's own allocations from the leak suppressions.
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
};

TEST_F(GlContext, LowDetailRefreshUploadsTheAssembledPixels)
{
    ASSERT_EQ(g_terrain_texture_ops.upload_rgb, TERRAIN_TEXTURE_OPS_GL.upload_rgb);
    TerrainBuildParams p = terrain_params(8, 1.0f, [](void *, int i, int j) {
        return 12.0f * sinf((float)i * 0.03f) * cosf((float)j * 0.02f);
    });
    p.texture_method = 2;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    const int w = t->low_detail_per_side;
    std::vector<GLuint> ids(w * w);
    glGenTextures(w * w, ids.data());
    for (int k = 0; k < w * w; k++) {
        int width = terrain_low_detail_edge(t.get(), k % w), height = terrain_low_detail_edge(t.get(), k / w);
        glBindTexture(GL_TEXTURE_2D, ids[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        t->low_detail_textures[k] = ids[k];
    }
    // A dent in the middle of the field, relit: every texture that sees it is stale.
    terrain_deform(t.get(), 300, 300, 60, -20.0f);
    terrain_refresh_all(t.get());
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    std::vector<uint8_t> expect(LOW_DETAIL_MAX_EDGE * LOW_DETAIL_MAX_EDGE * 3);
    for (int k = 0; k < w * w; k++) {
        int width, height;
        terrain_low_detail_assemble(t.get(), k, expect.data(), &width, &height);
        std::vector<uint8_t> got((size_t)width * height * 3);
        glBindTexture(GL_TEXTURE_2D, ids[k]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        ASSERT_EQ(memcmp(got.data(), expect.data(), got.size()), 0) << "texture " << k;
        if (k == 0) {
            // Kept for a look: the light of the dented corner texture.
            std::string path = std::string(KV_BINARY_DIR) + "/terrain_low_detail_0.ppm";
            if (FILE *f = fopen(path.c_str(), "wb")) {
                fprintf(f, "P6\n%d %d\n255\n", width, height);
                fwrite(got.data(), 1, got.size(), f);
                fclose(f);
            }
        }
    }
    glDeleteTextures(w * w, ids.data());
}

}  // namespace
