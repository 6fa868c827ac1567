// The game's own data on screen, under Xvfb: the title image as the loading
// screen shows it, and text in the real font with number plates made from the
// real digit fonts. Both frames are written beside the build to be looked at.
#include "files/file_index.h"
#include "files/paths.h"
#include "render/render_settings.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"
#include "render/lighting.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int W = 1024, H = 512;

struct DataHome {
    std::string root;
    DataHome()
    {
        root = temp_dir_make("gamedatashot");
        shell_run("mkdir -p '" + root + "/xdg/Korvale' '" + root + "/data'");
        shell_run("cp '" + std::string(KV_DATA_ARCHIVE) + "' '" + root + "/data/zzzz.saf'");
    }
    ~DataHome() { temp_dir_remove(root); }
    void use() const
    {
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KV_HOME", (root + "/data/").c_str(), 1);
        unsetenv("VESK_LOGFILE");
        // The search folders and the file index are built once per process: an
        // earlier test of this one may have built them for other folders.
        g_search_folder_count = -1;
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
    }
};

// Pixels of the frame, rows bottom first as GL reads them.
std::vector<uint8_t> frame_read()
{
    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    return frame;
}

// Pixel (x, y) with y counted down from the top.
const uint8_t *frame_at(const std::vector<uint8_t> &frame, int x, int y)
{
    return frame.data() + ((size_t)(H - 1 - y) * W + x) * 3;
}

void pixels_2d()
{
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

// A textured quad with its top-left corner at (x, y), y counted down from the top.
void quad(TextureId texture, float x, float y, float w, float h)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, H - y);
    glTexCoord2f(0, 1);
    glVertex2f(x, H - y - h);
    glTexCoord2f(1, 1);
    glVertex2f(x + w, H - y - h);
    glTexCoord2f(1, 0);
    glVertex2f(x + w, H - y);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Text at a line height of size pixels, its first line's top at (x, y) from the top.
void text_at(float x, float y, float size, const char *text)
{
    glPushMatrix();
    glTranslatef(x, H - y - size, 0);
    glScalef(size, size, 1);
    text_draw_shadowed(1, 1, 1, 1, text);
    glPopMatrix();
}

} // namespace

