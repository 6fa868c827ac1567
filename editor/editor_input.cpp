// What reaches the editor while its view is shown: one input event at a time
// (keys, buttons, typed characters) and one call per tick (hover, panning, the
// held button's drag). Which tool a press, drag, release or key reaches is
// decided here; what the tool then does is its own business.
#include "editor/editor_view.h"

#include <cmath>
#include <cstdio>

#include "editor/editor_tools.h"
#include "ui/screen.h"
#include "terrain/terrain.h"

// Routes input to the editor's tools. editor_event refreshes the hovered widget, then sends the
// event to the panel, the view or a tool, and records the held buttons in g_editor; editor_update
// reads that record once a tick to pan and to repeat drags. left_button links the two: 0 is up, 1
// a press that began on the field, and PANEL_DRAG plus an index a press that began on a widget.
// Character keys reach key_action after the buttons, the hovered widget and the arrow keys have
// had their turn.
#define KEY_TAB 9
#define KEY_BACKSPACE 8
#define KEY_DELETE 127
// The arrow keys move the view by a quarter of what it shows, '=' and '-' the
// zoom by half a step of two.
#define PAN_FRACTION 0.25f
#define ZOOM_KEY_STEP 0.5

static int menu_key(int which, int code)
{
    // A stored 0 means no key is bound; without that test, code 0 would match every unbound entry.
    return g_menu_keys[which] != 0 && code == g_menu_keys[which];
}

static float extent()
{
    return g_editor.edited_terrain ? g_editor.edited_terrain->extent : 0;
}

float editor_visible_extent()
{
    // Zoom is an exponent: at zoom 2 a quarter of the terrain's width is visible. Without a
    // terrain the result is 0 and the arrow keys move nothing.
    return extent() / (float)pow(2.0, g_ed_zoom.value);
}

static void cursor_world(float *x, float *z)
{
    editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, x, z);
}

static void hover_update()
{
    EditorState *e = &g_editor;
    // The search runs only after the pointer has moved, so hovered_widget may date from an earlier
    // call.
    if (g_cursor_x == e->last_pointer_x && g_cursor_y == e->last_pointer_y)
        return;
    e->last_pointer_x = g_cursor_x;
    e->last_pointer_y = g_cursor_y;
    e->hovered_widget = widget_hover_index(g_ed_panel);
}

void editor_mode_set(int mode)
{
    EditorState *e = &g_editor;
    if (mode < 0 || mode >= MODE_COUNT)
        return;
    // Choosing the current mode again takes no further snapshot. The status is set before
    // editor_snapshot runs, so any message from there would remain.
    if (mode != e->mode) {
        e->status_text = "OK";
        editor_snapshot();
    }
    e->mode = mode;
}

static int is_brush_mode(int mode)
{
    // The range test relies on the four gradient painting modes being numbered consecutively. Snap
    // is left out because drag_tick gives it a tick function of its own.
    return mode == MODE_RAISE || mode == MODE_LOWER || mode == MODE_SMOOTH || mode == MODE_SMUDGE ||
           (mode >= MODE_GRADIENT_LINEAR_PAINT && mode <= MODE_GRADIENT_RADIAL_ADD);
}

// The modes whose strokes join into a path, and where 'l' sets a start point.
static int is_stroke_mode(int mode)
{
    return is_brush_mode(mode) || mode == MODE_GRADIENT_PLACEMENT || mode == MODE_GRADIENT_EDIT ||
           mode == MODE_TILEMAP_EDIT;
}

// The five modes that shape the ground from a snapshot taken at the press.
static int is_snapshot_mode(int mode)
{
    // Relies on Raise, Lower, Smooth, Smudge and Snap being the lowest mode numbers; a mode
    // inserted before Snap would join them.
    return mode <= MODE_SNAP;
}

// Starts the current mode's tool at the pointer. The gradient painting and tilemap modes do
// nothing here; their work begins with the first drag tick.
static void press_action()
{
    EditorState *e = &g_editor;
    float cx, cz;
    cursor_world(&cx, &cz);
    switch (e->mode) {
    case MODE_SMUDGE:
        // Smudge also needs the point where the stroke began, which the other shaping modes do not
        // record.
        e->smudge_x = cx;
        e->smudge_z = cz;
        e->status_text = "OK";
        editor_snapshot();
        break;
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SNAP:
        e->status_text = "OK";
        editor_snapshot();
        break;
    case MODE_GRADIENT_PLACEMENT: gradient_placement_press(cx, cz); break;
    case MODE_GRADIENT_EDIT: gradient_point_pick(cx, cz); break;
    case MODE_TIMING_GATE: gate_press(cx, cz); break;
    case MODE_BILLBOARDS: billboard_press(cx, cz); break;
    case MODE_STATUES: statue_pick(cx, cz); break;
    case MODE_DECALS: decal_pick(cx, cz); break;
    default: break;
    }
}

