// The centred lines of the main loop ("Paused" and the like) drawn with the
// game's own font under Xvfb: the text stands whole in the middle of a wide
// screen.
#include "files/file_index.h"
#include "files/paths.h"
#include "platform/open_devices.h"
#include "ui/screen.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "tests/common/test_util.h"
#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Draws "Paused" with the game's font in a real GL window and measures where the bright pixels
// fall. The font archive is first copied into a temporary data folder, and the environment and
// file index are pointed there before anything is loaded. The window must then be open before the
// GL setup, and the fonts loaded before the line is drawn. The frame is read back as RGB and
// scanned for the leftmost and rightmost text pixels.
uint8_t *frame_read_rgb(int width, int height);

namespace {

TEST(ScreenLine, PausedStandsWholeInTheMiddleOfTheScreen)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string archive = std::string(KV_GAME_DIR) + "/zzzz.saf";
    ASSERT_TRUE(file_exists(archive));
    std::string root = temp_dir_make("screen-line");
    shell_run("mkdir -p '" + root + "/xdg/Korvale' '" + root + "/data'");
    shell_run("cp '" + archive + "' '" + root + "/data/zzzz.saf'");
    in_child([&] {
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KV_HOME", (root + "/data/").c_str(), 1);
        unsetenv("VESK_LOGFILE");
        // Puts the folder list and file index back to their unbuilt state, so lookups start again
        // from the variables set above.
        g_search_folder_count = -1;
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        {
            const int w = 1280, h = 720;
            Window *window = vesk_gl_window_open("Korvale", w, h, 24, 0, 16, 0, 0);
            ASSERT_NE(window, nullptr);
            g_window = window;
            gl_caps_probe();
            // Rows are read back with no padding, which the three bytes per pixel indexing below
            // relies on.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            g_texture_backend = &TEXTURE_BACKEND_GL;
            Surface *surface = vesk_gl_begin_frame(window);
            ASSERT_NE(surface, nullptr);
            fonts_load();
            ASSERT_NE(0u, g_font.texture);
            // Taken from the surface, so drawing and reading back use the size actually given
            // rather than the one requested.
            g_view_width = surface->width;
            g_view_height = surface->height;
            // Black, so that the brightness test picks out the text alone.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            perspective_set((float)g_view_width, (float)g_view_height, 90);
            screen_line_centred(2, "Paused");
            uint8_t *rgb = frame_read_rgb(g_view_width, g_view_height);
            ASSERT_NE(rgb, nullptr);
            // An inverted range: if no pixel qualifies, right stays -1 and the assert below
            // catches it.
            int left = g_view_width, right = -1;
            for (int y = 0; y < g_view_height; y++)
                for (int x = 0; x < g_view_width; x++) {
                    const uint8_t *p = rgb + ((size_t)y * g_view_width + x) * 3;
                    // Near white in all three channels counts as text; dimmer blended edges are
                    // passed over.
                    if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                        left = x < left ? x : left;
                        right = x > right ? x : right;
                    }
                }
            free(rgb);
            ASSERT_GE(right, 0) << w << "x" << h << ": the text is drawn";
            // At a width of 1280 the text must lie between columns 320 and 960, with its middle
            // within 25.6 of 640.
            EXPECT_GT(left, g_view_width / 4) << w << "x" << h << ": nothing runs off the left edge";
            EXPECT_LT(right, g_view_width * 3 / 4) << w << "x" << h;
            EXPECT_NEAR((left + right) / 2.0, g_view_width / 2.0, g_view_width * 0.02) << w << "x" << h;
            vesk_gl_end_frame(window);
            vesk_gl_window_close(window);
            g_window = nullptr;
        }
    });
    // Done outside the child, once it no longer needs the copied archive.
    temp_dir_remove(root);
}

}  // namespace
