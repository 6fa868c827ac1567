// The editor's input: events by code with a fake pointer, the per-tick update
// (hover, panning, the held button), the key table and the panel's buttons.
#include "editor/editor_tools.h"
#include "editor/editor_view.h"
#include "tests/editor/editor_fixture.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "ui/screen.h"

#include <string>

namespace {

const int CLICK = 0x2000, RIGHT_BUTTON = 0x2002;
const int KEY_UP = 0x1000 + 200, KEY_DOWN = 0x1000 + 208, KEY_LEFT = 0x1000 + 203, KEY_RIGHT = 0x1000 + 205;

// The fixture with the menu keys bound as the platform names them, and the
// panel laid out once so that its widgets can be hovered.
struct InputFixture : EditorFixture {
    explicit InputFixture(int heights = 0) : EditorFixture(heights)
    {
        g_menu_keys[MENU_KEY_CLICK] = CLICK;
        g_menu_keys[MENU_KEY_CURSOR_RIGHT] = RIGHT_BUTTON;
        g_menu_keys[MENU_KEY_UP] = KEY_UP;
        g_menu_keys[MENU_KEY_DOWN] = KEY_DOWN;
        g_menu_keys[MENU_KEY_LEFT] = KEY_LEFT;
        g_menu_keys[MENU_KEY_RIGHT] = KEY_RIGHT;
        layout();
        // A pointer over the field, away from the panel (80 pixels wide here).
        pointer(160, 128);
        editor_update();
    }
    void layout()
    {
        EditorPanelRows rows;
        editor_panel_rows(&rows);
    }
    // The pixel at the middle of a widget's rectangle (or of its slider bar at fraction at).
    void point_at(int w, float at = -1)
    {
        const WidgetRect *r = g_ed_panel[w];
        int x = (r->x0 + r->x1) / 2;
        if (at >= 0) {
            const SliderWidget *s = (const SliderWidget *)editor_widget(w);
            x = s->bar_start + (int)((float)(s->bar_end - s->bar_start) * at + 0.5f);
            // The rectangle's right edge is the bar's end, and edges are outside.
            if (x >= r->x1)
                x = r->x1 - 1;
        }
        pointer(x, (r->y0 + r->y1) / 2);
    }
    int key(int code) { return editor_event(code, 1); }
    std::string status() const { return g_editor.status_text; }
};

}  // namespace

TEST(EditorInput, TabIsNeverConsumedAndChangesNothing)
{
    in_child([] {
        InputFixture f;
        f.pointer(10, 10); // over the panel, yet Tab does not even hover
        const char *status = g_editor.status_text;
        int hovered = g_editor.hovered_widget, last_x = g_editor.last_pointer_x;
        EXPECT_EQ(editor_event(9, 1), 0);
        EXPECT_EQ(editor_event(9, 0), 0);
        EXPECT_EQ(g_editor.status_text, status);
        EXPECT_EQ(g_editor.hovered_widget, hovered);
        EXPECT_EQ(g_editor.last_pointer_x, last_x);
    });
}

TEST(EditorInput, PressedKeysNameThemselvesUnlessTheyHaveTheirOwnStatus)
{
    in_child([] {
        InputFixture f;
        struct Case {
            int code;
            int consumed;
            const char *status;
        } cases[] = {
            {'A', 0, "Pressed 0x41 ('A')"},   {' ', 0, "Pressed 0x20 (' ')"}, {1, 0, "Pressed 0x01"},
            {13, 0, "Pressed 0x0d"},           {0xe9, 0, "Pressed 0xe9"},      {'u', 1, "OK"},
            {8, 1, "No more undo levels!"},    {'3', 1, "OK"},                 {'i', 1, "Pressed 0x69 ('i')"},
            {'s', 1, "Saved!"},                {'p', 1, "Pov!"},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(f.key(c.code), c.consumed) << c.code;
            EXPECT_EQ(f.status(), c.status) << c.code;
        }
        EXPECT_FALSE(f.read("trk/terrain.hf").empty());
        EXPECT_FALSE(f.read("trk/track.pov").empty());
        // A named key's press and any release leave the status alone.
        g_editor.status_text = "OK";
        EXPECT_EQ(editor_event(0x1000 + 59, 1), 0);
        EXPECT_EQ(editor_event('A', 0), 0);
        EXPECT_EQ(f.status(), "OK");
    });
}

