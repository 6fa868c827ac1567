// The menus on screen under Xvfb, with the game's own font and title image: a
// scripted event queue through the real window from Esc to a started race, and
// shots of the main menu, New Race, Playback Race and the exit screen written
// beside the build to be looked at. Every row a screen drew must be the row the
// pointer finds at that place.
#include "game/menu/menu.h"

#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/menu/console.h"
#include "game/globals.h"
#include "platform/open_devices.h"
#include "track/race_limits.h"
#include "ui/screen.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"
#include "render/image.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Plays a scripted session in an OpenGL window: key events go through the window's queue into
// main_loop_event, and the resulting screens are drawn, saved as PNGs and measured. Starting a
// race ends in race_spy, which records the line-up and loads nothing. After each drawing,
// rows_found_where_drawn moves the pointer over the rows and compares what menu_hover finds. The
// clock is set by hand, so anything that depends on time looks the same on each run. The steps
// share the menu globals and build on one another, so their order matters.
const int W = 1024, H = 768;

// Owns a temporary home folder with a copy of the game archive. The constructor makes the files
// and the destructor deletes them, so the object has to outlive all work done in that folder;
// use() points the running process at it.
struct DataHome {
    std::string root;
    DataHome()
    {
        root = temp_dir_make("menushot");
        shell_run("mkdir -p '" + root + "/xdg/Korvale' '" + root + "/data'");
        shell_run("cp '" + std::string(KV_DATA_ARCHIVE) + "' '" + root + "/data/zzzz.saf'");
    }
    ~DataHome() { temp_dir_remove(root); }
    void use() const
    {
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KV_HOME", (root + "/data/").c_str(), 1);
        unsetenv("VESK_LOGFILE");
        // Resets what was already known about folders and files, so that the next lookup goes by
        // the variables just set.
        g_search_folder_count = -1;
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
    }
};

std::vector<int> g_started;
int g_start_calls;
void race_spy(const int *lineup, int, int, int32_t, int, int)
{
    g_start_calls++;
    // Copies the whole line-up, so the test can read it after the caller's array is gone. The
    // caller must pass MAX_RIDERS entries.
    g_started.assign(lineup, lineup + MAX_RIDERS);
}
void leave_spy() {}

void frame_draw()
{
    // The order is that of the layers: projection and clear, the title backdrop, then the menu on
    // top. A backdrop drawn last would cover the rows.
    perspective_set((float)W, (float)H, 60);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loading_screen("");
    menu_draw();
    glFinish();
}

std::vector<uint8_t> frame_read()
{
    // Holds rows without padding, as the pack alignment of 1 set at the start of the test delivers
    // them.
    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    return frame;
}

void shot(const char *name)
{
    std::vector<uint8_t> rgb = frame_read();
    std::string path = std::string(KV_BINARY_DIR) + "/" + name;
    EXPECT_TRUE(image_write_png_rgb(path.c_str(), rgb.data(), W, H)) << path;
}

// Strongly red pixels of the frame (the exit screen's warning).
int red_pixels()
{
    std::vector<uint8_t> rgb = frame_read();
    int n = 0;
    // All three limits must hold: pure red 255, 0, 0 counts, while white fails on its green and
    // blue.
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] > 200 && rgb[i + 1] < 60 && rgb[i + 2] < 60;
    return n;
}

// Each drawn row's rect is on screen and the pointer at its centre finds that row.
void rows_found_where_drawn(const char *what)
{
    // Call it after frame_draw, because the rects it reads are those of the last drawing. A screen
    // without hover rects fails here and ends the helper before the loop would use them.
    const MenuScreenEntry *entry = menu_screen_entry(g_menu_screen);
    ASSERT_TRUE(entry && entry->hover_rects) << what;
    int saved_row = g_menu_row, drawn = 0;
    // The rect list ends with a null pointer.
    for (int i = 0; entry->hover_rects[i]; i++) {
        const WidgetRect *r = entry->hover_rects[i];
        // Both x values at -1 mark a row that was not drawn, such as an unused list entry; it has
        // no place to point at.
        if (r->x0 == -1 && r->x1 == -1)
            continue;
        drawn++;
        EXPECT_GE(r->x0, 0) << what << " row " << i;
        EXPECT_LE(r->x1, W) << what << " row " << i;
        EXPECT_GE(r->y0, 0) << what << " row " << i;
        EXPECT_LE(r->y1, H) << what << " row " << i;
        // The middle of the rect, so a row from 100 to 300 is tried at 200, well away from its
        // neighbours.
        g_cursor_x = (r->x0 + r->x1) / 2;
        g_cursor_y = (r->y0 + r->y1) / 2;
        // Forgets the last row found, so a pointer that hits nothing cannot pass with an old
        // value.
        g_menu_row = -1;
        menu_hover();
        EXPECT_EQ(i, g_menu_row) << what << " row " << i;
    }
    // Without this a screen that drew no rows at all would pass, since the loop would skip each
    // one.
    EXPECT_GT(drawn, 0) << what;
    // The search moved the highlight, and later key presses start from it.
    g_menu_row = saved_row;
}

