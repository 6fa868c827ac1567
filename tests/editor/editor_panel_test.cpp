// The panel rows each mode shows, the hit rectangles they leave behind, and
// the view's arithmetic: pixels to world, marker size, the Snap cell.
#include "editor/editor_tools.h"
#include "editor/editor_view.h"
#include "tests/editor/editor_fixture.h"
#include "ui/screen.h"

#include <string>
#include <vector>

namespace {

// The widgets after the always-shown ones, and the texts, of one layout.
struct Layout {
    std::vector<int> widgets;
    std::vector<std::string> texts;
    EditorPanelRows rows;
};

// Building the rows also rewrites the hit rectangles in g_ed_panel for the current mode, and some
// tests call this for that effect alone. Set the mode first, and read g_ed_panel after the call.
Layout layout()
{
    Layout l;
    editor_panel_rows(&l.rows);
    for (int i = 0; i < l.rows.count; i++) {
        const EditorPanelRow &r = l.rows.rows[i];
        if (r.kind == ED_ROW_WIDGET && r.widget > ED_W_RADIUS)
            l.widgets.push_back(r.widget);
        if (r.kind == ED_ROW_TEXT)
            l.texts.push_back(r.text);
    }
    return l;
}

bool has_text(const Layout &l, const std::string &prefix)
{
    for (const std::string &t : l.texts)
        if (t.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

}  // namespace

TEST(EditorPanel, RowsOfEveryMode)
{
    in_child([] {
        EditorFixture f;
        struct Case {
            int mode;
            std::vector<int> widgets;
        } cases[] = {
            {MODE_RAISE, {}},
            {MODE_SNAP, {}},
            {MODE_GRADIENT_RADIAL_ADD, {}},
            {MODE_BILLBOARDS, {ED_W_BILLBOARD_SPACING, ED_W_BILLBOARD_HEIGHT}},
            {MODE_GRADIENT_PLACEMENT, {ED_W_NEW_GRADIENT, ED_W_COPY_GRADIENT}},
            {MODE_GRADIENT_EDIT, {ED_W_SEGMENT_TYPE, ED_W_GRANULARITY, ED_W_SET_FROM_TERRAIN, ED_W_FLATTEN}},
            {MODE_TIMING_GATE, {ED_W_SET_SWITCH_POINT, ED_W_CLEAR_SWITCH_POINT}},
            {MODE_TILEMAP_EDIT, {ED_W_TILE}},
            {MODE_STATUES, {ED_W_SHOW_COLLIDABLE, ED_W_SNAP_TO_GRADIENT}},
            {MODE_DECALS, {ED_W_DECAL_SPACING, ED_W_ORIENTATION, ED_W_HIDE_DIFFERENT, ED_W_LEVEL}},
        };
        g_cursor_x = 128;
        g_cursor_y = 128;
        g_editor.status_text = "Saved!";
        for (const Case &c : cases) {
            g_editor.mode = c.mode;
            Layout l = layout();
            EXPECT_EQ(l.widgets, c.widgets) << c.mode;
            // The sixteen mode buttons and six settings come first, one row each, 1.5 apart.
            for (int w = 0; w <= ED_W_RADIUS; w++) {
                EXPECT_EQ(l.rows.rows[w].widget, w);
                // Row 0 lies at -1.5 and row 21, the radius, at -33: y falls from one row to the
                // next.
                EXPECT_FLOAT_EQ(l.rows.rows[w].y, -1.5f * (float)(w + 1));
            }
            // Guards the indices below: size() is unsigned, so size() - 2 would wrap to a huge
            // number on a list of fewer than two texts.
            ASSERT_GE(l.texts.size(), 4u);
            EXPECT_EQ(l.texts[0], "Actual Radius: 8.00 (4.00)");
            EXPECT_EQ(l.texts[1], "Actual Strength: 1.000");
            EXPECT_EQ(l.texts[l.texts.size() - 2], "128.00 0.00 128.00") << c.mode;
            EXPECT_EQ(l.texts.back(), "Saved!");
            // Every widget not in the mode's panel has a hidden rectangle.
            for (int w = ED_W_BILLBOARD_SPACING; w < ED_W_DUMMY; w++) {
                bool shown = false;
                for (int s : c.widgets)
                    shown |= s == w;
                const WidgetRect *r = g_ed_panel[w];
                // Comparing the two conditions fails both when a shown widget has no rectangle and
                // when a hidden one keeps its old one. The second case would leave an unseen
                // widget open to clicks.
                EXPECT_EQ(r->x0 == -1 && r->y1 == -1, !shown) << c.mode << " " << w;
                EXPECT_EQ(editor_widget_shown(w, c.mode), shown ? 1 : 0);
            }
        }
    });
}

TEST(EditorPanel, TextsOfTheModes)
{
    in_child([] {
        EditorFixture f;
        g_editor.mode = MODE_BILLBOARDS;
        EXPECT_TRUE(has_text(layout(), "[none]"));
        g_editor.mode = MODE_GRADIENT_PLACEMENT;
        EXPECT_FALSE(has_text(layout(), "Length"));
        gradient_new();
        Gradient *g = gradient_selected();
        ASSERT_NE(g, nullptr);
        // A 30-40-50 triangle gives a round length, which the slope further down divides by: 5 /
        // 50 = 0.100.
        g->x1 = g->x0 + 30;
        g->z1 = g->z0 + 40;
        EXPECT_TRUE(has_text(layout(), "Length: 50.00"));

        g_editor.mode = MODE_GRADIENT_EDIT;
        Layout l = layout();
        EXPECT_FALSE(has_text(l, "Slope"));
        // Set From Terrain stands one empty row below Granularity.
        float granularity = 0, from_terrain = 0;
        for (int i = 0; i < l.rows.count; i++) {
            if (l.rows.rows[i].widget == ED_W_GRANULARITY)
                granularity = l.rows.rows[i].y;
            if (l.rows.rows[i].widget == ED_W_SET_FROM_TERRAIN)
                from_terrain = l.rows.rows[i].y;
        }
        EXPECT_FLOAT_EQ(from_terrain, granularity - 3);
        // A profile rising 5 feet over the 50: its first line segment's slope.
        GradientPoint *p = (GradientPoint *)g->points.data;
        ASSERT_EQ(g->points.count, 2);
        p[1].height = 5;
        g_editor.selected_point = 0;
        l = layout();
        EXPECT_TRUE(has_text(l, "Slope: 0.100"));
        EXPECT_TRUE(has_text(l, "Height: 0.00"));
        // One past the last of the two points, so there is no segment to take a slope from.
        g_editor.selected_point = 2;
        EXPECT_FALSE(has_text(layout(), "Slope"));

        g_editor.mode = MODE_TIMING_GATE;
        g_editor.selected_gate = -1;
        EXPECT_TRUE(has_text(layout(), "Gate not referenced"));

        // The tile preview lies under the Tile slider and the rows go on below it.
        g_editor.mode = MODE_TILEMAP_EDIT;
        l = layout();
        int tile = -1;
        for (int i = 0; i < l.rows.count; i++)
            if (l.rows.rows[i].widget == ED_W_TILE)
                tile = i;
        ASSERT_GE(tile, 0);
        ASSERT_LT(tile + 2, l.rows.count);
        EXPECT_EQ(l.rows.rows[tile + 1].kind, ED_ROW_TILE_PREVIEW);
        // The preview's y is three ordinary steps of 1.5 below the slider, and the next row is one
        // step further: 4.5 + 1.5 = 6.
        EXPECT_FLOAT_EQ(l.rows.rows[tile + 1].y, l.rows.rows[tile].y - 4.5f);
        EXPECT_FLOAT_EQ(l.rows.rows[tile + 2].y, l.rows.rows[tile].y - 6);
    });
}

TEST(EditorPanel, WidgetsOfAnotherModeCannotBeClickedWhereTheyWere)
{
    in_child([] {
        EditorFixture f;
        g_menu_keys[MENU_KEY_CLICK] = 0x2000;
        g_editor.mode = MODE_DECALS;
        layout();
        // A copy, not a pointer, because the next layout() overwrites the rectangle while the test
        // still needs the old place.
        WidgetRect level = *g_ed_panel[ED_W_LEVEL];
        ASSERT_GT(level.x1, level.x0);
        g_cursor_x = (level.x0 + level.x1) / 2;
        g_cursor_y = (level.y0 + level.y1) / 2;
        editor_update();
        EXPECT_EQ(g_editor.hovered_widget, ED_W_LEVEL);

        g_editor.mode = MODE_RAISE;
        layout();
        int index = g_ed_level.index;
        g_cursor_x += 1; // a fresh hover
        // The pointer is still where Level was. The press must land on ED_W_DUMMY, which stands
        // for the panel with no widget under the pointer and differs from the -1 used over the
        // field, and it must leave the level index alone.
        EXPECT_EQ(editor_event(0x2000, 1), 0);
        EXPECT_EQ(g_editor.hovered_widget, ED_W_DUMMY);
        editor_event(0x2000, 0);
        EXPECT_EQ(g_ed_level.index, index);
        // Right of the panel the pointer is over the field.
        g_cursor_x = 200;
        editor_update();
        EXPECT_EQ(g_editor.hovered_widget, -1);
    });
}

TEST(EditorView, PixelsToWorldMarkersAndSnapCells)
{
    in_child([] {
        EditorFixture f;
        // An odd width: the centre column is the truncated half.
        g_view_width = 801;
        g_view_height = 601;
        g_editor.view_x = 100;
        g_editor.view_z = 50;
        float x, z;
        // 801 / 2 and 601 / 2 truncate to 400 and 300, so this pixel is the view's centre and maps
        // to view_x and view_z. One pixel further is 256 / 601 of a foot, since the view's height
        // spans 256 feet and sets the scale for x too.
        editor_screen_to_world(400, 300, &x, &z);
        EXPECT_FLOAT_EQ(x, 100);
        EXPECT_FLOAT_EQ(z, 50);
        editor_screen_to_world(401, 301, &x, &z);
        EXPECT_FLOAT_EQ(x, 100 + 256.0f / 601);
        EXPECT_GT(z, 50);

        // The marker scale follows the visible height, with a floor of one foot.
        float extent = g_terrain->extent;
        g_terrain->extent = 1024;
        g_ed_zoom.value = 0;
        // The scale is a hundredth of the visible height, so 1024 feet at zoom 0 give 10.24. Zoom
        // 4 leaves 1024 / 16 = 64 feet and a scale of 0.64, which the floor raises to 1. The pick
        // radius is half the scale.
        EXPECT_FLOAT_EQ(editor_marker_scale(), 10.24f);
        EXPECT_FLOAT_EQ(editor_pick_radius(), 5.12f);
        g_ed_zoom.value = 4; // 64 feet in view
        EXPECT_FLOAT_EQ(editor_marker_scale(), 1);
        EXPECT_FLOAT_EQ(editor_pick_radius(), 0.5f);
        g_terrain->extent = extent;

        struct Case {
            float spacing, target, cell;
        } cells[] = {{1, 8, 8}, {1, 0.03125f, 1}, {2, 1, 2}, {1.5f, 5, 6}, {1, 9, 16}, {0, 8, 0}};
        // The cell is the spacing doubled until it is no smaller than the target: 1.5, 3, 6 for a
        // target of 5, and 1 up to 16 for a target of 9. A target below the spacing leaves the
        // spacing as it is. Spacing 0 must give 0, as doubling it would never reach the target.
        for (const Case &c : cells)
            EXPECT_FLOAT_EQ(editor_snap_cell(c.spacing, c.target), c.cell) << c.spacing << " " << c.target;
    });
}
