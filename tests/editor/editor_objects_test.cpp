// Timing gates and switch points, billboards and statues in the editor.
#include "editor/editor_tools.h"
#include "tests/editor/editor_fixture.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const float PI = 3.14159265f;

// Gate 0 at (100, 100) facing +x with radius 10 (its handle at (110, 100)),
// gate 1 at (200, 50); the lap lists name gate 1 twice, without switch points.
void gates_make()
{
    g_gate_count = 2;
    g_gates = (TimingGate *)calloc(2, sizeof(TimingGate));
    // Gate 0 starts 5 feet up with a direction that rises by 0.25, so a drag that leaves either
    // value in place fails the ground and level checks.
    g_gates[0] = {{100, 5, 100}, {1, 0.25f, 0}, 10, 0};
    g_gates[1] = {{200, 0, 50}, {0, 0, 1}, 8, 0};
    g_first_lap_gate_count = 2;
    g_lap_gate_count = 2;
    g_lap_gates = (int32_t *)calloc(4, sizeof(int32_t));
    // An entry holds a gate index, plus LAP_GATE_NO_SWITCH_POINT where that pass has no switch
    // point. The two counts of 2 cover this one array, so gate 1, at indices 1 and 2, appears once
    // in each list.
    const int32_t entries[4] = {0, 1 + LAP_GATE_NO_SWITCH_POINT, 1 + LAP_GATE_NO_SWITCH_POINT, 0};
    memcpy(g_lap_gates, entries, sizeof entries);
}

Billboard *billboard(int i)
{
    // No bounds check: i must be below g_billboards.count. An index is a position, not an
    // identity, and can name another billboard after a delete.
    return (Billboard *)g_billboards.data + i;
}

Statue *statue(int i)
{
    return (Statue *)g_statues.data + i;
}

// Two pooled billboards first (like the roost sprites), then the file's.
void billboards_make(TrackFixture &f)
{
    f.put_ppm("bb.ppm");
    f.put_ppm("other.ppm");
    billboard_add(30, 0, 30, 2, 4, "@bb.ppm");
    billboard_add(80, 0, 80, 2, 4, "@bb.ppm");
    g_first_file_billboard = 2;
}

// Two starting-gate statues, then the file's.
void statues_make(TrackFixture &f)
{
    f.put_model("m.vm");
    f.put_model("n.vm");
    f.put_ppm("s.ppm");
    f.put("r.shp", "1 0 0 0 2 1 1 1");
    statue_add(10, 0, 10, 0, nullptr, nullptr, nullptr);
    statue_add(12, 0, 10, 0, nullptr, nullptr, nullptr);
    g_first_file_statue = 2;
}

bool in_grid(int i)
{
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            for (int k = 0; k < cell.count; k++)
                if (((int32_t *)cell.data)[k] == i)
                    return true;
    return false;
}

}  // namespace

TEST(GateTool, PressPicksByCentreHandleAndHalfDisc)
{
    in_child([] {
        EditorFixture f;
        // The track is 256 feet across, so zoom 2 leaves 64 in view. A hundredth of that, 0.64, is
        // raised to the marker floor of 1, and the pick radius is half the marker.
        g_ed_zoom.value = 2; // pick radius exactly 0.5, and within means strictly closer
        gates_make();
        struct Case {
            float x, z;
            // Kind 1 grabs the centre, 2 the handle, and 0 selects without starting a drag. (105,
            // 103) is 5.83 feet from gate 0 and ahead of it, so it falls in the half disc of
            // radius 10; (95, 100) is nearer but behind, so nothing is selected. Gate 1's handle
            // is at z = 50 + 8 = 58.
            int gate, kind;
        } cases[] = {
            {100, 100, 0, 1},    {100.45f, 100, 0, 1}, {100.5f, 100, 0, 0}, // the centre, then the half disc
            {110, 100.3f, 0, 2}, {105, 103, 0, 0},     {95, 100, -1, 0},    // handle, inside, behind
            {200, 58, 1, 2},     {300, 300, -1, 0},
        };
        for (const Case &c : cases) {
            // A stale value that none of the cases expects, so a press that fails to write
            // drag_kind, even on a miss, is caught.
            g_editor.drag_kind = 7;
            gate_press(c.x, c.z);
            EXPECT_EQ(g_editor.selected_gate, c.gate) << c.x << " " << c.z;
            EXPECT_EQ(g_editor.drag_kind, c.kind) << c.x << " " << c.z;
        }
        timing_gates_free();
    });
}