int menu_key(Window *window, const char *name)
{
    int code = 0;
    // An unknown name is reported, but the helper still returns 0 and the test goes on.
    EXPECT_TRUE(vesk_key_code(window, &code, name)) << name;
    return code;
}

// Presses go through the window's queue and the loop's event handling, one frame each.
void press(Window *window, int code)
{
    // Starts a new input frame for each key, then queues its press and release. The loop empties
    // the queue, so nothing is left over for the next call.
    menu_input_frame_begin();
    vesk_window_push_event_now(window, code, 1);
    vesk_window_push_event_now(window, code, 0);
    int c = 0, pressed = 0;
    while (vesk_event_next(window, &c, &pressed))
        main_loop_event(c, pressed);
}

}  // namespace

TEST(MenuScreenshot, ScriptedEventsToARaceAndTheScreensOnScreen)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(file_exists(std::string(KV_DATA_ARCHIVE)));
    // Declared outside the lambda, so the folder stays until in_child has returned.
    DataHome home;
    in_child([&] {
        home.use();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        g_window = window;
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_texture_backend = &TEXTURE_BACKEND_GL;
        message_ring_clear();
        // This frame stays open until after the main menu shot. Fonts and the title image are
        // loaded inside it, and both textures have to exist before frame_draw.
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        fonts_load();
        g_title_texture = texture_load("!@title.png");
        ASSERT_NE(0u, g_title_texture);
        // The position of a name is its index in g_menu_keys, so the order must match the
        // MENU_KEY_ constants used below.
        static const char *const names[12] = {"up",    "down",        "left",         "right",
                                              "enter", "keypad enter", "esc",         "pause",
                                              "cursor-left", "cursor-right", "page up", "page down"};
        for (int i = 0; i < 12; i++)
            g_menu_keys[i] = menu_key(window, names[i]);
        // Comes before the track list is filled in, so the reset cannot undo those two options.
        settings_reset();
        static const char *const tracks[] = {"Pinewood", "Rabbit Hill"};
        g_cfg_track.options = tracks;
        g_cfg_track.count = 2;
        static const char *const demo_files[] = {"demos/default.kvdemo", "demos/first race.kvdemo",
                                                 "demos/holeshot.kvdemo"};
        static const char *const demo_names[] = {"default", "first race", "holeshot"};
        // Files and names are parallel: entry i of one belongs to entry i of the other, and the
        // count covers both. demo_entries_fill comes after all three are set.
        g_demo_files = (const char **)demo_files;
        g_demo_names = (const char **)demo_names;
        g_demo_count = 3;
        demo_entries_fill();
        g_view_width = W;
        g_view_height = H;
        g_view_mode = VIEW_TITLE;
        // Both hooks are replaced before the first key press, so Start reaches race_spy and not
        // the game's own race loading.
        g_menu_race_start = race_spy;
        g_menu_net_leave = leave_spy;
        menu_install();
        g_menu_screen = MENU_NONE;
        int esc = g_menu_keys[MENU_KEY_ESC], down = g_menu_keys[MENU_KEY_DOWN],
            right = g_menu_keys[MENU_KEY_RIGHT], enter = g_menu_keys[MENU_KEY_ENTER];

        // Esc opens the main menu with New Race highlighted; the disclaimer shows.
        g_clock = 1;
        press(window, esc);
        ASSERT_EQ(MENU_MAIN, g_menu_screen);
        frame_draw();
        shot("menu_main.png");
        rows_found_where_drawn("main menu");
        EXPECT_TRUE(vesk_gl_end_frame(window));

        // Enter: New Race; Gate 1 set to a robot from the keyboard, then Start.
        press(window, enter);
        ASSERT_EQ(MENU_NEW_RACE, g_menu_screen);
        // Seven steps down lead from the row highlighted on opening to Gate 1, whose choice is
        // g_cfg_slots[0].
        for (int i = 0; i < 7; i++)
            press(window, down);
        press(window, right);
        press(window, right);
        EXPECT_EQ(ENTRY_ROBOT, g_cfg_slots[0].index);
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        g_clock = 20;
        frame_draw();
        shot("menu_new_race.png");
        rows_found_where_drawn("new race");
        EXPECT_TRUE(vesk_gl_end_frame(window));
        // Back to the top row, so that a single Down lands on row 1, which is Start.
        g_menu_row = 0;
        press(window, down);
        press(window, enter);
        EXPECT_EQ(MENU_NONE, g_menu_screen);
        // Has to stop the test on failure: g_started is empty until race_spy has run, and the
        // lines below index into it.
        ASSERT_EQ(1, g_start_calls);
        EXPECT_EQ(ENTRY_ROBOT, g_started[0]);
        // Slots 19, 22 and 23 were not touched by the script, so these values come from
        // settings_reset; slot 0 shows the change made by key.
        EXPECT_EQ(ENTRY_HUMAN, g_started[19]);
        EXPECT_EQ(ENTRY_ROBOT, g_started[22]);
        EXPECT_EQ(ENTRY_EMPTY, g_started[23]);

        // Playback Race with three demos, the second highlighted.
        menu_open(MENU_PLAYBACK);
        // The second demo, so the demo entries begin at row 3, below the screen's own rows.
        g_menu_row = 4;
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        frame_draw();
        shot("menu_playback.png");
        rows_found_where_drawn("playback");
        // Three demos fill entries 0 to 2. The rest of the page must carry the -1 that
        // rows_found_where_drawn skips.
        for (int k = 3; k < LIST_PAGE_SIZE; k++)
            EXPECT_EQ(-1, g_demo_entries[k].rect.x0) << "empty entry " << k << " is hidden";
        EXPECT_TRUE(vesk_gl_end_frame(window));

        // The picker over the tracks.
        menu_open(MENU_NEW_RACE);
        list_picker_open(&g_cfg_track, "Choose Track", picker_select_option);
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        frame_draw();
        rows_found_where_drawn("picker");
        EXPECT_TRUE(vesk_gl_end_frame(window));

        // The console over 30 messages, scrolled back by 5.
        for (int i = 0; i < 30; i++)
            message_printf("Message line %d", i);
        // Comes first, so that the text and the scroll position set next are not wiped by it.
        console_reset();
        widget_text_field_set(&g_console_input, "hello there");
        g_console_scroll = 5;
        menu_open(MENU_CONSOLE);
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        frame_draw();
        shot("menu_console.png");
        rows_found_where_drawn("console");
        EXPECT_TRUE(vesk_gl_end_frame(window));
        console_reset();

        // The exit screen: the warning blinks while the edited track is unsaved.
        static Terrain terrain;
        // Static storage starts out zeroed, so the unsaved flag is all that is set in this
        // terrain.
        terrain.change_flags = TERRAIN_UNSAVED;
        g_terrain = &terrain;
        g_editor_enabled = 1;
        menu_open(MENU_EXIT);
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        g_clock = 20.3;
        frame_draw();
        shot("menu_exit.png");
        // Counted before the frame ends, while the drawn picture is still there to be read.
        int shown = red_pixels();
        EXPECT_TRUE(vesk_gl_end_frame(window));
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        // Same screen and same unsaved track, just 0.2 seconds earlier on the clock, which falls
        // in the dark phase of the blink. The count of exactly 0 also shows that nothing else on
        // the screen is red enough to be mistaken for the warning.
        g_clock = 20.1;
        frame_draw();
        int hidden = red_pixels();
        EXPECT_TRUE(vesk_gl_end_frame(window));
        EXPECT_GT(shown, 200);
        EXPECT_EQ(0, hidden);
        // The globals are cleared before the window closes, so no unsaved track or open editor is
        // left behind.
        g_terrain = nullptr;
        g_editor_enabled = 0;
        vesk_gl_window_close(window);
        g_window = nullptr;
    });
}
