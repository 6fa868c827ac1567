// The series, graphics, controls, bike setup and multiplayer screens drawn in
// the game's own font under Xvfb, one frame each, written beside the build to
// be looked at. The checks are only that each frame shows a menu.
#include "files/file_index.h"
#include "files/paths.h"
#include "files/stream.h"
#include "game/shell/bindings.h"
#include "platform/open_devices.h"
#include "ui/screen.h"
#include "game/menu/menu.h"
#include "game/menu/menu_multiplayer.h"
#include "game/net/net_client.h"
#include "game/race/series.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/image.h"
#include "render/text.h"
#include "render/texture.h"
#include "tests/common/test_util.h"
#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Draws ten menu screens through OpenGL and saves each as a PNG, with a temporary home folder that
// holds a copy of the game archive. Setup runs in a fixed order: environment and file index,
// window and texture backend, settings and series, then the fonts once a frame has begun. The loop
// then sets the menu globals for one screen at a time, clears, calls menu_draw and reads the
// pixels back. Globals changed for a single screen are put back at the end of its turn.
const int W = 1024, H = 768;

// Series from the shipped files with a few events done.
void series_from_data(const char *file, const char *standings)
{
    std::string text = file_read_all(std::string(KV_SOURCE_DIR) + "/data/base/series/" + file);
    // Fills the next free record. The count goes up last, so a file that fails to read is not
    // counted; the ASSERT leaves just this helper, and the caller carries on.
    SeriesRecord *s = &g_series[g_series_count];
    Stream stream;
    stream_init_memory(&stream, text.data(), (int)text.size());
    ASSERT_EQ(series_read(s, &stream, file), 1) << file;
    stream_init_memory(&stream, standings, (int)strlen(standings));
    series_standings_read(s, &stream);
    series_stage_ranks(s);
    g_series_count++;
}

std::vector<uint8_t> frame_shot(const char *name)
{
    glFinish();
    // Three bytes a pixel with no padding between rows, which relies on the pack alignment of 1
    // set in the test.
    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    std::string path = std::string(KV_BINARY_DIR) + "/screen_" + name + ".png";
    EXPECT_TRUE(image_write_png_rgb(path.c_str(), frame.data(), W, H)) << path;
    return frame;
}

// Pixels that differ from the cleared background.
int drawn_pixels(const std::vector<uint8_t> &frame)
{
    int n = 0;
    // The three bytes come from the clear colour 0.1, 0.15, 0.3 times 255, which is 25.5, 38.25
    // and 76.5, and have to change along with it. A pixel counts once, however many of its
    // channels differ.
    for (size_t i = 0; i < frame.size(); i += 3)
        n += frame[i] != 26 || frame[i + 1] != 38 || frame[i + 2] != 76;
    return n;
}

}  // namespace