TEST(GateTool, DraggedGatesEndOnTheGroundFacingLevelUnlessLocked)
{
    in_child([] {
        EditorFixture f(1);
        gates_make();
        gate_press(100, 100);
        g_terrain->change_flags = 0;
        EXPECT_EQ(gate_drag(50, 60), 1);
        EXPECT_EQ(g_gates[0].position[0], 50);
        // The ramp is 25 feet high at x = 50, yet the stored height is 0, so this value is not the
        // ground's world height.
        EXPECT_EQ(g_gates[0].position[1], 0);
        EXPECT_EQ(g_gates[0].position[2], 60);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);

        gate_press(60, 60); // the handle
        ASSERT_EQ(g_editor.drag_kind, 2);
        gate_drag(50, 66);
        // The direction keeps the raw offset from centre to cursor, (50, 66) - (50, 60), so its
        // length is 6 rather than 1, and that length becomes the radius. The old rise of 0.25 is
        // dropped.
        EXPECT_EQ(g_gates[0].direction[0], 0);
        EXPECT_EQ(g_gates[0].direction[1], 0);
        EXPECT_EQ(g_gates[0].direction[2], 6);
        EXPECT_EQ(g_gates[0].radius, 6);

        gate_press(52, 62); // inside: selected only
        EXPECT_EQ(gate_drag(0, 0), 0);
        EXPECT_EQ(g_gates[0].position[0], 50);

        g_terrain->deform_lock = 1;
        gate_press(50, 60);
        EXPECT_EQ(g_editor.selected_gate, 0); // picking still works
        EXPECT_EQ(gate_drag(70, 70), 0);
        EXPECT_EQ(g_gates[0].position[0], 50);
        g_terrain->deform_lock = 0;
        timing_gates_free();
    });
}

TEST(GateTool, SwitchPointsChangeEveryEntryOfBothLapLists)
{
    in_child([] {
        EditorFixture f;
        gates_make();
        g_editor.selected_gate = 1;
        // The text sums up the entries that name the selected gate: with the offset on both it
        // says No, with the offset on neither Yes, and with one of each Mixed. With no such entry
        // the gate counts as not referenced.
        EXPECT_STREQ(gate_switch_point_text(), "Switch Point: No");
        EXPECT_EQ(gate_switch_point_set(), 1);
        EXPECT_EQ(g_lap_gates[1], 1);
        EXPECT_EQ(g_lap_gates[2], 1);
        EXPECT_STREQ(gate_switch_point_text(), "Switch Point: Yes");
        g_lap_gates[2] = 1 + LAP_GATE_NO_SWITCH_POINT;
        EXPECT_STREQ(gate_switch_point_text(), "Switch Point: Mixed");
        EXPECT_EQ(gate_switch_point_clear(), 1);
        EXPECT_EQ(g_lap_gates[1], 1 + LAP_GATE_NO_SWITCH_POINT);
        EXPECT_EQ(g_lap_gates[2], 1 + LAP_GATE_NO_SWITCH_POINT);
        EXPECT_EQ(g_lap_gates[0], 0);

        g_lap_gates[0] = g_lap_gates[3] = 1;
        g_editor.selected_gate = 0;
        EXPECT_STREQ(gate_switch_point_text(), "Gate not referenced");
        // No gate selected: no entry may become -1 or 99999.
        g_lap_gates[0] = LAP_GATE_NO_SWITCH_POINT - 1;
        // With -1 selected, the index plus LAP_GATE_NO_SWITCH_POINT equals the entry just stored.
        // A tool that compared entries before checking the selection would match it and rewrite
        // it.
        g_editor.selected_gate = -1;
        EXPECT_EQ(gate_switch_point_set(), 0);
        EXPECT_EQ(gate_switch_point_clear(), 0);
        EXPECT_EQ(g_lap_gates[0], LAP_GATE_NO_SWITCH_POINT - 1);
        timing_gates_free();
    });
}

