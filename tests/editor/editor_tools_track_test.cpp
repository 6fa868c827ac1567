// A track built with every editor tool, saved and loaded back through the
// track loader: what the tools changed is what the next load finds.
#include <cmath>
#include <string>
#include <vector>

#include "editor/editor_tools.h"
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

Surface *no_frame() { return nullptr; }
void no_draw(int, int, float, const char *) {}
void no_end() {}

float ramp(void *, int i, int) { return 0.25f * (float)i; }

std::string ppm_file()
{
    return ppm_of(4, 4, std::vector<uint8_t>(4 * 4 * 3, 100));
}

// Track "mx" (spacing 2: 512 feet wide) with two gates, a statue, a billboard,
// a decal and a tileinfo of grass, dirt and every transition between them.
TrackRoot tools_track_make()
{
    TrackRoot root = track_root_make("ed-tools");
    fake_ground_use();
    g_fog_apply = nullptr;
    g_terrain = &g_terrain_record;
    g_track_load_screen = {no_frame, no_draw, no_end};
    track_terrain_write(root, "mx", 7, ramp, nullptr);
    const std::string f = root.home + "mx/";
    std::string tileinfo;
    std::vector<std::string> names = {"grass", "dirt"};
    // Masks 0 and 15 have all four bits equal and so mix nothing, which leaves 1 to 14 for the
    // transitions. The name carries the highest bit first: mask 6 becomes grass-dirt-0110. Two
    // plain tiles and 14 transitions give the 16 tiles the test expects after loading.
    for (int mask = 1; mask <= 14; mask++) {
        std::string bits;
        for (int b = 3; b >= 0; b--)
            bits += (mask >> b & 1) ? '1' : '0';
        names.push_back("grass-dirt-" + bits);
    }
    for (const std::string &n : names) {
        file_put(f + n + ".ppm", ppm_file());
        // The order of these lines fixes the tile numbers: grass is tile 0 and dirt tile 1, the
        // number the test later paints with.
        tileinfo += "texture @mx/" + n + ".ppm\naddtile\n";
    }
    file_put(f + "tileinfo", tileinfo);
    file_put(f + "rock.vm", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    file_put(f + "rock.ppm", ppm_file());
    file_put(f + "bush.ppm", ppm_file());
    file_put(f + "mud.ppm", ppm_file());
    file_put(f + "statues", "[100 0 100] 0.5 @mx/rock.vm @mx/rock.ppm null\n");
    file_put(f + "billboards", "[300 0 300] 4 0.5 @mx/bush.ppm\n");
    file_put(f + "decals", "[200 200] 0 8 1 @mx/mud.ppm\n");
    // The gates through our own writer.
    snprintf(g_track_name, sizeof g_track_name, "mx");
    g_gate_count = 2;
    g_gates = (TimingGate *)calloc(2, sizeof(TimingGate));
    g_gates[0] = {{50, 0, 50}, {1, 0, 0}, 10, 0};
    g_gates[1] = {{400, 0, 400}, {0, 0, 1}, 10, 0};
    g_first_lap_gate_count = 2;
    g_lap_gate_count = 2;
    // Four entries for two gates: the first two are the order for the first lap, the next two the
    // order for a later lap. Gate 1 therefore stands at both entry 1 and entry 3.
    g_lap_gates = (int32_t *)calloc(4, sizeof(int32_t));
    g_lap_gates[0] = 0, g_lap_gates[1] = 1, g_lap_gates[2] = 0, g_lap_gates[3] = 1;
    EXPECT_EQ(timing_gates_save(), 1);
    // Freed once written, so the gates the test sees can only come from the file that track_load
    // reads.
    timing_gates_free();
    file_put(f + "lighting", "");
    file_put(f + "flaggers", "");
    file_put(f + "cameras", "");
    g_editor_enabled = 1;
    g_view_width = 256;
    g_view_height = 256;
    g_ed_zoom.value = 0;
    g_ed_radius.value = 2;
    g_ed_level.index = LEVEL_TOP;
    g_ed_orientation.index = ORIENT_COPY;
    return root;
}

// The index counts from the start of the whole array, so the track's own entries need
// g_first_file_billboard added, as the test does.
Billboard *billboard(int i) { return (Billboard *)g_billboards.data + i; }
Statue *statue(int i) { return (Statue *)g_statues.data + i; }
Decal *decal(int i) { return (Decal *)g_terrain->decals.data + i; }
// 128 tiles across 512 feet make a tile 4 feet wide, stored row by row along z. The point (80, 80)
// falls in tile (20, 20), at index 20 * 128 + 20 = 2580.
int tile(int x, int z) { return g_terrain->tilemap[z * 128 + x]; }

}  // namespace

