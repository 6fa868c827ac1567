// GL set-up shared by the shader and mesh drawing tests: a context in a child
// process, a white texture, pixel reads and a flat scene.
#pragma once

#include "render/shaders.h"

#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern int g_vesk_log_started;

// Runs body with a current GL context in a child process (the shader slots and
// GL objects are process-wide). log_path, when given, becomes the log file.
inline void with_gl(const std::function<void()> &body, const std::string &log_path = "")
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([&] {
        if (!log_path.empty()) {
            // The log opens on its first line; earlier tests may have begun it.
            vesk_log_close();
            g_vesk_log_started = 0;
            setenv("VESK_LOGFILE", log_path.c_str(), 1);
        }
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL window on this display";
        glViewport(0, 0, 64, 64);
        body();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        vesk_gl_window_close(window);
    });
}

inline bool gl_has_shaders()
{
    return g_gl_caps.has_vertex_shader && g_gl_caps.has_fragment_shader && g_gl_caps.texture_units >= 4;
}

inline GLuint gl_white_texture()
{
    GLuint id = 0;
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    return id;
}

inline std::vector<uint8_t> gl_read_rgb(int w = 64, int h = 64)
{
    std::vector<uint8_t> px((size_t)w * h * 3);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Largest difference of any channel, and how many pixels differ by more than tolerance.
struct PixelDiff {
    int largest = 0;
    int over = 0;
};

inline PixelDiff gl_pixel_diff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int tolerance)
{
    PixelDiff d;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 3) {
        int worst = 0;
        for (int k = 0; k < 3; k++)
            worst = std::max(worst, std::abs((int)a[i + k] - (int)b[i + k]));
        d.largest = std::max(d.largest, worst);
        if (worst > tolerance)
            d.over++;
    }
    return d;
}

inline int gl_lit_pixels(const std::vector<uint8_t> &px, int threshold = 128)
{
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 3)
        if (px[i] + px[i + 1] + px[i + 2] >= threshold * 3)
            n++;
    return n;
}

// An orthographic view of [-1, 1]^2 looking down -z, with depth cleared.
inline void gl_flat_view()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Writes the frame as a PNG beside the build for a look by eye.
inline void gl_save_png(const std::vector<uint8_t> &rgb, int w, int h, const char *name)
{
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < h; y++)
        memcpy(flipped.data() + (size_t)y * w * 3, rgb.data() + (size_t)(h - 1 - y) * w * 3, (size_t)w * 3);
    std::string path = std::string(KV_BINARY_DIR) + "/" + name;
    image_write_png(path.c_str(), flipped.data(), w, h, 3, nullptr);
}