TEST(EditorInput, DigitsChangeModeWithASnapshotOnlyWhenTheModeDiffers)
{
    in_child([] {
        InputFixture f;
        const int want[9] = {MODE_SMOOTH,         MODE_SNAP,           MODE_GRADIENT_LINEAR_PAINT,
                             MODE_GRADIENT_LINEAR_ADD, MODE_GRADIENT_RADIAL_PAINT, MODE_GRADIENT_RADIAL_ADD,
                             MODE_GRADIENT_PLACEMENT, MODE_GRADIENT_EDIT, MODE_TIMING_GATE};
        for (int d = 0; d < 9; d++) {
            EXPECT_EQ(f.key('1' + d), 1);
            EXPECT_EQ(g_editor.mode, want[d]);
        }
        // A stroke's changes still pending: '9' again is no mode change.
        g_editor.snapshot_pending = 1;
        int count = g_editor.undo_count, next = g_editor.undo_next;
        EXPECT_EQ(f.key('9'), 1);
        EXPECT_EQ(g_editor.snapshot_pending, 1);
        EXPECT_EQ(g_editor.undo_count, count);
        EXPECT_EQ(g_editor.undo_next, next);
        EXPECT_EQ(f.status(), "Pressed 0x39 ('9')");
        // A real change stores them first.
        EXPECT_EQ(f.key('1'), 1);
        EXPECT_EQ(g_editor.snapshot_pending, 0);
        EXPECT_EQ(g_editor.undo_count, count + 1);
        EXPECT_EQ(f.status(), "OK");
    });
}

TEST(EditorInput, ZoomKeysPassTheSliderTopButStopAtItsBottom)
{
    in_child([] {
        InputFixture f;
        g_ed_zoom.value = 1;
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(f.key('='), 1);
        EXPECT_DOUBLE_EQ(g_ed_zoom.value, 11);
        for (int i = 0; i < 40; i++)
            f.key('-');
        EXPECT_DOUBLE_EQ(g_ed_zoom.value, -3);
        // Strength stays inside its slider both ways.
        g_ed_strength.value = 4.75;
        f.key(']');
        f.key(']');
        EXPECT_DOUBLE_EQ(g_ed_strength.value, 5);
        g_ed_strength.value = -4.75;
        f.key('[');
        f.key('[');
        EXPECT_DOUBLE_EQ(g_ed_strength.value, -5);
        // The zoom slider draws and steps a value past its end without harm.
        g_ed_zoom.value = 11;
        f.layout();
        f.point_at(ED_W_ZOOM);
        editor_update();
        ASSERT_EQ(g_editor.hovered_widget, ED_W_ZOOM);
        EXPECT_EQ(f.key(KEY_LEFT), 1);
        EXPECT_DOUBLE_EQ(g_ed_zoom.value, 8);
    });
}

TEST(EditorInput, LineStartTogglesInStrokeModesOnly)
{
    in_child([] {
        InputFixture f;
        f.pointer(200, 100);
        EXPECT_EQ(f.key('l'), 1);
        float wx, wz;
        editor_screen_to_world(200, 100, &wx, &wz);
        EXPECT_FLOAT_EQ(g_editor.line_start_x, wx);
        EXPECT_FLOAT_EQ(g_editor.line_start_z, wz);
        EXPECT_EQ(f.key('l'), 1);
        EXPECT_FLOAT_EQ(g_editor.line_start_x, -1);
        EXPECT_FLOAT_EQ(g_editor.line_start_z, -1);
        // Statues is not a stroke mode: the key is taken and does nothing.
        g_editor.mode = MODE_STATUES;
        EXPECT_EQ(f.key('l'), 1);
        EXPECT_FLOAT_EQ(g_editor.line_start_x, -1);
    });
}

