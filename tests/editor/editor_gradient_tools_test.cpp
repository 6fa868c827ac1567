// Placing gradients, editing their profile points, copying them and sampling
// a profile from the ground.
#include "editor/editor_tools.h"
#include "tests/editor/editor_fixture.h"

#include <cmath>
#include <vector>

namespace {

std::vector<GradientPoint> profile()
{
    Gradient *g = gradient_selected();
    const GradientPoint *p = (const GradientPoint *)g->points.data;
    return std::vector<GradientPoint>(p, p + g->points.count);
}

std::vector<int> types()
{
    Gradient *g = gradient_selected();
    const uint8_t *t = (const uint8_t *)g->segment_types.data;
    return std::vector<int>(t, t + g->segment_types.count);
}

// A new gradient (at the view centre, 128..178 along x at z = 128) with a
// bump of height 3 at distance 20.
Gradient *bumped_gradient()
{
    gradient_new();
    Gradient *g = gradient_selected();
    EXPECT_EQ(gradient_point_pick(148, 127), 1);
    EXPECT_EQ(gradient_point_drag(148, 125), 1);
    EXPECT_EQ(g->points.count, 3);
    return g;
}

// A whole press, drags and release in Gradient Placement.
void placement_stroke(float px, float pz, float qx, float qz)
{
    gradient_placement_press(px, pz);
    gradient_placement_drag((px + qx) / 2, (pz + qz) / 2);
    gradient_placement_drag(qx, qz);
    gradient_placement_release();
}

}  // namespace

TEST(GradientPlacement, NewGradientIsFiftyFeetFlatAndStaysFlatWhenItsEndIsDragged)
{
    in_child([] {
        EditorFixture f;
        gradient_new();
        Gradient *g = gradient_selected();
        ASSERT_TRUE(g);
        EXPECT_EQ(g->x0, 128);
        EXPECT_EQ(g->x1, 178);
        EXPECT_EQ(g->z1, 128);
        ASSERT_EQ(profile().size(), 2u);
        EXPECT_EQ(profile()[1].distance, 50);
        EXPECT_EQ(types(), (std::vector<int>{SEGMENT_LINE, SEGMENT_LINE}));

        g_terrain->change_flags = 0;
        gradient_placement_press(178, 128);
        EXPECT_EQ(g_editor.drag_kind, 2);
        gradient_placement_drag(128, 158);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        // Until the release the flat profile keeps its old length.
        EXPECT_EQ(profile()[1].distance, 50);
        EXPECT_EQ(gradient_placement_release(), 1);
        g = gradient_selected();
        EXPECT_EQ(g->x1, 128);
        EXPECT_EQ(g->z1, 158);
        ASSERT_EQ(profile().size(), 2u);
        EXPECT_EQ(profile()[1].distance, 30);
        EXPECT_EQ(profile()[1].height, 0);

        // Dragging the start of a flat gradient moves A alone.
        placement_stroke(128, 128, 108, 158);
        EXPECT_EQ(g->x0, 108);
        EXPECT_EQ(g->x1, 128);
        EXPECT_EQ(profile()[1].distance, 20);
    });
}

TEST(GradientPlacement, ABumpedGradientSwingsAboutItsStartAndMovesWhole)
{
    in_child([] {
        EditorFixture f;
        Gradient *g = bumped_gradient();
        placement_stroke(178, 128, 128, 100);
        // Swung to point along -z with its length of 50 kept.
        EXPECT_NEAR(g->x1, 128, 1e-4);
        EXPECT_NEAR(g->z1, 78, 1e-4);
        EXPECT_EQ(profile().size(), 3u);
        EXPECT_EQ(profile()[1].height, 3);

        placement_stroke(128, 128, 140, 120);
        EXPECT_EQ(g->x0, 140);
        EXPECT_EQ(g->z0, 120);
        EXPECT_NEAR(g->x1, 140, 1e-4);
        EXPECT_NEAR(g->z1, 70, 1e-4);
        EXPECT_EQ(profile()[2].distance, 50);
    });
}

