// Opening and closing the editor, the undo ring and reading "edinfo".
#include "tests/editor/editor_fixture.h"

#include <cstring>
#include <string>

// Checks the editor's state across opening, strokes, undo and closing, and how "edinfo" is read
// and written. Opening takes the terrain as it stands as the first snapshot, finished strokes add
// more to a ring of eight, and editor_undo() steps back through them. Gradients live in g_editor
// and are read from "edinfo" on opening, so tests of the reader put the file in place first and
// then call editor_open(). That state is global, which is why each test runs in a child and starts
// afresh.
TEST(EditorOpen, WithoutEdinfoNoGradientsAndOneSnapshot)
{
    in_child([] {
        EditorFixture f(1, false);
        // Leftover values on purpose: opening must reset the flags to 0 and pull the slider back
        // into its range.
        g_terrain->change_flags = 3;
        g_ed_tile.value = 200;
        log_restart(f.dir / "log.txt");
        editor_open(nullptr, g_terrain);
        log_restart("");
        EXPECT_NE(file_read_all(f.dir / "log.txt").find("Editor undo ring: 3962940 bytes"), std::string::npos);
        EXPECT_EQ(g_editor.gradients.count, 0);
        EXPECT_EQ(g_editor.selected_gradient, -1);
        EXPECT_STREQ(g_editor.status_text, "OK");
        EXPECT_EQ(g_terrain->change_flags, 0);
        // The state at opening fills the first slot, so the next snapshot goes to slot 1.
        EXPECT_EQ(g_editor.undo_count, 1);
        EXPECT_EQ(g_editor.undo_next, 1);
        EXPECT_EQ(g_editor.mode, MODE_RAISE);
        EXPECT_FLOAT_EQ(g_editor.view_x, 128.0f);
        EXPECT_FLOAT_EQ(g_editor.view_z, 128.0f);
        EXPECT_LT(g_editor.line_start_x, 0.0f);
        EXPECT_EQ(memcmp(g_editor.reference_heights, g_terrain->heights, 257 * 257 * sizeof(float)), 0);
        // One plain tile type: the "Tile" slider can only show type 0.
        EXPECT_EQ(g_ed_tile.max, 0.0);
        EXPECT_EQ(g_ed_tile.value, 0.0);
        // Per sample, 7 bytes in each of 8 snapshots (a 4-byte height and 3 of shading) plus 4 for
        // the reference heights: 66049 * 60 = 3962940, the figure in the log.
        EXPECT_EQ(editor_undo_bytes(g_terrain), (size_t)257 * 257 * (7 * 8 + 4));
    });
}

TEST(EditorOpen, TileSliderCountsLeadingPlainTypes)
{
    in_child([] {
        EditorFixture f(0, false);
        g_terrain->tile_count = 5;
        // A corner code holds two materials, in bits 16-23 and 8-15, and a corner mask in the low
        // bits. With both materials equal and no mask bit set, the tile is plain.
        for (int t = 0; t < 5; t++)
            g_terrain->tile_corners[t] = t * 65536 + t * 256;
        g_terrain->tile_corners[3] = 1 * 65536 + 3 * 256 + 8; // a transition tile ends the run
        editor_open(nullptr, g_terrain);
        // Types 0, 1 and 2 are the leading run. Type 4 is plain too but comes after the
        // transition, so the slider does not reach it.
        EXPECT_EQ(g_ed_tile.max, 2.0);
    });
}

TEST(EditorUndo, RightAfterOpeningThereIsNothingToUndo)
{
    in_child([] {
        EditorFixture f(1);
        std::vector<float> before = f.heights();
        // The only snapshot is the current state, with none before it to go back to. The undo is
        // refused and that snapshot stays in the ring.
        editor_undo();
        EXPECT_STREQ(g_editor.status_text, "No more undo levels!");
        EXPECT_EQ(f.heights(), before);
        EXPECT_EQ(g_editor.undo_count, 1);
    });
}