static void release_action()
{
    EditorState *e = &g_editor;
    if (is_stroke_mode(e->mode))
        e->line_start_x = e->line_start_z = -1;
    if (is_snapshot_mode(e->mode)) {
        e->status_text = "OK";
        editor_snapshot();
    }
    if (e->mode == MODE_GRADIENT_PLACEMENT)
        gradient_placement_release();
}

// Runs on each tick of a held press, whether or not the pointer has moved. Brush modes leave
// early, as their tick function takes no position.
static void drag_tick()
{
    float cx, cz;
    cursor_world(&cx, &cz);
    int mode = g_editor.mode;
    if (is_brush_mode(mode)) {
        editor_brush_tick();
        return;
    }
    switch (mode) {
    case MODE_SNAP: editor_snap_tick(); break;
    case MODE_GRADIENT_PLACEMENT: gradient_placement_drag(cx, cz); break;
    case MODE_GRADIENT_EDIT: gradient_point_drag(cx, cz); break;
    case MODE_TIMING_GATE: gate_drag(cx, cz); break;
    case MODE_BILLBOARDS: billboard_drag(cx, cz); break;
    case MODE_STATUES: statue_drag(cx, cz); break;
    case MODE_TILEMAP_EDIT: tilemap_drag(cx, cz); break;
    case MODE_DECALS: decal_drag(cx, cz); break;
    default: break;
    }
}