TEST(GradientPlacement, PressesPickGradientsByTheirEndsOnlyWhileOneIsSelected)
{
    in_child([] {
        EditorFixture f;
        g_ed_zoom.value = 2; // marker scale 1: the pick radius is exactly 0.5
        // Nothing selected: no press does anything.
        EXPECT_EQ(gradient_placement_press(128, 128), 0);
        gradient_new(); // 0: 128..178 at z 128
        Gradient *g = gradient_selected();
        g->x0 = 10, g->z0 = 10, g->x1 = 60, g->z1 = 10;
        gradient_new(); // 1
        gradient_new(); // 2, overlapping 1: the last such one wins
        g_editor.selected_point = 1;
        EXPECT_EQ(gradient_placement_press(60.5f, 10), 1);
        EXPECT_EQ(g_editor.drag_kind, 0);
        EXPECT_EQ(g_editor.selected_gradient, 0);
        EXPECT_EQ(g_editor.selected_point, -1);
        // At exactly the pick radius it still counts; a little beyond it does not.
        gradient_pick(128, 128.5f);
        EXPECT_EQ(g_editor.selected_gradient, 2);
        gradient_pick(60.51f, 10);
        EXPECT_EQ(g_editor.selected_gradient, 2);
        gradient_placement_press(178, 128.5f);
        EXPECT_EQ(g_editor.drag_kind, 2);
    });
}

TEST(GradientEdit, PointsAreInsertedDraggedAndRemovedPastANeighbour)
{
    in_child([] {
        EditorFixture f;
        gradient_new();
        Gradient *g = gradient_selected();
        // Beside the profile's distance range: nothing inserted.
        EXPECT_EQ(gradient_point_pick(120, 120), 1);
        EXPECT_EQ(g->points.count, 2);
        EXPECT_EQ(g_editor.drag_kind, 0);

        g_ed_segment_type.index = SEGMENT_CURVE;
        ASSERT_EQ(gradient_segment_type_apply(), 0); // no point selected
        EXPECT_EQ(gradient_point_pick(138, 126), 1); // between 0 and 50: inserted at 10, height 2
        EXPECT_EQ(g_editor.selected_point, 1);
        EXPECT_EQ(g_ed_segment_type.index, SEGMENT_LINE); // the new point's type is shown
        ASSERT_EQ(profile().size(), 3u);
        EXPECT_EQ(profile()[1].distance, 10);
        EXPECT_EQ(profile()[1].height, 2);
        g_ed_segment_type.index = SEGMENT_CURVE;
        EXPECT_EQ(gradient_segment_type_apply(), 1);
        EXPECT_EQ(types(), (std::vector<int>{SEGMENT_LINE, SEGMENT_CURVE, SEGMENT_LINE}));

        // The first and the last points move only up and down.
        gradient_point_pick(128, 128);
        gradient_point_drag(140, 124);
        EXPECT_EQ(profile()[0].distance, 0);
        EXPECT_EQ(profile()[0].height, 4);
        gradient_point_pick(178, 128);
        EXPECT_EQ(g_editor.selected_point, 2);
        gradient_point_drag(100, 129);
        EXPECT_EQ(profile()[2].distance, 50);
        EXPECT_EQ(profile()[2].height, -1);

        // The middle point dragged onto its neighbour's distance disappears.
        gradient_point_pick(138, 126);
        EXPECT_EQ(g_editor.selected_point, 1);
        gradient_point_drag(150, 120);
        EXPECT_EQ(profile()[1].distance, 22);
        gradient_point_drag(178, 120);
        EXPECT_EQ(profile().size(), 2u);
        EXPECT_EQ(types().size(), 2u);
        EXPECT_EQ(g_editor.selected_point, -1);
        EXPECT_EQ(g_editor.drag_kind, 0);
        EXPECT_EQ(gradient_point_drag(140, 120), 0);
    });
}

TEST(GradientEdit, GranularitySnapsDistanceAndHeight)
{
    in_child([] {
        EditorFixture f;
        gradient_new();
        gradient_point_pick(148, 126);
        g_ed_granularity.value = 0.25;
        gradient_point_drag(128 + 10.1f, 128 - 2.38f);
        EXPECT_FLOAT_EQ(profile()[1].distance, 10.0f);
        EXPECT_FLOAT_EQ(profile()[1].height, 2.5f);
        g_ed_granularity.value = 0;
    });
}

