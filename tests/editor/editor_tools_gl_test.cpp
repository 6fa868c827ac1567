// The sample track edited in a real window with every object and ground tool
// through the editor's own input (mode buttons, pointer presses, drags and
// keys), saved, then loaded for a race and seen from the riders' grid. The
// shots stay in the build folder to be looked at.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "editor/editor_tools.h"
#include "editor/editor_view.h"
#include "files/file_index.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/world.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const int W = 1024, H = 768;
const int CLICK = 0x2000;
// Where the tools are worked: a pixel well clear of the panel.
const int PX = 700, PY = 400;

std::vector<uint8_t> frame()
{
    perspective_set((float)W, (float)H, 60);
    editor_draw();
    return gl_read_rgb(W, H);
}

void pointer(int x, int y)
{
    g_cursor_x = x;
    g_cursor_y = y;
    editor_update();
}

void click_widget(int w)
{
    frame(); // lays the panel out for the mode
    const WidgetRect *r = g_ed_panel[w];
    pointer((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
    editor_event(CLICK, 1);
    editor_event(CLICK, 0);
}

// Pans so that world (x, z) lies under the working pixel.
void focus(float x, float z)
{
    const float k = editor_world_per_pixel();
    g_editor.view_x = x - (float)(PX - W / 2) * k;
    g_editor.view_z = z - (float)(PY - H / 2) * k;
}

// A press at the working pixel, the pointer moved by (dx, dy) pixels over a
// number of ticks, and the release.
void drag(int dx, int dy, int ticks = 8)
{
    pointer(PX, PY);
    EXPECT_EQ(editor_event(CLICK, 1), 1);
    for (int i = 1; i <= ticks; i++)
        pointer(PX + dx * i / ticks, PY + dy * i / ticks);
    EXPECT_EQ(editor_event(CLICK, 0), 1);
}

const Statue *statue(int i) { return (const Statue *)g_statues.data + i; }
const Billboard *billboard(int i) { return (const Billboard *)g_billboards.data + i; }

}  // namespace

TEST(EditorToolsGl, PinewoodEditedWithEveryToolSavedAndRaced)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    track_in_child([] {
        SampleTrackRoot root = sample_track_setup("editor-tools-gl", KV_GAME_DIR);
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        fonts_load();
        ASSERT_TRUE(physics_world_create());
        g_view_width = W;
        g_view_height = H;
        g_menu_keys[MENU_KEY_CLICK] = CLICK;
        g_editor_enabled = 1;
        g_ed_zoom.value = 3;
        g_ed_radius.value = 60;
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        ASSERT_EQ(g_editor.open, 1);
        Terrain *t = g_terrain;
        const float k = editor_world_per_pixel();

        // A gate nudged along the ground.
        click_widget(MODE_TIMING_GATE);
        ASSERT_GT(g_gate_count, 0);
        const float gx = g_gates[0].position[0], gz = g_gates[0].position[2];
        focus(gx, gz);
        drag(3, 0);
        EXPECT_EQ(g_editor.selected_gate, 0);
        EXPECT_NEAR(g_gates[0].position[0], gx + 3 * k, k);
        EXPECT_EQ(g_gates[0].position[1], 0);

        // A statue moved, and a copy of it put down beside.
        click_widget(MODE_STATUES);
        ASSERT_GT(g_statues.count, g_first_file_statue);
        const int s = g_first_file_statue;
        const int statues_before = g_statues.count;
        const float sx = statue(s)->x, sz = statue(s)->z;
        focus(sx, sz);
        drag(4, 0);
        EXPECT_EQ(g_editor.selected_statue, s);
        EXPECT_NEAR(statue(s)->x, sx + 4 * k, k);
        pointer(PX + 60, PY + 40);
        EXPECT_EQ(editor_event('d', 1), 1);
        EXPECT_EQ(g_statues.count, statues_before + 1);

        // A billboard picked, then copies painted along a drag.
        click_widget(MODE_BILLBOARDS);
        ASSERT_GT(g_billboards.count, g_first_file_billboard);
        const int b = g_first_file_billboard;
        const int billboards_before = g_billboards.count;
        focus(billboard(b)->x, billboard(b)->z);
        pointer(PX, PY);
        editor_event(CLICK, 1);
        editor_event(CLICK, 0);
        EXPECT_EQ(g_editor.selected_billboard, b);
        // Copies painted across open ground, each one width (times Spacing) on.
        g_ed_zoom.value = 1;
        focus(t->extent * 0.5f, t->extent * 0.35f);
        g_ed_billboard_spacing.value = 1;
        drag(250, 0, 50);
        g_ed_zoom.value = 3;
        EXPECT_GT(g_billboards.count, billboards_before + 2);

        // Tiles painted in a stroke: the type under the brush changes.
        click_widget(MODE_TILEMAP_EDIT);
        g_ed_tile.value = g_ed_tile.max > 0 ? 1 : 0;
        focus(t->extent * 0.5f, t->extent * 0.5f);
        std::vector<uint8_t> tiles_before(t->tilemap, t->tilemap + ((size_t)1 << (2 * t->log2_tiles)));
        drag(120, 0, 70);
        EXPECT_NE(std::vector<uint8_t>(t->tilemap, t->tilemap + tiles_before.size()), tiles_before);

        // Decals: a stamp at an empty press and a step with 'd'.
        click_widget(MODE_DECALS);
        const int decals_before = t->decals.count;
        if (decals_before > 0) {
            g_editor.selected_decal = 0;
            const Decal *d0 = (const Decal *)t->decals.data;
            focus(d0->x + 30 * k, d0->z + 30 * k);
            pointer(PX, PY);
            editor_event(CLICK, 1);
            editor_event(CLICK, 0);
            pointer(PX + 40, PY);
            editor_event('d', 1);
            EXPECT_EQ(t->decals.count, decals_before + 2);
        }

        // A gradient laid down, sampled from the ground and copied.
        editor_event('7', 1);
        EXPECT_EQ(g_editor.mode, MODE_GRADIENT_PLACEMENT);
        click_widget(ED_W_NEW_GRADIENT);
        click_widget(ED_W_SET_FROM_TERRAIN);
        click_widget(ED_W_COPY_GRADIENT);
        EXPECT_EQ(g_editor.gradients.count, 2);

        pointer(PX, PY);
        gl_save_png(frame(), W, H, "editor_tools_edited.png");
        EXPECT_EQ(editor_event('s', 1), 1);
        EXPECT_STREQ(g_editor.status_text, "Saved!");
        const int statues_saved = g_statues.count - g_first_file_statue;
        const int billboards_saved = g_billboards.count - g_first_file_billboard;
        const int decals_saved = t->decals.count;
        const float gate_x = g_gates[0].position[0];
        std::vector<uint8_t> tiles_saved(t->tilemap, t->tilemap + tiles_before.size());

        // Loaded again as for a race (the home folder, where the editor saved,
        // comes first); the race starts on the loaded track.
        track_unload();
        g_editor_enabled = 0;
        snprintf(g_track_name, sizeof g_track_name, "pinewood");
        ASSERT_EQ(track_load(), 1);
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        int lineup[MAX_RIDERS] = {};
        lineup[0] = lineup[1] = ENTRY_ROBOT;
        g_tick = 0;
        race_start(lineup, 0, 0, 0, 1, 1);
        ASSERT_STREQ(g_track_name, "pinewood");
        EXPECT_FALSE(g_editor.open);
        EXPECT_EQ(g_statues.count - g_first_file_statue, statues_saved);
        EXPECT_EQ(g_billboards.count - g_first_file_billboard, billboards_saved);
        EXPECT_EQ(g_terrain->decals.count, decals_saved);
        EXPECT_FLOAT_EQ(g_gates[0].position[0], gate_x);
        EXPECT_EQ(std::vector<uint8_t>(g_terrain->tilemap, g_terrain->tilemap + tiles_saved.size()), tiles_saved);
        for (int i = 0; i < 3 * 128; i++)
            race_tick();
        ASSERT_NE(g_bikes[0], nullptr);

        // From above and behind the grid, looking at the riders and the copies.
        const dReal *c = dBodyGetPosition(g_bikes[0]->bodies[BODY_CHASSIS]);
        float matrix[9];
        const float heading = g_starting_grid.count > 0 ? g_starting_grid.headings[0] : 0;
        yaw_pitch_matrix(matrix, -0.35f, heading);
        float eye[3] = {(float)c[0] + 18 * matrix[2], (float)c[1] + 9, (float)c[2] + 18 * matrix[8]};
        glViewport(0, 0, W, H);
        g_fog_density = 0; // the test's stand-in sets up no fog colour or range
        for (int i = 0; i < 40; i++)
            world_render(eye, matrix, 70, -1);
        gl_save_png(gl_read_rgb(W, H), W, H, "editor_tools_race.png");

        for (int m = 0; m < MAX_RIDERS; m++)
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        track_unload();
        physics_world_destroy();
        vesk_gl_window_close(window);
    });
}
