// Saving an edited track and loading it back through the track loader.
#include <cmath>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/terrain/track_folder_fixture.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "track/track_load.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "ui/screen.h"

namespace {

// Builds a small track on disk, loads it with the editor on, changes it and checks what
// editor_save() leaves in the files, the status text and the change flags. raise_stroke() plays a
// brush stroke by calling the editor's functions directly, without input events. The editor's
// state lives in globals such as g_editor and g_terrain, so each test runs its body in
// track_in_child() and sets up its own folder. Two of the tests then unload the track and load it
// again to compare it with the edited state.
Surface *no_frame() { return nullptr; }
void no_draw(int, int, float, const char *) {}
void no_end() {}

// A track "mx" in a fresh home folder, loaded with the editor enabled.
TrackRoot editor_track_load(const char *tag)
{
    TrackRoot root = track_root_make(tag);
    fake_ground_use();
    g_fog_apply = nullptr;
    g_terrain = &g_terrain_record;
    g_track_load_screen = {no_frame, no_draw, no_end};
    track_terrain_write(root, "mx", 7, height_ramp, nullptr);
    std::string f = root.home + "mx/";
    file_put(f + "timing_gates", "");
    file_put(f + "statues", "[10 0 10] 0 null null null\n[20 0.5 20] 1 null null null\n");
    file_put(f + "billboards", "[1 2 3] 4 5 null\n");
    file_put(f + "lighting", "");
    file_put(f + "flaggers", "");
    file_put(f + "cameras", "");
    // Has to be set before track_load() below, because it is the load that opens the editor.
    g_editor_enabled = 1;
    g_view_width = 256;
    g_view_height = 256;
    g_ed_zoom.value = 0;
    g_ed_strength.value = 2;
    g_ed_focus.value = 0.5;
    g_ed_radius.value = 10;
    g_ed_submode.index = SUBMODE_ASSIGN;
    snprintf(g_track_name, sizeof g_track_name, "mx");
    EXPECT_EQ(track_load(), 1);
    return root;
}

void raise_stroke(int x, int z)
{
    g_cursor_x = x;
    g_cursor_y = z;
    g_editor.press_ticks = 0;
    editor_snapshot();
    editor_brush_tick();
    // Negative means no stroke is under way, the same state as after opening. If the old point
    // stayed, a stroke at (40, 200) after one at (128, 128) could be joined to it by a painted
    // segment.
    g_editor.line_start_x = g_editor.line_start_z = -1;
    editor_snapshot();
}

}  // namespace