TEST(GradientCopy, CopiesTenFeetToTheSideWithTheWholeProfile)
{
    in_child([] {
        EditorFixture f;
        gradient_copy();
        EXPECT_STREQ(g_editor.status_text, "No gradient selected");
        // Enough gradients that the copy's append moves the array.
        for (int i = 0; i < 16; i++)
            gradient_new();
        bumped_gradient();
        const int from = g_editor.selected_gradient;
        const std::vector<GradientPoint> want = profile();
        ASSERT_EQ(gradient_copy(), 1);
        EXPECT_EQ(g_editor.selected_gradient, from + 1);
        Gradient *g = gradient_selected();
        EXPECT_FLOAT_EQ(g->x0, 128);
        EXPECT_FLOAT_EQ(g->z0, 118);
        EXPECT_FLOAT_EQ(g->x1, 178);
        EXPECT_FLOAT_EQ(g->z1, 118);
        ASSERT_EQ(profile().size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(profile()[i].distance, want[i].distance);
            EXPECT_EQ(profile()[i].height, want[i].height);
        }
        // A gradient of no length has no side: nothing is copied.
        g->x1 = g->x0;
        g->z1 = g->z0;
        const int count = g_editor.gradients.count;
        EXPECT_EQ(gradient_copy(), 0);
        EXPECT_EQ(g_editor.gradients.count, count);
    });
}

TEST(GradientSetFromTerrain, FlatGroundCollapsesToALineOrACurve)
{
    in_child([] {
        EditorFixture f;
        gradient_new(); // 50 feet over flat ground
        g_terrain->change_flags = 0;
        ASSERT_EQ(gradient_set_from_terrain(), 1);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        ASSERT_EQ(profile().size(), 2u);
        EXPECT_EQ(profile()[1].distance, 50);
        EXPECT_EQ(types()[0], SEGMENT_LINE);

        // Shorter than 2 sqrt 2 spacings: the smoothing leaves one curve.
        Gradient *g = gradient_selected();
        g->x1 = g->x0 + 2.5f;
        ASSERT_EQ(gradient_set_from_terrain(), 1);
        ASSERT_EQ(profile().size(), 2u);
        EXPECT_EQ(profile()[1].distance, 2.5f);
        EXPECT_EQ(types()[0], SEGMENT_CURVE);
    });
}

TEST(GradientSetFromTerrain, KeepsTheBendsAndSkipsASampleTooCloseToTheEnd)
{
    in_child([] {
        EditorFixture f;
        // A V-shaped valley along x, lowest at x = 128.
        const int s = g_terrain->samples;
        for (int j = 0; j < s; j++)
            for (int i = 0; i < s; i++)
                g_terrain->heights[(size_t)j * s + i] = 0.5f * fabsf((float)i - 128);
        g_editor.snapshot_pending = 1;
        editor_snapshot();
        gradient_new();
        Gradient *g = gradient_selected();
        g->x0 = 120;
        g->x1 = 136.25f; // the sample at 136 lies 0.25 from the end
        ASSERT_EQ(gradient_set_from_terrain(), 1);
        ASSERT_EQ(profile().size(), 3u);
        EXPECT_EQ(profile()[0].distance, 0);
        EXPECT_EQ(profile()[0].height, 4);
        EXPECT_EQ(profile()[1].distance, 8);
        EXPECT_EQ(profile()[1].height, 0);
        EXPECT_EQ(profile()[2].distance, 16.25f);
        EXPECT_FLOAT_EQ(profile()[2].height, 4.125f);
        EXPECT_EQ(types()[0], SEGMENT_LINE);
        EXPECT_EQ(types()[1], SEGMENT_LINE);
        EXPECT_EQ(g_editor.selected_point, -1);

        // An axis far off the map (as a damaged "edinfo" may hold) is not sampled.
        g->x1 = 1e7f;
        EXPECT_EQ(gradient_set_from_terrain(), 0);
        EXPECT_EQ(profile().size(), 3u);

        // Without a gradient only the flags change.
        g_editor.selected_gradient = -1;
        EXPECT_EQ(gradient_set_from_terrain(), 0);
    });
}