TEST(EditorUndo, NineStrokesThenEightUndos)
{
    in_child([] {
        EditorFixture f;
        g_ed_strength.value = 1;
        std::vector<std::vector<float>> after;
        for (int k = 0; k < 9; k++) {
            f.stroke(30 + 20 * k, 100);
            after.push_back(f.heights());
        }
        // Opening and nine strokes make ten states, but the ring holds eight. The opening state
        // and after[0] have been overwritten, leaving after[1] to after[8].
        EXPECT_EQ(g_editor.undo_count, 8);
        const int changes = g_terrain->change_counter;
        // The newest snapshot equals the terrain as it is, so eight snapshots give seven undos:
        // the first restores after[7], the seventh after[1].
        for (int k = 0; k < 7; k++) {
            editor_undo();
            EXPECT_STREQ(g_editor.status_text, "Undo!");
            EXPECT_TRUE(f.heights() == after[7 - k]) << "undo " << k + 1;
        }
        EXPECT_TRUE(f.heights() == after[1]);
        // The reference heights must follow an undo, or they would still describe the undone
        // ground.
        EXPECT_EQ(memcmp(g_editor.reference_heights, g_terrain->heights, 257 * 257 * sizeof(float)), 0);
        EXPECT_EQ(g_terrain->change_counter, changes + 7);
        editor_undo();
        EXPECT_STREQ(g_editor.status_text, "No more undo levels!");
        EXPECT_TRUE(f.heights() == after[1]);
        // Undo leaves the modified flags alone.
        EXPECT_EQ(g_terrain->change_flags, 3);
    });
}

TEST(EditorUndo, PendingStrokeIsStoredFirst)
{
    in_child([] {
        EditorFixture f;
        f.stroke(60, 60);
        std::vector<float> after_first = f.heights();
        // The second stroke is still held: its snapshot is pending.
        f.pointer(120, 120);
        f.press();
        f.hold(1);
        // The stroke has already changed the ground, but its snapshot is not in the ring yet.
        EXPECT_EQ(g_editor.snapshot_pending, 1);
        EXPECT_STREQ(g_editor.status_text, "Update needed!");
        EXPECT_NE(f.heights(), after_first);
        // The ring holds the opening state and the first stroke. Undo stores the pending stroke as
        // a third snapshot, then steps back to the second. Without that store it would go from the
        // first stroke to the opening state and lose both strokes.
        editor_undo();
        EXPECT_STREQ(g_editor.status_text, "Undo!");
        EXPECT_TRUE(f.heights() == after_first);
        EXPECT_EQ(g_editor.undo_count, 2);
    });
}

TEST(EditorUndo, ShadingAndNormalMapComeBack)
{
    in_child([] {
        EditorFixture f(0, false);
        const size_t bytes = (size_t)257 * 257 * 3;
        // The normal map has to exist before editor_open(), as it adds 3 bytes per sample to each
        // snapshot: 10 instead of 7.
        g_terrain->normal_maps = 1;
        g_terrain->normal_map = (uint8_t *)calloc(bytes, 1);
        // Fills both maps from the terrain before the opening snapshot is taken, so that the undo
        // has lit values to bring back.
        terrain_relight_rect(g_terrain, 0, 0, 256, 256);
        editor_open(nullptr, g_terrain);
        EXPECT_EQ(editor_undo_bytes(g_terrain), (size_t)257 * 257 * (10 * 8 + 4));
        std::vector<uint8_t> shading(g_terrain->shading, g_terrain->shading + bytes);
        std::vector<uint8_t> normals(g_terrain->normal_map, g_terrain->normal_map + bytes);
        g_ed_strength.value = 4;
        f.stroke(100, 100);
        // Makes sure the stroke really altered both maps; otherwise the comparisons after the undo
        // would pass without proving anything.
        EXPECT_NE(memcmp(g_terrain->shading, shading.data(), bytes), 0);
        EXPECT_NE(memcmp(g_terrain->normal_map, normals.data(), bytes), 0);
        editor_undo();
        EXPECT_EQ(memcmp(g_terrain->shading, shading.data(), bytes), 0);
        EXPECT_EQ(memcmp(g_terrain->normal_map, normals.data(), bytes), 0);
        editor_close();
        free(g_terrain->normal_map);
        // The test allocated this map itself, so it frees it and clears both fields, leaving no
        // pointer to freed memory behind.
        g_terrain->normal_map = nullptr;
        g_terrain->normal_maps = 0;
    });
}