TEST(GameDataScreenshot, TitleAndRealFontText)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(file_exists(std::string(KV_DATA_ARCHIVE)));
    DataHome home;
    in_child([&] {
        home.use();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_texture_backend = &TEXTURE_BACKEND_GL;
        message_ring_clear();

        // The title, one texel to a pixel.
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        pixels_2d();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        TextureId title = texture_load("!@title.png");
        ASSERT_NE(0u, title);
        glDisable(GL_BLEND);
        quad(title, 0, 0, W, H);
        glFinish();
        std::vector<uint8_t> shot = frame_read();
        ASSERT_TRUE(image_write_png_rgb((std::string(KV_BINARY_DIR) + "/data_title.png").c_str(), shot.data(), W, H));
        // The screen shows the image itself.
        MipChain *image = nullptr;
        int iw = 0, ih = 0, channels = 0;
        ASSERT_EQ(1, image_read_png("@title.png", &image, &iw, &ih, &channels, nullptr));
        ASSERT_EQ(W, iw);
        ASSERT_EQ(H, ih);
        int off = 0;
        for (int y = 3; y < H; y += 37)
            for (int x = 5; x < W; x += 41)
                for (int c = 0; c < 3; c++)
                    off += abs(frame_at(shot, x, y)[c] - image[((size_t)y * W + x) * channels + c]) > 3;
        EXPECT_EQ(0, off);
        free(image);
        // Dark sky at the top left, where the loading screen's status line goes.
        const uint8_t *sky = frame_at(shot, 20, 10);
        EXPECT_LT(sky[0] + sky[1] + sky[2], 200);
        EXPECT_GT(sky[2], sky[0]);
        vesk_gl_end_frame(window);

        // Text in the real font and two number plates.
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        pixels_2d();
        glClearColor(0.12f, 0.14f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        fonts_load();
        ASSERT_NE(0u, g_font.texture);
        const char *line = "Korvale: the quick brown fox jumps over the lazy dog.";
        text_at(16, 16, 40, line);
        text_at(16, 72, 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
        text_at(16, 120, 24, "\x1b[1;33mLap 3/10\x1b[0m   Place 2   Gap +1.25   \x1b[31mBest 1:02.417");
        const unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
        const unsigned char yellow[3] = {250, 210, 30}, blue[3] = {20, 40, 160};
        TextureId plate_two = number_plate_texture("27", 128, 128, white, black);
        TextureId plate_three = number_plate_texture("418", 128, 128, yellow, blue);
        ASSERT_NE(0u, plate_two);
        ASSERT_NE(0u, plate_three);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Plates on a grey board so their white rims show.
        glColor4f(0.45f, 0.45f, 0.48f, 1);
        glRectf(16, H - 176, 16 + 2 * 128 + 48, H - 176 - 160);
        quad(plate_two, 32, 192, 128, 128);
        quad(plate_three, 176, 192, 128, 128);
        // The HUD's dial as the HUD reads it: the needle at 8000 rpm straight up, and
        // the gear grid's cell of fourth gear (column 0, row 1) over the hub.
        const float tach_x = 740, tach_y = 320, half = 128;
        quad(texture_load("!@tach.png"), tach_x - half, tach_y - half, 2 * half, 2 * half);
        glBindTexture(GL_TEXTURE_2D, texture_load("!@shifter.png"));
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1 / 3.0f);
        glVertex2f(tach_x - half / 3, H - (tach_y - half / 3));
        glTexCoord2f(0, 2 / 3.0f);
        glVertex2f(tach_x - half / 3, H - (tach_y + half / 3));
        glTexCoord2f(1 / 3.0f, 2 / 3.0f);
        glVertex2f(tach_x + half / 3, H - (tach_y + half / 3));
        glTexCoord2f(1 / 3.0f, 1 / 3.0f);
        glVertex2f(tach_x + half / 3, H - (tach_y - half / 3));
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.75f, 0, 0, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(tach_x, H - (tach_y - 0.75f * half));
        glVertex2f(tach_x - 0.1f * half, H - (tach_y - 0.25f * half));
        glVertex2f(tach_x + 0.1f * half, H - (tach_y - 0.25f * half));
        glEnd();
        quad(texture_load("!@pitboard.png"), 340, 200, 256, 256);
        text_at(360, 260, 30, "Lap 3/10");
        text_at(360, 300, 30, "P2  +1.25");
        glFinish();
        EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
        shot = frame_read();
        ASSERT_TRUE(image_write_png_rgb((std::string(KV_BINARY_DIR) + "/data_text.png").c_str(), shot.data(), W, H));
        // The needle over the dial, the amber digit over the dark hub.
        const uint8_t *needle = frame_at(shot, (int)tach_x, (int)(tach_y - 0.5f * half));
        EXPECT_GT(needle[0], 150);
        EXPECT_LT(needle[1], 40);
        int amber = 0;
        for (int y = (int)(tach_y - 30); y < tach_y + 30; y++)
            for (int x = (int)(tach_x - 30); x < tach_x + 30; x++) {
                const uint8_t *p = frame_at(shot, x, y);
                amber += p[0] > 200 && p[1] > 140 && p[2] < 120;
            }
        EXPECT_GT(amber, 200);

        // The first line: white strokes within its band, ending where the font says.
        int bright = 0, right = 0;
        for (int y = 16; y < 56; y++)
            for (int x = 0; x < W; x++)
                if (frame_at(shot, x, y)[0] > 200 && frame_at(shot, x, y)[2] > 200) {
                    bright++;
                    right = std::max(right, x);
                }
        EXPECT_GT(bright, 2000);
        EXPECT_NEAR(16 + text_width(line) * 40, right, 6);
        // Nothing of it above or below its band but the shadow.
        for (int x = 0; x < W; x++)
            EXPECT_LT(frame_at(shot, x, 8)[0], 100) << x;
        // The plates: black digits on white, blue digits on yellow.
        int dark = 0, light = 0, blue_digits = 0, yellow_ground = 0;
        for (int y = 200; y < 312; y++) {
            for (int x = 40; x < 152; x++) {
                const uint8_t *p = frame_at(shot, x, y);
                dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
                light += p[0] > 220 && p[1] > 220 && p[2] > 220;
            }
            for (int x = 184; x < 296; x++) {
                const uint8_t *p = frame_at(shot, x, y);
                blue_digits += p[2] > 120 && p[0] < 60;
                yellow_ground += p[0] > 200 && p[1] > 170 && p[2] < 80;
            }
        }
        EXPECT_GT(dark, 1500);
        EXPECT_GT(light, 500);
        EXPECT_GT(blue_digits, 1000);
        EXPECT_GT(yellow_ground, 300);
        EXPECT_EQ(0, messages_with("Can't"));
        vesk_gl_end_frame(window);
        vesk_gl_window_close(window);
    });
}