TEST(BillboardTool, PressesStepThroughAPileAndNeverPickPooledSprites)
{
    in_child([] {
        EditorFixture f(1);
        billboards_make(f);
        for (int k = 0; k < 3; k++)
            billboard_add(30, (float)k, 30, 2, 4, "@bb.ppm");
        billboard_add(30, 9, 30, 2, 4, nullptr); // no texture: never picked
        // The pile holds pooled sprite 0, file billboards 2 to 4 and the untextured 5, all at (30,
        // 30). Each press moves on to the next pickable index and wraps from 4 back to 2, so
        // neither 0 nor 5 turns up.
        const int expected[] = {3, 4, 2, 3};
        for (int want : expected) {
            EXPECT_EQ(billboard_press(30.2f, 30), 1);
            EXPECT_EQ(g_editor.selected_billboard, want);
            EXPECT_EQ(g_editor.placed_billboard, -1);
            // Selecting loads the billboard's own offset into the slider. The loop above gave
            // billboards 2, 3 and 4 the offsets 0, 1 and 2, hence want - 2.
            EXPECT_EQ(g_ed_billboard_height.value, want - 2);
        }
        // The Height slider raises the selected one above the ground (0.5 ft per foot of x).
        g_ed_billboard_height.value = 2.5;
        EXPECT_EQ(billboard_height_apply(), 1);
        EXPECT_EQ(billboard(3)->height_offset, 2.5f);
        EXPECT_FLOAT_EQ(billboard(3)->y, 15 + 2.5f);
    });
}

TEST(BillboardTool, EmptyGroundPlacesNothingWithoutAFileBillboardSelected)
{
    in_child([] {
        EditorFixture f;
        billboards_make(f);
        const int count = g_billboards.count;
        // None of these is a usable template: nothing selected, the two pooled sprites, an index
        // equal to the count, and one far past it. The last two need a range check before the
        // array is read.
        for (int sel : {-1, 0, 1, 2, 99}) {
            g_editor.selected_billboard = sel;
            EXPECT_EQ(billboard_press(150, 150), 0) << sel;
            EXPECT_EQ(g_billboards.count, count);
        }
    });
}

TEST(BillboardTool, DragPlacesCopiesOneWidthTimesSpacingApart)
{
    in_child([] {
        EditorFixture f;
        billboards_make(f);
        billboard_add(0, 1, 0, 2, 4, "#102030#@other.ppm"); // 4 feet high, aspect 0.5: 2 wide
        // An unusual alpha on the original, since a placed copy must take over the tint but come
        // out with alpha 255.
        billboard(2)->color[3] = 7;
        billboard_add(55, 0, 50, 2, 4, "@bb.ppm"); // in the way
        g_editor.selected_billboard = 2;
        g_ed_billboard_spacing.value = 1;
        ASSERT_EQ(billboard_press(50, 50), 1);
        ASSERT_EQ(g_editor.placed_billboard, 4);
        // Steps of 0.25 are exact in binary, so x gathers no rounding error and the positions can
        // be compared for equality. At 54 the cursor is 2 feet past the copy at 52 but 1 foot from
        // the billboard at 55, so the next copy waits until 57; 59 follows, and 61 is out of
        // range.
        for (float x = 50.25f; x <= 60; x += 0.25f)
            billboard_drag(x, 50);
        std::vector<float> xs;
        for (int i = 4; i < g_billboards.count; i++)
            xs.push_back(billboard(i)->x);
        // Every 2 feet, but never closer than 2 feet to any billboard.
        EXPECT_EQ(xs, (std::vector<float>{50, 52, 57, 59}));
        const Billboard *b = billboard(5);
        EXPECT_EQ(b->width, 2);
        EXPECT_EQ(b->height, 4);
        EXPECT_EQ(b->height_offset, 1);
        EXPECT_EQ(b->texture, billboard(2)->texture);
        EXPECT_EQ(b->color[0], 0x10);
        EXPECT_EQ(b->color[1], 0x20);
        EXPECT_EQ(b->color[2], 0x30);
        EXPECT_EQ(b->color[3], 255);
        // The order list keeps two entries per billboard, so it has to grow and shrink with the
        // array; the delete test expects 6 for 3 billboards.
        EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
    });
}

TEST(BillboardTool, DeleteRemovesFileBillboardsOnly)
{
    in_child([] {
        EditorFixture f;
        billboards_make(f);
        billboard_add(100, 0, 100, 2, 4, "@bb.ppm");
        billboard_add(110, 0, 100, 2, 4, "@bb.ppm");
        g_terrain->change_flags = 0;
        EXPECT_EQ(billboard_delete_at_cursor(30, 30), 0); // a pooled sprite
        EXPECT_EQ(billboard_delete_at_cursor(120, 100), 0);
        EXPECT_EQ(g_billboards.count, 4);
        EXPECT_EQ(g_terrain->change_flags, 0);
        EXPECT_EQ(billboard_delete_at_cursor(100, 100.5f), 1);
        ASSERT_EQ(g_billboards.count, 3);
        // Deleting index 2 closes the gap, so the billboard that was at index 3 now sits here.
        EXPECT_EQ(billboard(2)->x, 110);
        EXPECT_EQ(g_billboard_order.count, 6);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
    });
}