TEST(EditorSave, EditedTrackSavesAndLoadsBack)
{
    track_in_child([] {
        TrackRoot root = editor_track_load("ed-save");
        ASSERT_TRUE(g_editor.open);
        EXPECT_EQ(g_terrain->change_flags, 0);
        // Heights are stored row by row, 257 samples each, so this is sample 128 of row 128, the
        // middle of the map.
        const float base = g_terrain->heights[128 * 257 + 128];
        raise_stroke(128, 128);
        raise_stroke(40, 200);
        // The second stroke, at (40, 200) with radius 10, is too far away to reach this sample, so
        // only the first one counts here.
        EXPECT_FLOAT_EQ(g_terrain->heights[128 * 257 + 128], base + 4);
        gradient_new();
        Gradient *g = gradient_selected();
        ((GradientPoint *)g->points.data)[1].height = 3;
        EXPECT_EQ(g_terrain->change_flags, 3);
        const size_t n = (size_t)257 * 257;
        std::vector<float> edited(g_terrain->heights, g_terrain->heights + n);

        ASSERT_EQ(editor_save(), 1);
        EXPECT_STREQ(g_editor.status_text, "Saved!");
        // Saving clears only the unsaved bit: the flags go from 3 to 1, and TERRAIN_CHANGED stays
        // set.
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED);
        EXPECT_EQ(file_read_all(root.home + "mx/statues"),
                  "[10.000000 0.000000 10.000000] 0.000000 null null null\n"
                  "[20.000000 0.500000 20.000000] 1.000000 null null null\n");
        EXPECT_FALSE(file_exists(root.home + "mx/edinfo.new"));
        const float lo = g_terrain->min_height, hi = g_terrain->max_height;

        track_unload();
        EXPECT_FALSE(g_editor.open);
        snprintf(g_track_name, sizeof g_track_name, "mx");
        ASSERT_EQ(track_load(), 1);
        EXPECT_FLOAT_EQ(g_terrain->min_height, lo);
        EXPECT_FLOAT_EQ(g_terrain->max_height, hi);
        // The saved heights are 16-bit steps between the lowest and highest value. Rounding to the
        // nearest step is off by at most half a step, and the 0.51 and 1e-4 below leave room for
        // float error.
        const float step = (hi - lo) / 65535.0f;
        float worst = 0;
        for (size_t k = 0; k < n; k++)
            worst = fmaxf(worst, fabsf(g_terrain->heights[k] - edited[k]));
        EXPECT_LE(worst, step * 0.51f + 1e-4f);
        EXPECT_NEAR(g_terrain->heights[128 * 257 + 128], base + 4, step); // the raised bump came back
        // Entries before g_first_file_statue do not come from the "statues" file, so they are left
        // out of the count.
        EXPECT_EQ(g_statues.count - g_first_file_statue, 2);
        ASSERT_EQ(g_editor.gradients.count, 1);
        EXPECT_EQ(g_editor.selected_gradient, 0);
        const GradientPoint *p = (const GradientPoint *)gradient_selected()->points.data;
        EXPECT_FLOAT_EQ(p[1].height, 3);
        EXPECT_EQ(g_terrain->change_flags, 0);
        track_unload();
    });
}

TEST(EditorSave, AFailedWriterKeepsTheExitWarning)
{
    track_in_child([] {
        TrackRoot root = editor_track_load("ed-save-fail");
        raise_stroke(100, 100);
        // A folder where "edinfo" belongs: the new file cannot be put in place.
        shell_run("mkdir -p '" + root.home + "mx/edinfo/x'");
        // Emptied so that the count of 1 below covers this save alone.
        message_ring_clear();
        EXPECT_EQ(editor_save(), 0);
        EXPECT_STREQ(g_editor.status_text, "Update needed!");
        EXPECT_EQ(g_terrain->change_flags, 3);
        EXPECT_EQ(messages_holding("Can't open 'edinfo'"), 1);
        // The writers before it still ran.
        EXPECT_EQ(file_read_all(root.home + "mx/billboards"), "");
        shell_run("rm -rf '" + root.home + "mx/edinfo'");
        // With the folder gone, a second save succeeds with no new edit in between, which shows
        // that the failed one lost nothing needed for a retry.
        EXPECT_EQ(editor_save(), 1);
        EXPECT_STREQ(g_editor.status_text, "Saved!");
        EXPECT_EQ(g_terrain->change_flags, 1);
        track_unload();
    });
}

TEST(EditorSave, FlatTerrainSavesWithoutDividingByZero)
{
    track_in_child([] {
        TrackRoot root = editor_track_load("ed-save-flat");
        const size_t n = (size_t)257 * 257;
        // Written straight into the array, past the brush, so the 2.5 for both minimum and maximum
        // in the header must be worked out during the save. The range is then zero, which a scale
        // to 16 bits would divide by.
        for (size_t k = 0; k < n; k++)
            g_terrain->heights[k] = 2.5f;
        ASSERT_EQ(editor_save(), 1);
        EXPECT_EQ(file_read_all(root.home + "mx/terrain.hf"), "7 2.000000 2.500000 2.500000\n");
        track_unload();
        snprintf(g_track_name, sizeof g_track_name, "mx");
        ASSERT_EQ(track_load(), 1);
        // Compared exactly: with a zero range there is no step to round to, and 2.5 has an exact
        // float value.
        EXPECT_EQ(g_terrain->heights[0], 2.5f);
        EXPECT_EQ(g_terrain->heights[n - 1], 2.5f);
        track_unload();
    });
}
