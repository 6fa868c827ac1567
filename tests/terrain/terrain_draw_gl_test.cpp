// The ground on llvmpipe: no crack lets the magenta clear colour through, the
// GL-drawn ground textures come out the colour of their tile, framebuffer
// objects are checked, and one generated track seen from a rider's height.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "terrain/decal_index.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain_draw.h"
#include "terrain/terrain_file.h"
#include "terrain_fixture.h"

namespace {

// Read-back size of most views. It has to fit inside the 640 by 360 window, since pixels outside
// the window have no defined contents.
const int VIEW_W = 320, VIEW_H = 240;

// Gives each test its own hidden window and GL context and puts back the globals the tests change.
// When the platform offers no video, window or context, the test is skipped, not failed. The
// window and context are not destroyed here.
class TerrainGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("ground", 0, 0, 640, 360, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            GTEST_SKIP() << "no window: " << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        if (!context)
            GTEST_SKIP() << "no GL context: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, context);
        // Saved before gl_caps_probe, which fills in the capabilities and would otherwise
        // overwrite the values to restore.
        saved_caps = g_gl_caps;
        saved_gl = g_gl;
        saved_ops = g_terrain_draw_ops;
        saved_mipmaps = g_ground_mipmaps;
        saved_detail = g_ground_texture_detail;
        saved_ati = g_ati_workaround;
        gl_caps_probe();
        message_ring_clear();
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too. Without a context nothing was saved, and
        // restoring would put the members' defaults into the globals.
        if (!context)
            return;
        g_gl_caps = saved_caps;
        g_gl = saved_gl;
        g_terrain_draw_ops = saved_ops;
        g_ground_mipmaps = saved_mipmaps;
        g_ground_texture_detail = saved_detail;
        g_ati_workaround = saved_ati;
        message_ring_clear();
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GlCaps saved_caps = {};
    GlProcs saved_gl = {};
    const TerrainDrawOps *saved_ops = nullptr;
    int saved_mipmaps = 1, saved_detail = 0, saved_ati = -1;
};

// Projection and a camera at eye looking at target, world y up.
void camera_set(Terrain *t, const float eye[3], const float target[3], float fov_degrees, int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // fov_degrees is the full vertical angle, and pi / 360 turns it into half the angle in
    // radians: 60 degrees gives top 0.5 x tan 30 = 0.289, and right 0.385 at 320 by 240.
    double near_plane = 0.5, top = near_plane * tan(fov_degrees * M_PI / 360.0), right = top * w / h;
    glFrustum(-right, right, -top, top, near_plane, 4000.0);
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    terrain_normalize3(f);
    float up[3] = {0, 1, 0};
    // Right is forward x up, which is zero when the camera looks exactly along y. Callers
    // therefore keep some sideways distance between eye and target.
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    terrain_normalize3(s);
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // Stored column by column, so right, up and minus forward form the rows. The translation below
    // is multiplied on afterwards and so acts on points first, moving the eye to the origin before
    // the turn.
    float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    memcpy(t->camera_pos, eye, sizeof t->camera_pos);
    memcpy(t->camera_dir, f, sizeof t->camera_dir);
}

std::vector<uint8_t> read_view(int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 3);
    // Rows are packed tightly in px. The default alignment of 4 would pad a row whose byte length
    // is not a multiple of 4 and write past the end. Rows come bottom first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

bool magenta(const uint8_t *p)
{
    return p[0] > 200 && p[1] < 60 && p[2] > 200;
}

// Draws the ground untextured (white) over magenta with depth testing.
std::vector<uint8_t> draw_over_magenta(Terrain *t)
{
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    terrain_draw(t);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    return read_view(VIEW_W, VIEW_H);
}

TEST_F(TerrainGl, FlatFieldFromAboveLeavesNoMagenta)
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    // Straight down over the middle, the view well inside the field.
    const float c = t->extent / 2;
    // The target is half a unit off in x and z, so the view is nearly vertical but the right
    // vector of camera_set stays defined.
    const float eye[3] = {c + 3, 60, c - 2}, target[3] = {c + 3.5f, 0, c - 1.5f};
    std::vector<uint8_t> by_sink[2];
    const TerrainDrawOps *sinks[2] = {&TERRAIN_DRAW_IMMEDIATE, &TERRAIN_DRAW_ARRAYS};
    for (int k = 0; k < 2; k++) {
        g_terrain_draw_ops = sinks[k];
        camera_set(t.get(), eye, target, 60, VIEW_W, VIEW_H);
        by_sink[k] = draw_over_magenta(t.get());
        int holes = 0;
        for (size_t p = 0; p < by_sink[k].size(); p += 3)
            holes += magenta(&by_sink[k][p]);
        EXPECT_EQ(holes, 0) << "sink " << k;
    }
    EXPECT_TRUE(by_sink[0] == by_sink[1]);
}