TEST(EditorInput, ModeKeysOutsideTheirModesAreNotTaken)
{
    in_child([] {
        InputFixture f;
        struct Case {
            int mode;
            int code;
        } cases[] = {
            {MODE_RAISE, 'x'},       {MODE_RAISE, 'd'},        {MODE_RAISE, 127},      {MODE_RAISE, 'X'},
            {MODE_RAISE, 'm'},       {MODE_RAISE, 'M'},        {MODE_RAISE, '{'},      {MODE_RAISE, '}'},
            {MODE_BILLBOARDS, 'd'},  {MODE_TIMING_GATE, 'x'},  {MODE_STATUES, 'X'},    {MODE_TILEMAP_EDIT, 'd'},
            {MODE_GRADIENT_EDIT, 'q'},
        };
        for (const Case &c : cases) {
            g_editor.mode = c.mode;
            EXPECT_EQ(f.key(c.code), 0) << c.mode << " " << c.code;
        }
        // The same keys in their own modes are taken.
        g_editor.mode = MODE_DECALS;
        for (int code : {'x', 'd', 'X', 'm', 'M', '{', '}'})
            EXPECT_EQ(f.key(code), 1) << code;
        g_editor.mode = MODE_STATUES;
        EXPECT_EQ(f.key('d'), 1);
        // '{' marks the track changed even with no decal to scale.
        g_terrain->change_flags = 0;
        g_editor.mode = MODE_DECALS;
        f.key('{');
        EXPECT_EQ(g_terrain->change_flags, 3);
    });
}

TEST(EditorInput, ArrowsPanByAQuarterOfTheViewOverTheField)
{
    in_child([] {
        InputFixture f;
        float x = g_editor.view_x, z = g_editor.view_z;
        // 256 feet in view at zoom 0: a quarter is 64 feet.
        EXPECT_EQ(f.key(KEY_RIGHT), 1);
        EXPECT_FLOAT_EQ(g_editor.view_x, x + 64);
        EXPECT_EQ(f.key(KEY_LEFT), 1);
        EXPECT_EQ(f.key(KEY_LEFT), 1);
        EXPECT_FLOAT_EQ(g_editor.view_x, x - 64);
        EXPECT_EQ(f.key(KEY_DOWN), 1);
        EXPECT_FLOAT_EQ(g_editor.view_z, z + 64);
        g_ed_zoom.value = 2;
        EXPECT_EQ(f.key(KEY_UP), 1);
        EXPECT_FLOAT_EQ(g_editor.view_z, z + 48);
        // Releases are not the editor's.
        EXPECT_EQ(editor_event(KEY_UP, 0), 0);
    });
}

TEST(EditorInput, OverThePanelArrowsStepTheWidgetAndEverythingButAPressIsTaken)
{
    in_child([] {
        InputFixture f;
        f.point_at(ED_W_STRENGTH);
        float x = g_editor.view_x;
        g_ed_strength.value = 0;
        EXPECT_EQ(f.key(KEY_RIGHT), 1);
        EXPECT_DOUBLE_EQ(g_ed_strength.value, 0.25);
        EXPECT_FLOAT_EQ(g_editor.view_x, x);
        EXPECT_EQ(editor_event(KEY_RIGHT, 0), 1);
        EXPECT_EQ(f.key('x'), 1);
        EXPECT_EQ(f.key('='), 1);
        EXPECT_DOUBLE_EQ(g_ed_zoom.value, 0); // the key table is not reached
        // Over the empty part of the panel the dummy widget takes the events.
        f.pointer(40, 250);
        EXPECT_EQ(f.key('s'), 1);
        EXPECT_EQ(g_editor.hovered_widget, ED_W_DUMMY);
        EXPECT_EQ(f.status(), "Pressed 0x73 ('s')");
        // A press over a widget is left to the main loop too; its release is taken.
        f.point_at(MODE_LOWER);
        EXPECT_EQ(editor_event(CLICK, 1), 0);
        EXPECT_EQ(g_editor.mode, MODE_LOWER);
        EXPECT_EQ(g_editor.left_button, PANEL_DRAG + MODE_LOWER);
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        EXPECT_EQ(g_editor.left_button, 0);
    });
}