static void status_key(int code)
{
    EditorState *e = &g_editor;
    // Letters, digits, punctuation and the blank are shown; anything else by its number alone.
    if (code >= 0x20 && code < 0x7f)
        snprintf(e->status_buffer, sizeof e->status_buffer, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(e->status_buffer, sizeof e->status_buffer, "Pressed 0x%02x", code);
    // status_text is a bare pointer, so the text is kept in the global state, where it outlives
    // this call.
    e->status_text = e->status_buffer;
}

static void decals_scale(float scale)
{
    if (g_editor.edited_terrain)
        g_editor.edited_terrain->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
    decal_group_scale(scale);
}

// The character keys with no widget under the pointer: 1 when the key is the editor's.
static int key_action(int code)
{
    EditorState *e = &g_editor;
    const int mode = e->mode;
    float cx, cz;
    cursor_world(&cx, &cz);
    static const int DIGIT_MODES[9] = {
        MODE_SMOOTH,         MODE_SNAP,           MODE_GRADIENT_LINEAR_PAINT, MODE_GRADIENT_LINEAR_ADD,
        MODE_GRADIENT_RADIAL_PAINT, MODE_GRADIENT_RADIAL_ADD, MODE_GRADIENT_PLACEMENT, MODE_GRADIENT_EDIT,
        MODE_TIMING_GATE,
    };
    // Digits index the table from '1', so '1' is Smooth and '9' Timing Gate. Raise, Lower, Smudge
    // and the last four modes have no digit.
    if (code >= '1' && code <= '9') {
        editor_mode_set(DIGIT_MODES[code - '1']);
        return 1;
    }
    switch (code) {
    case '=':
        g_ed_zoom.value += ZOOM_KEY_STEP; // past the slider's end on purpose: no upper limit
        return 1;
    case '-':
        g_ed_zoom.value -= ZOOM_KEY_STEP;
        // Zooming out stops at the slider's minimum, unlike zooming in.
        if (g_ed_zoom.value < g_ed_zoom.min)
            g_ed_zoom.value = g_ed_zoom.min;
        return 1;
    case ']':
        g_ed_strength.value += g_ed_strength.step;
        if (g_ed_strength.value > g_ed_strength.max)
            g_ed_strength.value = g_ed_strength.max;
        return 1;
    case '[':
        g_ed_strength.value -= g_ed_strength.step;
        if (g_ed_strength.value < g_ed_strength.min)
            g_ed_strength.value = g_ed_strength.min;
        return 1;
    case 'i':
        if (mode == MODE_STATUES)
            statues_interpolate();
        return 1;
    case 'l':
        if (is_stroke_mode(mode)) {
            // A toggle: the first press stores the pointer's position, the second clears it. In
            // other modes the key is still consumed.
            if (e->line_start_x < 0) {
                e->line_start_x = cx;
                e->line_start_z = cz;
            } else {
                e->line_start_x = e->line_start_z = -1;
            }
        }
        return 1;
    case 's':
        editor_save();
        return 1;
    case 'p':
        if (editor_pov_export())
            e->status_text = "Pov!";
        return 1;
    case 'u':
        e->status_text = "OK";
        editor_snapshot();
        return 1;
    case KEY_BACKSPACE:
        editor_undo();
        return 1;
    case 'f':
        gradient_flatten();
        return 1;
    case KEY_DELETE:
    case 'x':
        if (mode == MODE_BILLBOARDS)
            billboard_delete_at_cursor(cx, cz);
        else if (mode == MODE_STATUES)
            statue_delete_at_cursor(cx, cz);
        else if (mode == MODE_DECALS)
            decal_delete_near(cx, cz, 0);
        else
            return 0;
        return 1;
    case 'd':
        if (mode == MODE_STATUES)
            statue_copy_to_cursor(cx, cz);
        else if (mode == MODE_DECALS)
            decal_stamp(cx, cz, 1);
        else
            return 0;
        return 1;
    default:
        break;
    }
    if (mode != MODE_DECALS)
        return 0;
    // The brush radius is set in pixels and converted here: 40 pixels at 0.5 units each make 20.
    // 'X' and 'M' pass this radius, while their lower-case forms pass 0.
    float brush = (float)g_ed_radius.value * editor_world_per_pixel();
    switch (code) {
    case 'X': decal_delete_near(cx, cz, brush); return 1;
    case 'm': decal_select_near(cx, cz, 1, 0); return 1;
    case 'M': decal_select_near(cx, cz, 0, brush); return 1;
    // The factors are 15/16 and 16/15, so '{' followed by '}' restores the size up to rounding.
    case '{': decals_scale(0.9375f); return 1;
    case '}': decals_scale(1.0666667f); return 1;
    default: return 0;
    }
}

// The order of the tests is the priority: Tab is left to the caller, then come the click key, the
// pan key, the hovered widget, the arrow keys and the character keys. The result is 1 when the
// editor used the event, except that a click on a widget returns 0.
int editor_event(int code, int pressed)
{
    EditorState *e = &g_editor;
    if (code == KEY_TAB)
        return 0;
    // Shown before the event is handled, so that a message set by the action replaces it.
    if (pressed && code >= 0 && code < 256)
        status_key(code);
    hover_update();

    if (menu_key(MENU_KEY_CLICK, code)) {
        if (pressed) {
            e->press_ticks = 0;
            if (e->hovered_widget >= 0) {
                // Remembers which widget was pressed, so that editor_update can limit the repeats
                // to it.
                e->left_button = PANEL_DRAG + e->hovered_widget;
                editor_panel_event(code);
                return 0;
            }
            e->left_button = 1;
            press_action();
            return 1;
        }
        // A press that began on the panel has no stroke to finish, even if the pointer has since
        // moved onto the field.
        if (e->left_button == 1)
            release_action();
        e->left_button = 0;
        return 1;
    }
    if (menu_key(MENU_KEY_CURSOR_RIGHT, code)) {
        e->right_button = pressed ? 1 : 0;
        if (pressed) {
            e->pan_anchor_x = (float)g_cursor_x;
            e->pan_anchor_y = (float)g_cursor_y;
        }
        return 1;
    }
    // Over the panel even key releases are consumed, and nothing reaches the view or the tools.
    if (e->hovered_widget >= 0) {
        if (pressed)
            editor_panel_event(code);
        return 1;
    }
    if (pressed) {
        // With 400 units visible, one arrow press moves the view by 100.
        float step = editor_visible_extent() * PAN_FRACTION;
        if (menu_key(MENU_KEY_LEFT, code)) {
            e->view_x -= step;
            return 1;
        }
        if (menu_key(MENU_KEY_RIGHT, code)) {
            e->view_x += step;
            return 1;
        }
        if (menu_key(MENU_KEY_UP, code)) {
            e->view_z -= step;
            return 1;
        }
        if (menu_key(MENU_KEY_DOWN, code)) {
            e->view_z += step;
            return 1;
        }
    }
    if (!pressed || code < 0 || code >= 256)
        return 0;
    return key_action(code);
}

void editor_update()
{
    EditorState *e = &g_editor;
    hover_update();
    if (e->right_button) {
        float k = editor_world_per_pixel();
        float px = (float)g_cursor_x, py = (float)g_cursor_y;
        // The view moves against the pointer, so the ground appears to follow it: from pixel 100
        // to 90 at 2 units each adds 20. The anchor then moves to the pointer, making each tick
        // add only the new movement.
        e->view_x += (e->pan_anchor_x - px) * k;
        e->view_z += (e->pan_anchor_y - py) * k;
        e->pan_anchor_x = px;
        e->pan_anchor_y = py;
    }
    if (e->left_button == 0)
        return;
    if (e->left_button >= PANEL_DRAG) {
        // Sliding off the pressed widget pauses the repeats; coming back resumes them while the
        // button is held.
        if (e->left_button - PANEL_DRAG == e->hovered_widget)
            editor_panel_event(DRAG_EVENT_CODE);
        return;
    }
    if (e->left_button == 1 && e->open)
        drag_tick();
}
