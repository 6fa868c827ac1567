// The editor's frame on the sample track in a real window: one shot per mode
// (kept in the build folder to be looked at), and a scripted session that
// clicks a mode button and drags over the field and sees the ground change.
#include "editor/editor_tools.h"
#include "editor/editor_view.h"
#include "files/file_index.h"
#include "game/shell/shell.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Pixel coordinates below assume this frame size, with y counted from the top.
const int W = 1024, H = 768;
// The test binds this code to MENU_KEY_CLICK, so passing the same value to editor_event counts as
// the click.
const int CLICK = 0x2000;

// Draws one frame and reads it back as three bytes a pixel, bottom row first. Drawing also lets
// the ground textures catch up, so a loop that discards the result still has a purpose.
std::vector<uint8_t> frame()
{
    perspective_set((float)W, (float)H, 60);
    editor_draw();
    return gl_read_rgb(W, H);
}

void shot(const char *name)
{
    gl_save_png(frame(), W, H, name);
}

// Runs one editor update at the new position, so a call made while the click is held is also a
// step of the stroke.
void pointer(int x, int y)
{
    g_cursor_x = x;
    g_cursor_y = y;
    editor_update();
}

// The pixel under a world point at the current pan and zoom.
void world_to_pixel(float x, float z, int *px, int *py)
{
    // World units covered by one pixel. At 0.5, a point 20 units to +x of the view centre lands 40
    // pixels right of the middle, at 552; +z runs down the screen.
    float k = editor_world_per_pixel();
    *px = (int)lroundf((x - g_editor.view_x) / k) + W / 2;
    *py = (int)lroundf((z - g_editor.view_z) / k) + H / 2;
}

// Aims at the middle of the widget's rectangle, so the panel must already be laid out for the
// current mode; the test draws a frame before calling this. The release is sent too, so no click
// stays held.
void click_widget(int w)
{
    const WidgetRect *r = g_ed_panel[w];
    pointer((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
    editor_event(CLICK, 1);
    editor_event(CLICK, 0);
}

// Differing pixels between two frames inside a box (top-left origin).
int changed_in(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // Turns a row counted from the top into one counted from the bottom: y 380 is row 387
            // of the data.
            size_t i = ((size_t)(H - 1 - y) * W + x) * 3;
            // The three channel differences are summed, so 4 in each (12) is ignored and 5, 4, 4
            // (13) counts.
            n += abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 12;
        }
    return n;
}

}  // namespace