// Column by column from the bottom: once the sky (magenta) shows, nothing but
// sky may follow, since the camera is level; magenta under ground is a crack.
int cracks(const std::vector<uint8_t> &px)
{
    // Counts the ground pixels above the first sky pixel, not the crack itself: a one-pixel gap
    // with 50 ground pixels over it adds 50. A gap that opens straight into the sky adds nothing.
    int found = 0;
    for (int x = 0; x < VIEW_W; x++) {
        int sky = 0;
        for (int y = 0; y < VIEW_H; y++) {
            bool m = magenta(&px[((size_t)y * VIEW_W + x) * 3]);
            if (m)
                sky = 1;
            else if (sky)
                found++;
        }
    }
    return found;
}

// Uses two measures: level views let the sky show and go through cracks, while views from below
// have no sky, so a single magenta pixel is a hole.
TEST_F(TerrainGl, BumpyFieldAtAGrazingViewLeavesNoMagenta)
{
    static unsigned seed = 77;
    TerrainBuildParams p = terrain_params(8, 1.0f, height_random, &seed);
    p.detail = 2.0f;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    g_terrain_draw_ops = &TERRAIN_DRAW_ARRAYS;
    int total = 0, ground = 0;
    // Level cameras near three edges looking across (x, z, direction: +x, +z, -x).
    const float views[][3] = {{15, 256, 1}, {256, 15, 0}, {500, 300, -1}};
    for (auto &v : views) {
        float eye[3] = {v[0], 0, v[1]};
        eye[1] = terrain_height(t.get(), eye[0], eye[2]) + 40.0f;
        // Only the direction differs from the eye, with y equal so that the camera stays level as
        // cracks needs: the second view gives an offset of (0, 1) in x and z, the third gives (-1,
        // 0).
        float target[3] = {eye[0] + (v[2] >= 0 ? 1.0f : -1.0f) * (v[2] == 0 ? 0.0f : 1.0f), eye[1],
                           eye[2] + (v[2] == 0 ? 1.0f : 0.0f)};
        camera_set(t.get(), eye, target, 45, VIEW_W, VIEW_H);
        std::vector<uint8_t> px = draw_over_magenta(t.get());
        total += cracks(px);
        for (size_t k = 0; k < px.size(); k += 3)
            ground += !magenta(&px[k]);
    }
    EXPECT_EQ(total, 0);
    // An empty picture would have no cracks either, so the three views together must show more
    // ground than a quarter of one view, 19200 pixels.
    EXPECT_GT(ground, VIEW_W * VIEW_H / 4);  // the ground fills the lower part

    // From under the field looking up, the ground fills the whole view, and a
    // crack, wherever it is, lets the magenta through.
    for (int k = 0; k < 5; k++) {
        const float eye[3] = {256.0f + 7 * k, k == 4 ? -2.0f : -40.0f, 256.0f - 5 * k};
        // Each target is one unit higher than the eye. For the first three, one unit sideways
        // makes a 45 degree climb, so with a 45 degree field the bottom of the view still looks up
        // by 22.5 degrees. The last is steeper, about 77 degrees.
        const float ax[5] = {1, 0, -1, 0.7f, 0.2f}, az[5] = {0, 1, 0, -0.7f, 0.1f};
        const float target[3] = {eye[0] + ax[k], eye[1] + 1.0f, eye[2] + az[k]};
        camera_set(t.get(), eye, target, 45, VIEW_W, VIEW_H);
        std::vector<uint8_t> px = draw_over_magenta(t.get());
        int holes = 0;
        for (size_t q = 0; q < px.size(); q += 3)
            holes += magenta(&px[q]);
        EXPECT_EQ(holes, 0) << "view from below " << k;
    }
}