TEST(EditorClose, SafeTwiceAndReopensWithTheNewTrack)
{
    in_child([] {
        EditorFixture f;
        gradient_new();
        gradient_new();
        EXPECT_EQ(g_editor.gradients.count, 2);
        editor_close();
        editor_close();
        EXPECT_EQ(g_editor.gradients.count, 0);
        EXPECT_EQ(g_editor.gradients.data, nullptr);
        EXPECT_EQ(g_editor.reference_heights, nullptr);
        editor_undo(); // closed: nothing happens
        editor_open(nullptr, g_terrain);
        // The two gradients were never saved, so none may show up after reopening.
        EXPECT_EQ(g_editor.gradients.count, 0);
        EXPECT_EQ(g_editor.selected_gradient, -1);
    });
}

TEST(Gradient, NewIsFlatFiftyFeetAtTheViewCentre)
{
    in_child([] {
        EditorFixture f;
        // Moved off the default centre of (128, 128), to show that the new gradient follows the
        // view: it starts at (40, 70) and ends 50 further along x, at (90, 70).
        g_editor.view_x = 40;
        g_editor.view_z = 70;
        gradient_new();
        ASSERT_EQ(g_editor.gradients.count, 1);
        EXPECT_EQ(g_editor.selected_gradient, 0);
        const Gradient *g = gradient_selected();
        EXPECT_FLOAT_EQ(g->x0, 40);
        EXPECT_FLOAT_EQ(g->z0, 70);
        EXPECT_FLOAT_EQ(g->x1, 90);
        EXPECT_FLOAT_EQ(g->z1, 70);
        ASSERT_EQ(g->points.count, 2);
        // There is one type per point, not per segment, so two points have two types although they
        // span a single segment.
        ASSERT_EQ(g->segment_types.count, 2);
        const GradientPoint *p = (const GradientPoint *)g->points.data;
        EXPECT_FLOAT_EQ(p[0].distance, 0);
        EXPECT_FLOAT_EQ(p[1].distance, 50);
        EXPECT_EQ(p[0].height, 0);
        EXPECT_EQ(p[1].height, 0);
        EXPECT_EQ(g_terrain->change_flags, 3);
    });
}

namespace {

// One "edinfo" text with the gradients and the selection expected after opening; selected is an
// index, or -1 when no gradient was read.
struct EdinfoCase {
    const char *name;
    const char *text;
    int selected;
    // Per gradient: "x0 z0 x1 z1: type distance height; ..."
    std::vector<std::string> gradients;
};

// Writes the editor's gradients in the notation of EdinfoCase, one per line, so that a whole list
// can be compared as a single string.
std::string gradients_text()
{
    std::vector<std::string> out;
    const Gradient *g = (const Gradient *)g_editor.gradients.data;
    std::string all;
    for (int i = 0; i < g_editor.gradients.count; i++) {
        char line[200];
        snprintf(line, sizeof line, "%g %g %g %g:", g[i].x0, g[i].z0, g[i].x1, g[i].z1);
        all += line;
        // The loop below reads both arrays up to points.count, so a shorter type list would be
        // read past its end.
        EXPECT_EQ(g[i].points.count, g[i].segment_types.count);
        const GradientPoint *p = (const GradientPoint *)g[i].points.data;
        const uint8_t *t = (const uint8_t *)g[i].segment_types.data;
        for (int k = 0; k < g[i].points.count; k++) {
            snprintf(line, sizeof line, " %d %g %g;", t[k], p[k].distance, p[k].height);
            all += line;
        }
        all += "\n";
    }
    return all;
}

}  // namespace