TEST(EditorDrawGl, PinewoodInEveryModeAndAStrokeWithThePointer)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    track_in_child([] {
        SampleTrackRoot root = sample_track_setup("editor-gl", KV_GAME_DIR);
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        // Needs the GL context of the window just opened.
        gl_caps_probe();
        // With GL's default alignment of 4, a three-pixel RGB row would be taken as 12 bytes
        // instead of 9.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        // The GL back ends go in before the track is loaded, so that loading uses them.
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        fonts_load();
        g_view_width = W;
        g_view_height = H;
        g_menu_keys[MENU_KEY_CLICK] = CLICK;
        g_editor_enabled = 1;
        g_ed_zoom.value = 1;
        g_ed_radius.value = 40;
        g_ed_strength.value = 3;
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        ASSERT_EQ(g_editor.open, 1);
        Terrain *t = g_terrain;

        // The field at its start: the pointer over the field, away from the panel.
        pointer(700, 400);
        shot("editor_raise.png");
        ASSERT_GT(g_ed_panel[MODE_LOWER]->x1, g_ed_panel[MODE_LOWER]->x0);

        // Lower: the mode button, then a stroke dragged across the field.
        click_widget(MODE_LOWER);
        EXPECT_EQ(g_editor.mode, MODE_LOWER);
        float wx, wz;
        // Remembers the ground under the stroke's first pixel, to compare its height once the
        // stroke is done.
        editor_screen_to_world(600, 400, &wx, &wz);
        float before = terrain_height(t, wx, wz);
        pointer(600, 400);
        // Lets the textures settle first, so that late updates are not counted as changes made by
        // the stroke.
        for (int i = 0; i < 40; i++)
            frame();
        std::vector<uint8_t> untouched = frame();
        g_ed_focus.value = 0; // a bowl, sloped all over, so the shading shows it
        EXPECT_EQ(editor_event(CLICK, 1), 1);
        // 21 positions with 33 updates at each, one from pointer and 32 from the inner loop: 693
        // steps with the click held.
        for (int x = 600; x <= 800; x += 10) {
            pointer(x, 400);
            for (int i = 0; i < 32; i++)
                editor_update();
        }
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        EXPECT_LT(terrain_height(t, wx, wz), before - 4);
        EXPECT_EQ(t->change_flags, 3);
        // The ground textures catch up a few at a time, the near rings first.
        pointer(700, 600);
        for (int i = 0; i < 40; i++)
            frame();
        std::vector<uint8_t> stroked = frame();
        // The box stops 20 pixels short of both ends of the stroke and holds 160 by 40, or 6400
        // pixels.
        EXPECT_GT(changed_in(untouched, stroked, 620, 380, 780, 420), 500);
        gl_save_png(stroked, W, H, "editor_lower_stroke.png");

        // A gradient with a curved profile, placed and then edited.
        g_editor.mode = MODE_GRADIENT_PLACEMENT;
        // Lays out the panel for the new mode before its button is clicked.
        frame();
        click_widget(ED_W_NEW_GRADIENT);
        Gradient *g = gradient_selected();
        ASSERT_NE(g, nullptr);
        g->x1 = g->x0 + 60;
        g->z1 = g->z0 + 30;
        pointer(700, 600);
        shot("editor_gradient_placement.png");
        g_editor.mode = MODE_GRADIENT_EDIT;
        gradient_flatten();
        GradientPoint mid = {30, 12};
        uint8_t curve = SEGMENT_CURVE;
        grow_array_append(&g->points, &mid);
        grow_array_append(&g->segment_types, &curve);
        // Fetched after the append, since growing the array may move its storage.
        GradientPoint *p = (GradientPoint *)g->points.data;
        // The new point was appended at index 2; the swap puts it between the two end points,
        // where selected_point then finds it.
        std::swap(p[1], p[2]);
        ((uint8_t *)g->segment_types.data)[0] = SEGMENT_CURVE;
        g_editor.selected_point = 1;
        shot("editor_gradient_edit.png");

        g_editor.mode = MODE_TIMING_GATE;
        g_editor.selected_gate = g_gate_count > 0 ? 0 : -1;
        if (g_gate_count > 0) {
            g_editor.view_x = g_gates[0].position[0];
            g_editor.view_z = g_gates[0].position[2];
        }
        shot("editor_gates.png");

        g_editor.mode = MODE_STATUES;
        g_ed_show_collidable.index = 1;
        const Statue *s = (const Statue *)g_statues.data;
        // One that collides, so that its circles show.
        int statue = -1;
        // Stops at the first match. If there is none, statue stays -1 and the shot is taken with
        // the view where it was.
        for (int i = 0; i < g_statues.count && statue < 0; i++)
            if (s[i].shape && s[i].model)
                statue = i;
        if (statue >= 0) {
            g_editor.selected_statue = statue;
            g_editor.view_x = s[statue].x;
            g_editor.view_z = s[statue].z;
        }
        g_ed_zoom.value = 3;
        shot("editor_statues.png");

        g_editor.mode = MODE_BILLBOARDS;
        const Billboard *b = (const Billboard *)g_billboards.data;
        if (g_billboards.count > g_first_file_billboard) {
            g_editor.selected_billboard = g_first_file_billboard;
            g_editor.view_x = b[g_first_file_billboard].x;
            g_editor.view_z = b[g_first_file_billboard].z;
        }
        shot("editor_billboards.png");

        g_editor.mode = MODE_DECALS;
        if (t->decals.count > 0) {
            const Decal *d = (const Decal *)t->decals.data;
            g_editor.selected_decal = 0;
            g_editor.view_x = d[0].x;
            g_editor.view_z = d[0].z;
        }
        int cx, cy;
        // The view is centred on the decal if there is one, so this gives (512, 384) and the
        // pointer goes to (552, 404), off the decal's centre.
        world_to_pixel(g_editor.view_x, g_editor.view_z, &cx, &cy);
        pointer(cx + 40, cy + 20);
        shot("editor_decals.png");

        g_editor.mode = MODE_TILEMAP_EDIT;
        g_ed_tile.value = 1;
        shot("editor_tilemap.png");

        g_editor.mode = MODE_SNAP;
        g_ed_zoom.value = 4;
        pointer(700, 400);
        shot("editor_snap.png");

        g_editor.mode = MODE_RAISE;
        g_ed_zoom.value = 2;
        pointer(600, 500);
        // Sets the line's start directly instead of by a click, up and to the right of the view
        // centre on screen.
        g_editor.line_start_x = g_editor.view_x + 40;
        g_editor.line_start_z = g_editor.view_z - 30;
        shot("editor_brush_line.png");
        g_editor.line_start_x = g_editor.line_start_z = -1;

        // Unloads while the window's GL context still exists, as GL objects can't be deleted
        // without one.
        track_unload();
        vesk_gl_window_close(window);
    });
}