TEST(StatueTool, PickMovesAndTurnsKeepingHowTheStatueStands)
{
    in_child([] {
        EditorFixture f(1);
        g_ed_zoom.value = 2; // marker scale 1: pick radius 0.5, handle 4 feet out
        statues_make(f);
        statue_add(100, 1, 100, 0, "@m.vm", "@s.ppm", "@r.shp");      // 2: handle at (100, 96)
        statue_add(150, 0, 100, -2 * PI - 1, "@m.vm", "@s.ppm", nullptr); // 3: upright
        statue_add(200, 0, 100, 4.0f, "@m.vm", "@s.ppm", nullptr);    // 4: faces the camera

        EXPECT_EQ(statue_pick(100, 100.5f), 0); // exactly at the radius: not within
        EXPECT_EQ(g_editor.selected_statue, -1);
        EXPECT_EQ(g_editor.drag_kind, 0);
        EXPECT_EQ(statue_pick(100, 96.2f), 1);
        EXPECT_EQ(g_editor.selected_statue, 2);
        EXPECT_EQ(g_editor.drag_kind, 2);
        // The handle put under the cursor: facing -x is the angle pi/2.
        EXPECT_EQ(statue_drag(96, 100), 1);
        EXPECT_NEAR(statue(2)->angle, PI / 2, 1e-5);

        EXPECT_EQ(statue_pick(100.3f, 100), 1);
        EXPECT_EQ(g_editor.drag_kind, 1);
        EXPECT_EQ(statue_drag(60, 40), 1);
        EXPECT_EQ(statue(2)->x, 60);
        EXPECT_EQ(statue(2)->z, 40);
        EXPECT_FLOAT_EQ(statue(2)->y, 30 + 1); // the ramp's height plus the offset
        EXPECT_TRUE(in_grid(2));

        statue_pick(150, 100);
        g_editor.drag_kind = 2;
        statue_drag(146, 100);
        // An upright statue stores its heading less 4 pi, here 1.571 - 12.566 = -10.996. Writing
        // plain pi/2 would lose how it stands.
        EXPECT_NEAR(statue(3)->angle, PI / 2 - 4 * PI, 1e-5); // still upright

        statue_pick(200, 100);
        g_editor.drag_kind = 2;
        // For a statue that faces the camera the angle is a mark, not a heading, so turning is
        // refused and the 4.0 survives. Moving it still works.
        EXPECT_EQ(statue_drag(196, 100), 0);
        EXPECT_EQ(statue(4)->angle, 4.0f);
        g_editor.drag_kind = 1;
        EXPECT_EQ(statue_drag(210, 90), 1);
        EXPECT_EQ(statue(4)->x, 210);
        EXPECT_EQ(statue(4)->angle, 4.0f);
        statues_free();
    });
}

TEST(StatueTool, DeleteAndCopyLeaveStartingGatesAndRespectTheLock)
{
    in_child([] {
        EditorFixture f;
        statues_make(f);
        statue_add(100, 2, 100, 0.5f, "@m.vm", "@s.ppm", "@r.shp");
        EXPECT_EQ(statue_delete_at_cursor(10, 10), 0);
        EXPECT_EQ(g_statues.count, 3);

        g_terrain->deform_lock = 1;
        // The copy below takes the selected statue as its source, so this pick has to come first.
        statue_pick(100, 100);
        EXPECT_EQ(g_editor.selected_statue, 2);
        EXPECT_EQ(statue_copy_to_cursor(120, 130), 0);
        EXPECT_EQ(statue_delete_at_cursor(100, 100), 0);
        EXPECT_EQ(g_statues.count, 3);
        g_terrain->deform_lock = 0;

        EXPECT_EQ(statue_copy_to_cursor(120, 130), 1);
        ASSERT_EQ(g_statues.count, 4);
        const Statue *c = statue(3);
        EXPECT_EQ(c->x, 120);
        EXPECT_EQ(c->z, 130);
        EXPECT_EQ(c->height_offset, 2);
        EXPECT_EQ(c->angle, 0.5f);
        EXPECT_EQ(c->model, statue(2)->model);
        EXPECT_EQ(c->texture, statue(2)->texture);
        ASSERT_TRUE(c->shape);
        EXPECT_NE(c->shape, statue(2)->shape); // an instance of its own
        EXPECT_TRUE(in_grid(3));

        // The original goes and its copy slides from index 3 to 2. The grid stores indices, so a
        // leftover 3 would point past the new count.
        EXPECT_EQ(statue_delete_at_cursor(100, 100), 1);
        ASSERT_EQ(g_statues.count, 3);
        EXPECT_EQ(statue(2)->x, 120);
        EXPECT_FALSE(in_grid(3));
        statues_free();
    });
}