TEST(Edinfo, LinesAreReadOneByOne)
{
    // Points go to the gradient added last. A rejected add_gradient line adds nothing and leaves
    // the selection alone, so "add_point 0 7 8" after one still lands in the gradient before it.
    // Unknown types are read as 0, as with type 7 here, and text after the needed numbers is
    // ignored.
    const EdinfoCase cases[] = {
        {"empty", "", -1, {}},
        {"one", "add_gradient 1 2 3 4\nadd_point 0 0 5\nadd_point 1 2.5 -1\n", 0, {"1 2 3 4: 0 0 5; 1 2.5 -1;"}},
        {"point before any gradient", "add_point 0 1 1\nadd_gradient 1 2 3 4\n", 0, {"1 2 3 4:"}},
        {"bad gradient line keeps the selection",
         "add_gradient 1 2 3 4\nadd_gradient 1 2 x\nadd_point 0 7 8\n", 0, {"1 2 3 4: 0 7 8;"}},
        {"type 7 is a line", "add_gradient 0 0 1 0\nadd_point 7 0 1\nadd_point 1 1 2\n", 0,
         {"0 0 1 0: 0 0 1; 1 1 2;"}},
        {"leading blanks and CRLF", "  \tadd_gradient 5 6 7 8\r\n\tadd_point 1 0 0\r\n", 0, {"5 6 7 8: 1 0 0;"}},
        {"keyword must end", "add_gradientx 1 2 3 4\nadd_gradient\t1 2 3 4\nadd_points 0 0 0\n", 0, {"1 2 3 4:"}},
        {"short point line", "add_gradient 1 2 3 4\nadd_point 0 1\nadd_point\n", 0, {"1 2 3 4:"}},
        {"not finite numbers", "add_gradient nan 2 3 4\nadd_gradient 1 2 3 inf\nadd_gradient 0 0 1 1\n"
                               "add_point 0 nan 1\nadd_point 0 1 -inf\n", 0, {"0 0 1 1:"}},
        {"two gradients, the last selected", "add_gradient 0 0 10 0\nadd_point 0 0 0\nadd_gradient 1 1 2 2\n", 1,
         {"0 0 10 0: 0 0 0;", "1 1 2 2:"}},
        {"other lines", "# note\n\nadd_gradient 0 0 1 0 extra\nsomething else\n", 0, {"0 0 1 0:"}},
    };
    for (const EdinfoCase &c : cases) {
        // A child per case keeps the gradients of one text out of the next.
        in_child([&] {
            EditorFixture f(0, false);
            f.put("trk/edinfo", c.text);
            editor_open(nullptr, g_terrain);
            std::string want;
            for (const std::string &g : c.gradients)
                want += g + "\n";
            EXPECT_EQ(gradients_text(), want) << c.name;
            EXPECT_EQ(g_editor.selected_gradient, c.selected) << c.name;
            // Reading gradients from the file is not an edit, unlike gradient_new(), which sets
            // the flags to 3.
            EXPECT_EQ(g_terrain->change_flags, 0) << c.name;
            EXPECT_STREQ(g_editor.status_text, "OK");
        });
    }
}

TEST(Edinfo, LongLinesAreCutAt999Characters)
{
    in_child([] {
        EditorFixture f(0, false);
        // 999 characters of blanks then a keyword: the keyword begins the next line.
        std::string text = "add_gradient 1 2 3 4" + std::string(979, ' ') + "add_gradient 5 6 7 8\n";
        // The first command is 20 characters and the padding 979, together 999, so the second
        // keyword starts exactly at the cut. One character more in the first piece would take its
        // "a", and the second gradient would be lost.
        f.put("trk/edinfo", text);
        editor_open(nullptr, g_terrain);
        EXPECT_EQ(gradients_text(), "1 2 3 4:\n5 6 7 8:\n");
    });
}

TEST(Edinfo, RoundTripThroughSaveAndOpen)
{
    in_child([] {
        EditorFixture f;
        f.put("trk/edinfo", "add_gradient 1.5 2.25 -3 4\nadd_point 0 0 5\nadd_point 1 2.5 -1.125\n"
                            "add_point 0 7 0.000001\nadd_gradient 10 10 20 20\n");
        // The fixture opened the editor before this file was written, so it has to be closed and
        // opened again to read it.
        editor_close();
        editor_open(nullptr, g_terrain);
        std::string first = gradients_text();
        ASSERT_EQ(edinfo_save(), 1);
        // Numbers are written with six decimals, so 0.000001 is the smallest height that survives.
        // Each gradient is followed by its own points, the order the reader relies on, and one
        // without points is a single line.
        EXPECT_EQ(f.read("trk/edinfo"), "add_gradient 1.500000 2.250000 -3.000000 4.000000\n"
                                        "add_point 0 0.000000 5.000000\n"
                                        "add_point 1 2.500000 -1.125000\n"
                                        "add_point 0 7.000000 0.000001\n"
                                        "add_gradient 10.000000 10.000000 20.000000 20.000000\n");
        editor_close();
        editor_open(nullptr, g_terrain);
        EXPECT_EQ(gradients_text(), first);
        EXPECT_FALSE(file_exists(f.dir / "trk/edinfo.new"));
    });
}