TEST(EditorInput, HeldOnRadiusTheValueFollowsThePointerOnlyWhileOverIt)
{
    in_child([] {
        InputFixture f;
        // A tall window, so the bar has a pixel for nearly every value.
        g_view_width = g_view_height = 1024;
        f.layout();
        g_ed_radius.value = 64;
        f.point_at(ED_W_RADIUS, 0);
        EXPECT_EQ(editor_event(CLICK, 1), 0);
        EXPECT_DOUBLE_EQ(g_ed_radius.value, 1);
        f.point_at(ED_W_RADIUS, 1);
        editor_update();
        EXPECT_GE(g_ed_radius.value, 126);
        f.point_at(ED_W_RADIUS, 0.5f);
        editor_update();
        double middle = g_ed_radius.value;
        EXPECT_NEAR(middle, 64.5, 2);
        // Off the slider (onto Focus, a row below) the held button changes nothing.
        f.point_at(ED_W_FOCUS, 0.9f);
        double focus = g_ed_focus.value;
        for (int i = 0; i < 5; i++)
            editor_update();
        EXPECT_DOUBLE_EQ(g_ed_radius.value, middle);
        EXPECT_DOUBLE_EQ(g_ed_focus.value, focus);
        // Back on it, it follows again.
        f.point_at(ED_W_RADIUS, 0);
        editor_update();
        EXPECT_DOUBLE_EQ(g_ed_radius.value, 1);
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        f.point_at(ED_W_RADIUS, 1);
        editor_update();
        EXPECT_DOUBLE_EQ(g_ed_radius.value, 1);
    });
}

TEST(EditorInput, AStrokeOverTheFieldRaisesTheGroundAndEndsInASnapshot)
{
    in_child([] {
        InputFixture f;
        g_ed_strength.value = 0; // one foot
        f.point_at(MODE_RAISE);
        EXPECT_EQ(editor_event(CLICK, 1), 0);
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        ASSERT_EQ(g_editor.mode, MODE_RAISE);
        f.pointer(150, 100);
        EXPECT_EQ(editor_event(CLICK, 1), 1);
        EXPECT_EQ(g_editor.left_button, 1);
        editor_update();
        float wx, wz;
        editor_screen_to_world(150, 100, &wx, &wz);
        EXPECT_FLOAT_EQ(terrain_height(g_terrain, wx, wz), 1.0f);
        // Dragged along: the path joins up.
        for (int x = 150; x <= 200; x += 5) {
            f.pointer(x, 100);
            for (int t = 0; t < 32; t++)
                editor_update();
        }
        editor_screen_to_world(175, 100, &wx, &wz);
        EXPECT_FLOAT_EQ(terrain_height(g_terrain, wx, wz), 1.0f);
        EXPECT_EQ(f.status(), "Update needed!");
        int count = g_editor.undo_count;
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        EXPECT_EQ(g_editor.undo_count, count + 1);
        EXPECT_FLOAT_EQ(g_editor.line_start_x, -1);
        EXPECT_EQ(f.status(), "OK");
        // Backspace takes it back.
        EXPECT_EQ(f.key(8), 1);
        EXPECT_FLOAT_EQ(terrain_height(g_terrain, wx, wz), 0.0f);
        EXPECT_EQ(f.status(), "Undo!");
    });
}

TEST(EditorInput, RightButtonDragsTheFieldAlongWithThePointer)
{
    in_child([] {
        InputFixture f;
        float x = g_editor.view_x, z = g_editor.view_z;
        f.pointer(150, 150);
        EXPECT_EQ(editor_event(RIGHT_BUTTON, 1), 1);
        f.pointer(140, 170);
        editor_update();
        EXPECT_FLOAT_EQ(g_editor.view_x, x + 10);
        EXPECT_FLOAT_EQ(g_editor.view_z, z - 20);
        EXPECT_EQ(editor_event(RIGHT_BUTTON, 0), 1);
        f.pointer(100, 100);
        editor_update();
        EXPECT_FLOAT_EQ(g_editor.view_x, x + 10);
    });
}