// Returns a new texture of one colour that the caller must delete. With mipmapped set, the smaller
// levels come from GL_GENERATE_MIPMAP, which has to be on before the upload; without them the
// mipmap filter would leave the texture incomplete.
GLuint solid_texture(int size, const uint8_t rgb[3], int mipmapped)
{
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (size_t k = 0; k < px.size(); k++)
        px[k] = rgb[k % 3];
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (mipmapped)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Low-detail textures from the record's own shading, as loading makes them.
void low_detail_textures_make(Terrain *t)
{
    const int w = t->low_detail_per_side;
    // Frees the array only. GL names already in it would be lost, so low_detail_textures_drop has
    // to run before a second call.
    free(t->low_detail_textures);
    t->low_detail_textures = (TextureId *)calloc((size_t)w * w, sizeof(TextureId));
    for (int k = 0; k < w * w; k++) {
        int width, height;
        // scratch is reused for every texture; that works because glTexImage2D copies the pixels
        // before it returns.
        terrain_low_detail_assemble(t, k, t->scratch, &width, &height);
        GLuint id;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        t->low_detail_textures[k] = id;
        t->low_detail_texel = 1.0f / (float)width;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Deletes the GL textures but keeps the array and its old names, so call it once per
// low_detail_textures_make. A null array is skipped.
void low_detail_textures_drop(Terrain *t)
{
    const int w = t->low_detail_per_side;
    for (int k = 0; t->low_detail_textures && k < w * w; k++)
        glDeleteTextures(1, &t->low_detail_textures[k]);
}

// Reads level 0 as RGB. size must be the texture's real edge, since GL writes the whole level
// whatever px can hold.
std::vector<uint8_t> texture_pixels(GLuint id, int size)
{
    std::vector<uint8_t> px((size_t)size * size * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Composes one plain tile with texture methods 2 and 3 and expects its colour in each texel. Grey
// in the target and magenta in the back buffer make texels that were not drawn stand out.
TEST_F(TerrainGl, CopyAndFramebufferMethodsComposeASingleColourTile)
{
    const uint8_t colour[3] = {200, 120, 40};
    const uint8_t grey[3] = {90, 90, 90};
    for (int method = 2; method <= 3; method++) {
        if (method == 3 && !g_gl_caps.has_framebuffer_object)
            GTEST_SKIP() << "no framebuffer objects";
        TerrainBuildParams p = terrain_params(7, 1.0f);
        p.texture_method = method;
        TerrainPtr t = terrain_make(p);
        ASSERT_TRUE(t);
        // 128 is the neutral shade, leaving the tile's colour as it is. It must be set before
        // low_detail_textures_make, which builds its textures from this array.
        memset(t->shading, 128, (size_t)t->samples * t->samples * 3);
        low_detail_textures_make(t.get());
        t->texture_size = 64;
        t->tile_texture[0] = solid_texture(32, colour, 0);
        if (method == 3)
            g_gl.GenFramebuffersEXT(1, &t->framebuffer);
        GLuint target = solid_texture(64, grey, 1);
        GroundTextureSet set = {target, 0, 0};
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int tiles : {1, 4, 64}) {
            terrain_compose_gl(t.get(), 0, 0, tiles, &set);
            std::vector<uint8_t> px = texture_pixels(target, 64);
            int worst = 0;
            for (size_t k = 0; k < px.size(); k++)
                worst = std::max(worst, abs((int)px[k] - colour[k % 3]));
            EXPECT_LE(worst, 3) << "method " << method << " tiles " << tiles;
        }
        // The counter grows by tiles x tiles per call: 1, then 16, then 4096.
        EXPECT_EQ(t->stat_texture_pixels, 1 + 16 + 64 * 64);
        // Shading 255 nearly doubles, saturating.
        memset(t->shading, 255, (size_t)t->samples * t->samples * 3);
        // The textures still hold the old shading. They are deleted first because making new ones
        // discards their names.
        low_detail_textures_drop(t.get());
        low_detail_textures_make(t.get());
        terrain_compose_gl(t.get(), 8, 8, 4, &set);
        std::vector<uint8_t> px = texture_pixels(target, 64);
        // 255 / 128 = 1.992: red 200 would be 398 and saturates at 255, green 120 becomes 239 and
        // blue 40 becomes 79.
        EXPECT_NEAR(px[0], 255, 2);
        EXPECT_NEAR(px[1], 239, 4);
        EXPECT_NEAR(px[2], 79, 4);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        if (method == 3) {
            // No message: the framebuffer was complete.
            EXPECT_EQ(g_message_count, 0);
            g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
        }
        low_detail_textures_drop(t.get());
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &t->tile_texture[0]);
    }
}

// A pass begins on what the last frame left behind: earlier screens in the
// back buffer (magenta here) and the state of the HUD, the menus and the world.
// Whatever was left on, every texel of the texture is the tile's colour.
TEST_F(TerrainGl, PassesDrawEveryTexelWhateverTheLastFrameLeftOn)
{
    const uint8_t colour[3] = {200, 120, 40}, black[3] = {0, 0, 0};
    // shaders_init fills the global program table, so it is kept here and put back at the end for
    // other tests.
    ShaderProgram saved_programs[SHADER_SLOT_COUNT];
    memcpy(saved_programs, g_shader_programs, sizeof saved_programs);
    const int shaders = shaders_init();
    // One kind of leftover state: on sets it before composing, given a black texture that only one
    // entry uses, and off must undo it completely or it would leak into the next entry.
    struct Left {
        const char *what;
        void (*on)(GLuint unit1_texture);
        void (*off)();
    };
    // The checks in the loop find entries 3 and 5 by position, so a changed order needs changed
    // indices there.
    static const Left LEFT[] = {
        {"an alpha test that passes nothing", [](GLuint) { glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_NEVER, 0); },
         [] { glDisable(GL_ALPHA_TEST); glAlphaFunc(GL_ALWAYS, 0); }},
        {"a scissor box of one pixel", [](GLuint) { glEnable(GL_SCISSOR_TEST); glScissor(0, 0, 1, 1); },
         [] { glDisable(GL_SCISSOR_TEST); }},
        {"dense black fog", [](GLuint) {
             const float fog[4] = {0, 0, 0, 1};
             glEnable(GL_FOG);
             glFogi(GL_FOG_MODE, GL_EXP);
             glFogf(GL_FOG_DENSITY, 50);
             glFogfv(GL_FOG_COLOR, fog);
         }, [] { glDisable(GL_FOG); }},
        {"a black texture on unit 1", [](GLuint id) {
             g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
             glBindTexture(GL_TEXTURE_2D, id);
             glEnable(GL_TEXTURE_2D);
             glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
             // Back to unit 0, so that the texture calls that follow do not reach unit 1 by
             // accident.
             g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
         }, [] {
             g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
             glDisable(GL_TEXTURE_2D);
             glBindTexture(GL_TEXTURE_2D, 0);
             g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
         }},
        {"a texture matrix far off the tile", [](GLuint) {
             glMatrixMode(GL_TEXTURE);
             glTranslatef(5, 5, 0);
             glMatrixMode(GL_MODELVIEW);
         }, [] {
             glMatrixMode(GL_TEXTURE);
             glLoadIdentity();
             glMatrixMode(GL_MODELVIEW);
         }},
        {"the bike's shader program", [](GLuint) { shader_use(SHADER_ENV); }, [] { shader_use(SHADER_FIXED); }},
    };
    for (int method = 2; method <= 3; method++) {
        if (method == 3 && !g_gl_caps.has_framebuffer_object)
            continue;
        TerrainBuildParams p = terrain_params(7, 1.0f);
        p.texture_method = method;
        TerrainPtr t = terrain_make(p);
        ASSERT_TRUE(t);
        memset(t->shading, 128, (size_t)t->samples * t->samples * 3);
        low_detail_textures_make(t.get());
        t->texture_size = 64;
        t->tile_texture[0] = solid_texture(32, colour, 0);
        if (method == 3)
            g_gl.GenFramebuffersEXT(1, &t->framebuffer);
        GLuint target = solid_texture(64, black, 1), dark = solid_texture(4, black, 0);
        GroundTextureSet set = {target, 0, 0};
        for (const Left &left : LEFT) {
            // Without its program the shader entry would leave no state to test; likewise the unit
            // 1 entry below calls through ActiveTextureARB and needs it.
            if (left.on == LEFT[5].on && !(shaders && g_shader_programs[SHADER_ENV].program))
                continue;
            if (left.on == LEFT[3].on && !g_gl.ActiveTextureARB)
                continue;
            // Cleared anew for each entry, so a copy of an undrawn back buffer would show as
            // magenta.
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            left.on(dark);
            terrain_compose_gl(t.get(), 0, 0, 4, &set);
            left.off();
            std::vector<uint8_t> px = texture_pixels(target, 64);
            int worst = 0, magenta = 0;
            for (size_t k = 0; k < px.size(); k++)
                worst = std::max(worst, abs((int)px[k] - colour[k % 3]));
            for (size_t k = 0; k < px.size(); k += 3)
                magenta += px[k] == 255 && px[k + 1] == 0 && px[k + 2] == 255;
            EXPECT_EQ(magenta, 0) << "method " << method << ", " << left.what << ": the old screen was copied";
            EXPECT_LE(worst, 3) << "method " << method << ", " << left.what;
        }
        // The game's own clear colour is kept for the frame's clear.
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[0], 1.0f);
        EXPECT_EQ(clear[1], 0.0f);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        if (method == 3)
            g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
        low_detail_textures_drop(t.get());
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &dark);
        glDeleteTextures(1, &t->tile_texture[0]);
    }
    shader_use(SHADER_FIXED);
    memcpy(g_shader_programs, saved_programs, sizeof saved_programs);
}