TEST(StatueTool, InterpolationSpreadsTheStatuesBetweenSelectedAndLast)
{
    in_child([] {
        EditorFixture f;
        statues_make(f);
        for (int k = 0; k < 4; k++)
            statue_add(100 + 7.0f * k * k, 0, 50, 0, "@m.vm", "@s.ppm", nullptr); // 2..5
        // From the third-last only the second-last moves, to the midpoint.
        g_editor.selected_statue = 3;
        EXPECT_EQ(statues_interpolate(), 1);
        EXPECT_EQ(statue(3)->x, 107);
        EXPECT_FLOAT_EQ(statue(4)->x, (107 + 163) / 2.0f);
        EXPECT_EQ(statue(5)->x, 163);

        g_editor.selected_statue = 2;
        EXPECT_EQ(statues_interpolate(), 1);
        // The ends at 100 and 163 stay, and the 63 feet between them split into three steps of 21,
        // giving 121 and 142. Where the first call left statue 4 does not matter.
        EXPECT_FLOAT_EQ(statue(3)->x, 100 + 63 / 3.0f);
        EXPECT_FLOAT_EQ(statue(4)->x, 100 + 2 * 63 / 3.0f);

        g_editor.selected_statue = 4; // second-last: too few after it
        EXPECT_EQ(statues_interpolate(), 0);
        // Statue 6 has another model and is now the last, so the run starting at 2 no longer
        // matches.
        statue_add(170, 0, 50, 0, "@n.vm", "@s.ppm", nullptr);
        g_editor.status_text = "OK";
        g_editor.selected_statue = 2;
        const float before = statue(3)->x;
        EXPECT_EQ(statues_interpolate(), 0);
        EXPECT_STREQ(g_editor.status_text, "Bad match for interpolate!");
        EXPECT_EQ(statue(3)->x, before);
        statues_free();
    });
}

TEST(StatueTool, SnapToGradientGoesOntoTheAxisOrTheNearestCircle)
{
    in_child([] {
        EditorFixture f;
        statues_make(f);
        gradient_new(); // A (128, 128), B (178, 128), points at 0 and 50
        // Statue 2 is 3 feet from the axis but more than 22 from either circle, so the axis wins.
        // Statue 3 is 49 feet from both A and the axis but 1 foot from the circle of radius 50, so
        // it moves outwards to z = 178.
        statue_add(150, 0, 131, 0, "@m.vm", "@s.ppm", nullptr);   // 2: near the axis
        statue_add(128, 0, 177, 0, "@m.vm", "@s.ppm", nullptr);   // 3: near the circle of radius 50
        statue_add(140, 0, 125, 4.0f, "@m.vm", "@s.ppm", nullptr); // 4: faces the camera
        statue_add(128, 0, 128, 1.0f, "@m.vm", "@s.ppm", nullptr); // 5: on the start point

        struct Case {
            int statue;
            float x, z, angle;
        } cases[] = {
            {2, 150, 128, -PI / 2}, // facing along the axis
            {3, 128, 178, -PI / 2}, // along the circle
            {4, 140, 128, 4.0f},
            {5, 128, 128, 1.0f},
        };
        // Angle -pi/2 faces +x, which is the way from A to B and also the tangent of the circle at
        // (128, 178). Statue 4 moves but keeps its 4.0. Statue 5 stands on A, where the offset
        // gives no direction to follow, and stays as it is.
        for (const Case &c : cases) {
            g_editor.selected_statue = c.statue;
            statue_snap_to_gradient();
            EXPECT_NEAR(statue(c.statue)->x, c.x, 1e-4) << c.statue;
            EXPECT_NEAR(statue(c.statue)->z, c.z, 1e-4) << c.statue;
            EXPECT_NEAR(statue(c.statue)->angle, c.angle, 1e-5) << c.statue;
        }
        g_editor.selected_gradient = -1;
        g_editor.selected_statue = 2;
        EXPECT_EQ(statue_snap_to_gradient(), 0);
        statues_free();
    });
}