TEST(EditorToolsTrack, EveryToolsWorkIsSavedAndLoadsBack)
{
    track_in_child([] {
        TrackRoot root = tools_track_make();
        ASSERT_EQ(track_load(), 1);
        ASSERT_TRUE(g_editor.open);
        ASSERT_EQ(g_gate_count, 2);
        // The statue and billboard arrays may hold entries from elsewhere, so their counts start
        // at the first one from the track's files.
        ASSERT_EQ(g_statues.count - g_first_file_statue, 1);
        ASSERT_EQ(g_billboards.count - g_first_file_billboard, 1);
        ASSERT_EQ(g_terrain->decals.count, 1);
        ASSERT_EQ(g_terrain->tile_count, 16);

        // Gates: one moved, one turned, the second no longer a switch point.
        gate_press(50, 50);
        gate_drag(60, 80);
        gate_press(410, 400); // outside the handle's ring but in the half disc
        // Gate 1 stands at (400, 400) with radius 10 along +z, so its handle is at (400, 410) and
        // this press takes hold of it. Dragging it to (420, 400) makes the offset (20, 0), which
        // sets the radius to 20 and stores a direction of that same length, not a unit vector.
        gate_press(400, 410);
        ASSERT_EQ(g_editor.drag_kind, 2);
        gate_drag(420, 400);
        EXPECT_EQ(gate_switch_point_clear(), 1);

        // Statues: moved, and a copy placed.
        const int first_statue = g_first_file_statue;
        statue_pick(100, 100);
        ASSERT_EQ(g_editor.selected_statue, first_statue);
        statue_drag(120, 140);
        EXPECT_EQ(statue_copy_to_cursor(160, 140), 1);

        // Billboards: picked, then a copy placed and another painted along.
        billboard_press(300, 300);
        ASSERT_EQ(g_editor.selected_billboard, g_first_file_billboard);
        // Nothing stands at (300, 320), so this press places a copy instead of selecting; the drag
        // then adds another at x 310, for three in all.
        billboard_press(300, 320);
        billboard_drag(310, 320);

        // The tilemap: dirt painted across a few tiles, fitted around them.
        g_ed_tile.value = 1;
        tilemap_paint_stroke(80, 80, 100, 80, 3);
        EXPECT_EQ(tile(20, 20), 1);

        // Decals: a copy stamped, and the original moved.
        decal_pick(200, 200);
        ASSERT_EQ(g_editor.selected_decal, 0);
        decal_drag(210, 200);
        decal_stamp(250, 200, 0);
        ASSERT_EQ(g_terrain->decals.count, 2);

        // A gradient sampled from the ramp.
        gradient_new();
        ASSERT_EQ(gradient_set_from_terrain(), 1);
        const Gradient *made = gradient_selected();
        const GradientPoint *mp = (const GradientPoint *)made->points.data;
        // Copied out by value, because the pointer leads into editor data that the unload and
        // reload below replace.
        const std::vector<GradientPoint> profile(mp, mp + made->points.count);
        ASSERT_GE(profile.size(), 2u);
        EXPECT_EQ(profile.back().distance, 50);

        // A copy of the whole map, so the comparison after the reload also covers the transition
        // tiles fitted around the stroke, not just the painted ones.
        const std::vector<uint8_t> tiles(g_terrain->tilemap, g_terrain->tilemap + 128 * 128);
        ASSERT_EQ(editor_save(), 1);

        track_unload();
        // Set again so that the second load does not depend on what track_unload leaves in the
        // name.
        snprintf(g_track_name, sizeof g_track_name, "mx");
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(g_gate_count, 2);
        EXPECT_EQ(g_gates[0].position[0], 60);
        EXPECT_EQ(g_gates[0].position[2], 80);
        EXPECT_EQ(g_gates[1].radius, 20);
        EXPECT_EQ(g_gates[1].direction[0], 20);
        // The marker is added to the gate number, and clearing gate 1 once must show in both lap
        // orders.
        EXPECT_EQ(g_lap_gates[1], 1 + LAP_GATE_NO_SWITCH_POINT);
        EXPECT_EQ(g_lap_gates[3], 1 + LAP_GATE_NO_SWITCH_POINT);

        ASSERT_EQ(g_statues.count - g_first_file_statue, 2);
        EXPECT_EQ(statue(g_first_file_statue)->x, 120);
        EXPECT_EQ(statue(g_first_file_statue + 1)->x, 160);
        EXPECT_EQ(statue(g_first_file_statue + 1)->angle, 0.5f);
        EXPECT_TRUE(statue(g_first_file_statue + 1)->model);

        ASSERT_EQ(g_billboards.count - g_first_file_billboard, 3);
        EXPECT_EQ(billboard(g_first_file_billboard + 1)->z, 320);
        EXPECT_EQ(billboard(g_first_file_billboard + 2)->x, 310);
        EXPECT_TRUE(billboard(g_first_file_billboard + 2)->texture);

        EXPECT_EQ(std::vector<uint8_t>(g_terrain->tilemap, g_terrain->tilemap + 128 * 128), tiles);

        ASSERT_EQ(g_terrain->decals.count, 2);
        EXPECT_EQ(decal(0)->x, 210);
        EXPECT_EQ(decal(1)->x, 250);
        EXPECT_EQ(decal(1)->size, 8);

        ASSERT_EQ(g_editor.gradients.count, 1);
        // The load itself must leave a gradient selected; nothing here picks one after the reload.
        Gradient *g = gradient_selected();
        ASSERT_TRUE(g);
        ASSERT_EQ(g->points.count, (int)profile.size());
        const GradientPoint *p = (const GradientPoint *)g->points.data;
        for (size_t i = 0; i < profile.size(); i++) {
            EXPECT_FLOAT_EQ(p[i].distance, profile[i].distance);
            EXPECT_FLOAT_EQ(p[i].height, profile[i].height);
        }
        track_unload();
    });
}