// Checks both halves of normal mapping: composing fills three textures in one call, colour, normal
// and specular, and drawing then reads them through the terrain's shader. The shading is left as
// built, since here the colour texture must come out unlit.
TEST_F(TerrainGl, NormalMapsComposeNormalAndSpecularAndDrawThroughTheShader)
{
    if (!g_gl_caps.has_framebuffer_object || !g_gl_caps.has_multitexture)
        GTEST_SKIP() << "no framebuffer objects or multitexture";
    if (!shaders_init())
        GTEST_SKIP() << "no shader programs";
    TerrainBuildParams p = terrain_params(7, 1.0f);
    p.texture_method = 3;
    p.normal_maps = 1;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->normal_maps);
    low_detail_textures_make(t.get());
    t->texture_size = 64;
    g_gl.GenFramebuffersEXT(1, &t->framebuffer);
    const uint8_t colour[3] = {200, 120, 40}, grey[3] = {90, 90, 90};
    t->tile_texture[0] = solid_texture(32, colour, 0);
    GroundTextureSet set = {solid_texture(64, grey, 1), solid_texture(64, grey, 1), solid_texture(64, grey, 1)};
    terrain_compose_gl(t.get(), 0, 0, 4, &set);
    // Colour unlit (the light comes per pixel), the flat ground's packed normal
    // (x 128, light 255, z 128), and the plain specular colour.
    const uint8_t want[3][3] = {{200, 120, 40}, {128, 255, 128}, {0, 255, 255}};
    const GLuint ids[3] = {set.color, set.normal, set.specular};
    for (int k = 0; k < 3; k++) {
        std::vector<uint8_t> px = texture_pixels(ids[k], 64);
        int worst = 0;
        for (size_t q = 0; q < px.size(); q++)
            worst = std::max(worst, abs((int)px[q] - want[k][q % 3]));
        EXPECT_LE(worst, 3) << "texture " << k;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Drawn with the terrain program on units 0..2: the ground covers the view.
    for (auto &ring : t->near_color)
        for (auto &row : ring)
            for (TextureId &id : row)
                id = set.color;
    for (auto &ring : t->near_normal)
        for (auto &row : ring)
            for (TextureId &id : row)
                id = set.normal;
    for (auto &ring : t->near_specular)
        for (auto &row : ring)
            for (TextureId &id : row)
                id = set.specular;
    // The composed set stands in each near slot, and the flags mark the slots as ready, so drawing
    // can use them without a call to terrain_update_textures.
    for (auto &level : t->near_ready)
        for (int &ready : level)
            ready = 1;
    g_terrain_draw_ops = &TERRAIN_DRAW_ARRAYS;
    const float c = t->extent / 2;
    const float eye[3] = {c, 40, c}, target[3] = {c + 0.5f, 0, c + 0.3f};
    camera_set(t.get(), eye, target, 60, VIEW_W, VIEW_H);
    std::vector<uint8_t> px = draw_over_magenta(t.get());
    int holes = 0;
    for (size_t q = 0; q < px.size(); q += 3)
        holes += magenta(&px[q]);
    EXPECT_EQ(holes, 0);
    // Drawing must leave the fixed pipeline and unit 0 selected, since the plain GL calls after it
    // rely on both.
    EXPECT_EQ(g_shader_current, SHADER_FIXED);
    GLint unit = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0_ARB);
    for (GLuint id : ids)
        glDeleteTextures(1, &id);
    glDeleteTextures(1, &t->tile_texture[0]);
    g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
    low_detail_textures_drop(t.get());
}