TEST(GameDataScreenshot, PropsStandLitAndTextured)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(file_exists(std::string(KV_DATA_ARCHIVE)));
    DataHome home;
    in_child([&] {
        home.use();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        g_use_shaders = 0;
        g_reflections = 1;
        lighting_set_defaults();
        message_ring_clear();
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        glViewport(0, 0, W, H);
        glClearColor(0.55f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const float n = 0.5f, tan_y = 0.3f;
        glFrustum(-tan_y * 2 * n, tan_y * 2 * n, -tan_y * n, tan_y * n, n, 500);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float eye[3] = {0, 7, 34};
        glRotatef(6, 1, 0, 0);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat sun[4] = {0.5f, 0.8f, 0.6f, 0}, white[4] = {1, 1, 1, 1}, ambient[4] = {0.45f, 0.45f, 0.5f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        // Materials take the light's ambient in full, as the statue pass sets them.
        glMaterialfv(GL_FRONT, GL_AMBIENT, white);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.75f);
        // Ground.
        glDisable(GL_TEXTURE_2D);
        glColor3f(0.3f, 0.5f, 0.25f);
        glDisable(GL_LIGHTING);
        glBegin(GL_QUADS);
        glVertex3f(-60, 0, 60);
        glVertex3f(60, 0, 60);
        glVertex3f(60, 0, -60);
        glVertex3f(-60, 0, -60);
        glEnd();
        glEnable(GL_LIGHTING);
        struct Prop {
            const char *model, *texture;
            float x, z;
            int left, right; // the columns it must show in
        } props[] = {{"@startgate.vm", "@startgate.ppm", -13, 6, 60, 190},
                     {"@haybale.vm", "@haybale.v6", -5, 4, 300, 440},
                     {"@banner.vm", "@banner.png", 5, -2, 500, 760},
                     {"@tree.vm", "@tree.png", 15, -4, 760, 980}};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (const Prop &p : props) {
            Model *model = model_load(p.model);
            ASSERT_NE(nullptr, model) << p.model;
            TextureId texture = texture_load(p.texture);
            ASSERT_NE(0u, texture) << p.texture;
            const float at[3] = {p.x, 0, p.z};
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glPushMatrix();
            glTranslatef(at[0], at[1], at[2]);
            model_draw(model, eye, at, identity);
            if (model_has_reflective(model)) {
                glDisable(GL_LIGHTING);
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
                glBindTexture(GL_TEXTURE_2D, texture_load("@sky-env.ppm"));
                model_draw_reflective(model, eye, at, identity);
                glDisable(GL_BLEND);
                glEnable(GL_LIGHTING);
            }
            glPopMatrix();
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glFinish();
        EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
        std::vector<uint8_t> shot = frame_read();
        ASSERT_TRUE(image_write_png_rgb((std::string(KV_BINARY_DIR) + "/data_props.png").c_str(), shot.data(), W, H));
        // Each prop covers part of its stretch of the frame above the ground.
        for (const Prop &p : props) {
            int covered = 0;
            for (int y = 60; y < 300; y++)
                for (int x = p.left; x < p.right; x++) {
                    const uint8_t *px = frame_at(shot, x, y);
                    covered += abs(px[0] - 140) + abs(px[1] - 179) + abs(px[2] - 217) > 40;
                }
            EXPECT_GT(covered, 1500) << p.model;
        }
        EXPECT_EQ("", std::string(g_message_ring[0]));
        vesk_gl_end_frame(window);
        vesk_gl_window_close(window);
    });
}