TEST(MenuScreensShot, EveryScreenOfTheSeriesSetupAndMultiplayer)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string archive = std::string(KV_GAME_DIR) + "/zzzz.saf";
    // Checked before the temporary folder is made, so a missing archive leaves nothing behind to
    // remove.
    ASSERT_TRUE(file_exists(archive));
    std::string root = temp_dir_make("screenshots");
    shell_run("mkdir -p '" + root + "/xdg/Korvale' '" + root + "/data'");
    shell_run("cp '" + archive + "' '" + root + "/data/zzzz.saf'");
    in_child([&] {
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KV_HOME", (root + "/data/").c_str(), 1);
        unsetenv("VESK_LOGFILE");
        // Resets the folder list and the file index, so that lookups are built again from the home
        // folder set above and not from what was found earlier.
        g_search_folder_count = -1;
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;

        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        // An ASSERT in here returns from the lambda alone; temp_dir_remove below still has its
        // turn.
        ASSERT_NE(window, nullptr);
        g_window = window;
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Set before fonts_load, whose texture is checked further down.
        g_texture_backend = &TEXTURE_BACKEND_GL;
        settings_reset();
        graphics_preset_compatibility();
        bindings_reset();
        const char *tracks[] = {"pinewood/terrain.hf", "highmoor/terrain.hf", nullptr};
        track_list_build(tracks, [](const char *, char *, int) { return -1; });
        // Zeroed room for exactly the three series loaded below; a fourth needs a larger count
        // here, or it would be written past the end.
        g_series = (SeriesRecord *)calloc(3, sizeof(SeriesRecord));
        // Each line is one finished event and lists all riders once: three events with six riders
        // here, ten events with ten riders in the next series.
        series_from_data("two_stroke_weekend.series", "3 1 2 6 5 4\n2 1 3 6 4 5\n1 2 3 4 5 6\n");
        series_from_data("twelve_rounds.series",
                         "1 2 3 4 5 6 7 8 9 10\n2 1 3 4 5 6 7 8 10 9\n3 2 1 4 5 6 7 8 9 10\n"
                         "1 3 2 4 5 6 7 8 10 9\n4 2 3 1 5 6 7 8 9 10\n1 2 3 4 5 6 7 10 8 9\n"
                         "2 3 1 4 5 6 7 8 9 10\n1 2 3 4 6 5 7 8 9 10\n1 2 3 5 4 6 7 8 10 9\n"
                         "3 1 2 4 5 6 7 8 9 10\n");
        // No standings text, so the list also shows a series in which nothing has been raced.
        series_from_data("novice_sprint.series", "");
        // Comes after all three series are loaded, so that the page can show them.
        series_page_fill(0);
        widget_text_field_set(&g_cfg_number, "7");

        // All ten shots are drawn between this and the single vesk_gl_end_frame; the glClear in
        // the loop separates them.
        Surface *surface = vesk_gl_begin_frame(window);
        ASSERT_NE(surface, nullptr);
        g_view_width = surface->width;
        g_view_height = surface->height;
        fonts_load();
        ASSERT_NE(0u, g_font.texture);

        // The file name part, the screen, the highlighted row and the index into g_series. The two
        // standings shots differ in that index: 0 has three events, 1 has ten.
        struct Shot {
            const char *name;
            int screen, row, selected;
        } shots[] = {
            {"series_list", MENU_SERIES_LIST, 3, 0},
            {"series_standings", MENU_SERIES_STANDINGS, 1, 0},
            {"series_two_blocks", MENU_SERIES_STANDINGS, 2, 1},
            {"graphics", MENU_GRAPHICS, 3, 0},
            {"advanced_graphics", MENU_ADVANCED_GRAPHICS, 6, 0},
            {"controls", MENU_CONTROLS, 2, 0},
            {"bike_setup", MENU_BIKE_SETUP, 10, 0},
            {"suspension", MENU_SUSPENSION, 5, 0},
            {"stability", MENU_STABILITY, 3, 0},
            {"multiplayer", MENU_MULTIPLAYER, 3, 0},
        };
        for (const Shot &shot : shots) {
            // Puts the front brake, the row highlighted in this shot, into its listening state so
            // that the prompt is drawn.
            if (shot.screen == MENU_CONTROLS)
                g_binding_watch = &g_key_bindings[BINDING_FRONT_BRAKE];
            if (shot.screen == MENU_MULTIPLAYER) {
                // A race on the server: the player and two others.
                g_net_socket = 99;
                g_net_state = NET_STATE_RACING;
                static const char *const bikes[3] = {"crf450(2013)", "kx125", "yz250f(2009)"};
                static const char *const names[3] = {"Player One", "Dusty", "Mudlark"};
                for (int i = 0; i < 3; i++) {
                    // Uses slots 0, 2 and 4, so the rider table has to step over empty entries.
                    // The numbers become 7, 27 and 47 and the stored pings 0, 13 and 26.
                    int slot = i * 2;
                    g_entry_kind[slot] = i == 0 ? ENTRY_HUMAN : ENTRY_NETWORK;
                    g_entry[slot].bike = bikes[i];
                    g_entry[slot].name = names[i];
                    snprintf(g_entry[slot].number, sizeof g_entry[slot].number, "%d", 7 + 20 * i);
                    g_entry_ping[slot] = 13 * i;
                }
                snprintf(g_server_history[0], sizeof g_server_history[0], "race.example:19800");
                widget_text_field_set(&g_cfg_server_name, "race.example:19800");
            }
            g_series_selected = shot.selected;
            g_menu_screen = shot.screen;
            g_menu_row = shot.row;
            perspective_tangents(W, H, 110, &g_view_tan_x, &g_view_tan_y);
            const float n = 0.25f;
            glViewport(0, 0, W, H);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // The tangents are multiplied by the near distance, because glFrustum takes its edges
            // on the near plane. The picture thus keeps the same 110 degree view that g_view_tan_x
            // and g_view_tan_y describe to the drawing code.
            glFrustum(-g_view_tan_x * n, g_view_tan_x * n, -g_view_tan_y * n, g_view_tan_y * n, n, 5000);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(0.1f, 0.15f, 0.3f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            menu_draw();
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << shot.name;
            std::vector<uint8_t> frame = frame_shot(shot.name);
            // More than 393216 of the 786432 pixels must differ from the clear colour, which text
            // and rows alone are unlikely to reach.
            EXPECT_GT(drawn_pixels(frame), W * H / 2) << shot.name << ": the backdrop covers the view";
            // Both are cleared after each shot, so the listening prompt and the connection do not
            // show in the next one.
            g_binding_watch = nullptr;
            g_net_socket = -1;
        }
        vesk_gl_end_frame(window);
    });
    temp_dir_remove(root);
}