// No unpack alignment is set, as rows of four-byte pixels fit an alignment of 1 or 4 alike.
GLuint rgba_texture(int size, const uint8_t rgba[4])
{
    std::vector<uint8_t> px((size_t)size * size * 4);
    for (size_t k = 0; k < px.size(); k++)
        px[k] = rgba[k % 4];
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Lays one opaque red decal over a plain tile: first small, to see it sit in the right place, then
// larger than the whole block, with and without the workaround.
TEST_F(TerrainGl, DecalsAreDrawnOverTheTilesAndLargeOnesInPieces)
{
    if (!g_gl_caps.has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    TerrainBuildParams p = terrain_params(7, 1.0f);
    p.texture_method = 3;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    memset(t->shading, 128, (size_t)t->samples * t->samples * 3);
    low_detail_textures_make(t.get());
    t->texture_size = 64;
    g_gl.GenFramebuffersEXT(1, &t->framebuffer);
    const uint8_t colour[3] = {200, 120, 40}, grey[3] = {90, 90, 90}, red[4] = {250, 10, 10, 255};
    t->tile_texture[0] = solid_texture(32, colour, 0);
    GLuint mark = rgba_texture(8, red);
    ASSERT_TRUE(terrain_decals_init(t.get()));
    Decal d = {};
    d.texture = mark;
    decal_set_geometry(&d, 4.0f, 4.0f, 0.0f, 2.0f, 1.0f);  // 2 x 2 feet in the middle of 8 x 8
    ASSERT_TRUE(grow_array_append(&t->decals, &d));
    // The index refers to decals by their place in t->decals, so the decal is appended first; 0 is
    // its position.
    decal_index_insert(t.get(), 0);
    GLuint target = solid_texture(64, grey, 1);
    GroundTextureSet set = {target, 0, 0};
    terrain_compose_gl(t.get(), 0, 0, 4, &set);
    std::vector<uint8_t> px = texture_pixels(target, 64);
    auto at = [&](int x, int y) { return &px[((size_t)y * 64 + x) * 3]; };
    // Four tiles span 8 feet on 64 texels, 8 to the foot. The decal covers 3 to 5 feet, texels 24
    // to 40, so (32, 32) is red while (4, 4) and (60, 33) keep the tile's colour.
    EXPECT_NEAR(at(32, 32)[0], 250, 3);
    EXPECT_NEAR(at(32, 32)[1], 10, 3);
    EXPECT_NEAR(at(4, 4)[0], 200, 3);
    EXPECT_NEAR(at(60, 33)[1], 120, 3);
    EXPECT_EQ(t->stat_texture_pixels, 16 + 1);

    // A decal of size 300 over a far block, with the workaround: cut into 2 x 2
    // pieces that still cover the whole texture, seamlessly.
    Decal *big = (Decal *)t->decals.data;
    // 64 tiles span 128 feet, while 300 feet around 64 reach from -86 to 214, beyond the block on
    // every side.
    decal_set_geometry(big, 64.0f, 64.0f, 0.0f, 300.0f, 1.0f);
    // The geometry was changed in place, so the old index entry no longer matches.
    decal_index_rebuild(t.get());
    for (int workaround = 0; workaround <= 1; workaround++) {
        g_ati_workaround = workaround;
        terrain_compose_gl(t.get(), 0, 0, 64, &set);
        px = texture_pixels(target, 64);
        int worst = 0;
        for (size_t k = 0; k < px.size(); k++)
            worst = std::max(worst, abs((int)px[k] - red[k % 3]));
        EXPECT_LE(worst, 3) << "workaround " << workaround;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &mark);
    glDeleteTextures(1, &t->tile_texture[0]);
    g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
    low_detail_textures_drop(t.get());
}

// Gives the framebuffer method a target it cannot draw to, and checks that the failure is reported
// and that GL state is put back.
TEST_F(TerrainGl, IncompleteFramebufferIsReportedAndLeavesTheTexture)
{
    if (!g_gl_caps.has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    TerrainBuildParams p = terrain_params(7, 1.0f);
    p.texture_method = 3;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    low_detail_textures_make(t.get());
    t->texture_size = 64;
    g_gl.GenFramebuffersEXT(1, &t->framebuffer);
    // A texture without any image cannot be a colour attachment.
    GLuint empty;
    glGenTextures(1, &empty);
    GroundTextureSet set = {empty, 0, 0};
    terrain_compose_gl(t.get(), 0, 0, 4, &set);
    ASSERT_GE(g_message_count, 1);
    // g_message_next is the slot for the next message. Adding MESSAGE_LINES - 1 steps one back and
    // wraps slot 0 round to the last.
    int last = (g_message_next + MESSAGE_LINES - 1) % MESSAGE_LINES;
    EXPECT_EQ(std::string(g_message_ring[last]).rfind("Framebuffer error ", 0), 0u) << g_message_ring[last];
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_TRUE);
    glGetError();
    g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
    glDeleteTextures(1, &empty);
    low_detail_textures_drop(t.get());
}

// In a fresh process, since Mesa reads its extension override once.
TEST(TerrainGlNoFramebuffers, FrameBufferMethodFallsBackToMemory)
{
    // The threadsafe style runs the test binary again for the child, where the override is set
    // before SDL and GL start up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries both answers: tens for framebuffer support, units for the method. 1
    // means no support and method 1; support with method 3 would give 13. Codes 90 and 91 tell of
    // no video and of no window or context.
    EXPECT_EXIT(
        {
            setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_framebuffer_object -GL_ARB_framebuffer_object", 1);
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                exit(90);
            SDL_Window *w = SDL_CreateWindow("nofbo", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!w || !SDL_GL_CreateContext(w))
                exit(91);
            gl_caps_probe();
            Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
            int method = terrain_method_choose(t, 3);
            exit(g_gl_caps.has_framebuffer_object * 10 + method);
        },
        ::testing::ExitedWithCode(1), "");
}

// A generated track with tiles, composed by framebuffer objects, from a rider's height.
float rolling(void *, int i, int j)
{
    float x = (float)i, z = (float)j;
    // Long hills, shorter ridges and bumps about 16 samples long in x; the sum stays within 14 + 4
    // + 1.5 = 19.5 of zero.
    return 14.0f * sinf(x * 0.021f) * cosf(z * 0.017f) + 4.0f * sinf(x * 0.09f + z * 0.05f) +
           1.5f * sinf(x * 0.4f) * sinf(z * 0.33f);
}

int banded(void *, int tx, int tz)
{
    // Only a band value of 4 in 0 to 8 gives d = 0, so one diagonal band in nine is tile 1: tx 10,
    // tz 0 gives 30 / 7 = 4. Elsewhere each tile with tx + tz a multiple of 37 is tile 2. The
    // results stay below the tile_count of 3.
    int d = abs(((tx * 3 + tz * 2) / 7) % 9 - 4);
    return d < 1 ? 1 : (tx + tz) % 37 == 0 ? 2 : 0;
}

GLuint noise_texture(int size, const int base[3], int spread, unsigned seed)
{
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int k = 0; k < size * size; k++) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used, as the low bits of such a generator repeat quickly. Spread 25
        // gives n from -25 to 25, and one n for all three channels varies the brightness rather
        // than the colour.
        int n = (int)((seed >> 16) % (unsigned)(2 * spread + 1)) - spread;
        for (int c = 0; c < 3; c++)
            px[k * 3 + c] = (uint8_t)std::min(255, std::max(0, base[c] + n));
    }
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Brings the parts together: textures composed around the camera by repeated updates, then the
// ground drawn with them and saved as a picture.
TEST_F(TerrainGl, GeneratedTrackFromARidersHeight)
{
    if (!g_gl_caps.has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    TerrainBuildParams p = terrain_params(9, 1.0f, rolling);
    p.texture_method = 3;
    p.tile = banded;
    p.tile_count = 3;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    low_detail_textures_make(t.get());
    t->texture_size = 128;
    g_gl.GenFramebuffersEXT(1, &t->framebuffer);
    // Each base colour has more green than blue; the ground count at the end depends on that.
    const int grass[3] = {70, 120, 45}, dirt[3] = {140, 105, 70}, stone[3] = {150, 150, 145};
    t->tile_texture[0] = noise_texture(64, grass, 25, 1);
    t->tile_texture[1] = noise_texture(64, dirt, 20, 2);
    t->tile_texture[2] = noise_texture(64, stone, 30, 3);
    const uint8_t mid[3] = {128, 128, 128};
    const int f = terrain_far_per_side(t.get());
    std::vector<GLuint> made;
    // Each slot needs a real texture of texture_size to be composed into. made keeps the names for
    // deletion at the end.
    for (int b = 0; b < f * f; b++)
        made.push_back(t->far_color[b] = solid_texture(128, mid, 1));
    for (auto &ring : t->near_color)
        for (auto &row : ring)
            for (TextureId &id : row)
                made.push_back(id = solid_texture(128, mid, 1));
    for (int b = 0; b < f * f; b++)
        t->far_state[b] = -1;
    g_ground_texture_detail = 0;
    g_ground_mipmaps = 1;

    const int w = 640, h = 360;
    float eye[3] = {300, 0, 240};
    eye[1] = terrain_height(t.get(), eye[0], eye[2]) + 5.0f;
    const float target[3] = {700, eye[1] - 6.0f, 620};
    // Set by hand, since terrain_update_textures runs before camera_set fills it in.
    memcpy(t->camera_pos, eye, sizeof eye);
    // One call may do only part of the work; a hundred have to be enough for all 96 near slots, 6
    // x 16.
    for (int frame = 0; frame < 100; frame++)
        terrain_update_textures(t.get());
    for (int k = 0; k < 96; k++)
        EXPECT_EQ(t->near_ready[k / 16][k % 16], 1);
    camera_set(t.get(), eye, target, 60, w, h);
    // A sky with more blue than green, so it is not counted as ground.
    glClearColor(0.55f, 0.7f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    g_terrain_draw_ops = &TERRAIN_DRAW_ARRAYS;
    terrain_draw(t.get());
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> px = read_view(w, h);
    // A plain PPM, top row first, beside the other GL tests' pictures.
    if (FILE *file = fopen(KV_BINARY_DIR "/terrain_rider_view.ppm", "wb")) {
        fprintf(file, "P6\n%d %d\n255\n", w, h);
        for (int y = h - 1; y >= 0; y--)
            fwrite(&px[(size_t)y * w * 3], 1, (size_t)w * 3, file);
        fclose(file);
    }
    // The lower half is ground, lit and textured: not the sky, not the grey placeholder.
    int ground = 0;
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *q = &px[((size_t)y * w + x) * 3];
            ground += q[1] > q[2] && !(q[0] == 128 && q[1] == 128);
        }
    // The lower half has 115200 pixels, and more than half of them must be ground.
    EXPECT_GT(ground, w * h / 4);
    EXPECT_GT(t->stat_ground_polygons, 100);
    for (GLuint id : made)
        glDeleteTextures(1, &id);
    for (int k = 0; k < 3; k++)
        glDeleteTextures(1, &t->tile_texture[k]);
    g_gl.DeleteFramebuffersEXT(1, &t->framebuffer);
    low_detail_textures_drop(t.get());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