TEST(EditorInput, SwitchPointButtonsNeedASelectedGate)
{
    in_child([] {
        InputFixture f;
        TimingGate gates[3] = {};
        int32_t laps[5] = {0, 1 + LAP_GATE_NO_SWITCH_POINT, 2, 1, 1 + LAP_GATE_NO_SWITCH_POINT};
        g_gates = gates;
        g_gate_count = 3;
        g_lap_gates = laps;
        g_first_lap_gate_count = 2;
        g_lap_gate_count = 3;
        g_editor.mode = MODE_TIMING_GATE;
        f.layout();
        g_terrain->change_flags = 0;

        // No gate selected: nothing changes, not even the flags.
        g_editor.selected_gate = -1;
        for (int w : {ED_W_SET_SWITCH_POINT, ED_W_CLEAR_SWITCH_POINT}) {
            f.point_at(w);
            editor_event(CLICK, 1);
            editor_event(CLICK, 0);
        }
        EXPECT_EQ(g_terrain->change_flags, 0);
        EXPECT_EQ(laps[1], 1 + LAP_GATE_NO_SWITCH_POINT);
        EXPECT_EQ(laps[3], 1);

        g_editor.selected_gate = 1;
        f.point_at(ED_W_SET_SWITCH_POINT);
        editor_event(CLICK, 1);
        editor_event(CLICK, 0);
        EXPECT_EQ(g_terrain->change_flags, 3);
        const int32_t set[5] = {0, 1, 2, 1, 1};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(laps[i], set[i]) << i;
        f.point_at(ED_W_CLEAR_SWITCH_POINT);
        editor_event(CLICK, 1);
        editor_event(CLICK, 0);
        const int32_t cleared[5] = {0, 1 + LAP_GATE_NO_SWITCH_POINT, 2, 1 + LAP_GATE_NO_SWITCH_POINT,
                                    1 + LAP_GATE_NO_SWITCH_POINT};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(laps[i], cleared[i]) << i;
        g_gates = nullptr;
        g_gate_count = 0;
        g_lap_gates = nullptr;
        g_first_lap_gate_count = g_lap_gate_count = 0;
    });
}

TEST(EditorInput, PanelButtonsOfTheGradients)
{
    in_child([] {
        InputFixture f;
        g_editor.mode = MODE_GRADIENT_PLACEMENT;
        f.layout();
        ASSERT_EQ(g_editor.selected_gradient, -1);
        f.point_at(ED_W_COPY_GRADIENT);
        editor_event(CLICK, 1);
        EXPECT_EQ(f.status(), "No gradient selected");
        editor_event(CLICK, 0);
        f.point_at(ED_W_NEW_GRADIENT);
        editor_event(CLICK, 1);
        editor_event(CLICK, 0);
        EXPECT_EQ(g_editor.gradients.count, 1);
        EXPECT_EQ(g_editor.selected_gradient, 0);
        // Enter over a button works as a click does.
        editor_event(13, 1);
        EXPECT_EQ(g_editor.gradients.count, 1); // Enter is not bound in this fixture
        g_menu_keys[MENU_KEY_ENTER] = 0x1000 + 28;
        editor_event(0x1000 + 28, 1);
        EXPECT_EQ(g_editor.gradients.count, 2);
        g_menu_keys[MENU_KEY_ENTER] = 0;
    });
}

TEST(EditorInput, StatuesModeRoutesThePointerAndTheKeysToTheStatueTools)
{
    in_child([] {
        InputFixture f;
        statue_add(150, 0, 100, 0, nullptr, nullptr, nullptr);
        statue_add(200, 0, 100, 0, nullptr, nullptr, nullptr);
        g_editor.mode = MODE_STATUES;
        f.layout();
        // Pressed on the second statue and dragged: it follows the pointer.
        f.pointer(200, 100);
        EXPECT_EQ(editor_event(CLICK, 1), 1);
        EXPECT_EQ(g_editor.selected_statue, 1);
        f.pointer(210, 120);
        editor_update();
        EXPECT_EQ(editor_event(CLICK, 0), 1);
        const Statue *s = (const Statue *)g_statues.data;
        EXPECT_FLOAT_EQ(s[1].x, 210);
        EXPECT_FLOAT_EQ(s[1].z, 120);
        // After the release, moving the pointer drags nothing.
        f.pointer(230, 140);
        editor_update();
        EXPECT_FLOAT_EQ(((const Statue *)g_statues.data)[1].x, 210);
        // 'd' copies the selected statue to the pointer, 'x' deletes the one there.
        EXPECT_EQ(f.key('d'), 1);
        ASSERT_EQ(g_statues.count, 3);
        EXPECT_FLOAT_EQ(((const Statue *)g_statues.data)[2].x, 230);
        f.pointer(150, 100);
        EXPECT_EQ(f.key('x'), 1);
        EXPECT_EQ(g_statues.count, 2);
        EXPECT_EQ(g_terrain->change_flags, 3);
        statues_free();
    });
}
