// The editor's panel: the widget records the player operates (the tools' own
// settings live with the tools), the table that numbers them, what a widget
// does when it gets an event, and which rows the current mode shows.
#include "editor/editor_view.h"

#include <cmath>
#include <cstdio>

#include "editor/editor_tools.h"
#include "ui/screen.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/billboard.h"
#include "track/timing_gates.h"

// Defines the editor's side panel and ties its widgets to the actions behind them. The PANEL table
// fixes each widget's number, and that number is used for hovering, for events and for layout
// alike. editor_panel_rows lays the rows out for the current mode and so stores the rectangles
// that hovering is tested against; editor_panel_event then acts on whichever widget
// g_editor.hovered_widget names. Widgets that the mode does not show get their rectangles hidden,
// which keeps them out of the pointer's reach.
#define HIDDEN {-1, -1, -1, -1}

// In the order of the mode numbers: a button's index is handed to editor_mode_set as the mode.
ButtonWidget g_ed_mode_buttons[MODE_COUNT] = {
    {"Raise", HIDDEN},
    {"Lower", HIDDEN},
    {"Smooth", HIDDEN},
    {"Smudge", HIDDEN},
    {"Snap", HIDDEN},
    {"Gradient Linear Paint", HIDDEN},
    {"Gradient Linear Add", HIDDEN},
    {"Gradient Radial Paint", HIDDEN},
    {"Gradient Radial Add", HIDDEN},
    {"Gradient Placement", HIDDEN},
    {"Gradient Edit", HIDDEN},
    {"Timing Gate", HIDDEN},
    {"Billboards", HIDDEN},
    {"Statues", HIDDEN},
    {"Tilemap Edit", HIDDEN},
    {"Decals", HIDDEN},
};
ButtonWidget g_ed_save_button = {"Save", HIDDEN};
ButtonWidget g_ed_new_gradient_button = {"New Gradient", HIDDEN};
ButtonWidget g_ed_copy_gradient_button = {"Copy Gradient", HIDDEN};
ButtonWidget g_ed_set_from_terrain_button = {"Set From Terrain", HIDDEN};
ButtonWidget g_ed_flatten_button = {"Flatten", HIDDEN};
ButtonWidget g_ed_set_switch_button = {"Set AI Switch Point", HIDDEN};
ButtonWidget g_ed_clear_switch_button = {"Clear AI Switch Point", HIDDEN};
ButtonWidget g_ed_snap_to_gradient_button = {"Snap to Gradient", HIDDEN};
ButtonWidget g_ed_dummy = {"dummy", HIDDEN};
static const char *const NO_YES[] = {"No", "Yes"};
ChoiceWidget g_ed_show_collidable = {"Show Collidable", NO_YES, 2, 0, HIDDEN};

// One numbered widget. The kind tells which type the untyped pointer has to be cast to; the
// rectangle's address is kept beside it so that hiding needs no cast.
struct PanelEntry {
    int kind;
    void *widget;
    WidgetRect *rect;
};

#define BUTTON(b) {ED_KIND_BUTTON, &(b), &(b).rect}
#define CHOICE(c) {ED_KIND_CHOICE, &(c), &(c).rect}
#define SLIDER(s) {ED_KIND_SLIDER, &(s), &(s).rect}

// The position is the widget's number and must agree with the ED_W_ constants: 0 to 15 are the
// modes, 16 the submode, 17 Save, 18 to 21 the shared sliders and 39 the dummy. Inserting an entry
// shifts every number after it.
static const PanelEntry PANEL[ED_PANEL_WIDGETS] = {
    BUTTON(g_ed_mode_buttons[0]),  BUTTON(g_ed_mode_buttons[1]),  BUTTON(g_ed_mode_buttons[2]),
    BUTTON(g_ed_mode_buttons[3]),  BUTTON(g_ed_mode_buttons[4]),  BUTTON(g_ed_mode_buttons[5]),
    BUTTON(g_ed_mode_buttons[6]),  BUTTON(g_ed_mode_buttons[7]),  BUTTON(g_ed_mode_buttons[8]),
    BUTTON(g_ed_mode_buttons[9]),  BUTTON(g_ed_mode_buttons[10]), BUTTON(g_ed_mode_buttons[11]),
    BUTTON(g_ed_mode_buttons[12]), BUTTON(g_ed_mode_buttons[13]), BUTTON(g_ed_mode_buttons[14]),
    BUTTON(g_ed_mode_buttons[15]), CHOICE(g_ed_submode),          BUTTON(g_ed_save_button),
    SLIDER(g_ed_zoom),             SLIDER(g_ed_strength),         SLIDER(g_ed_focus),
    SLIDER(g_ed_radius),           SLIDER(g_ed_billboard_spacing), SLIDER(g_ed_billboard_height),
    BUTTON(g_ed_new_gradient_button), BUTTON(g_ed_copy_gradient_button), CHOICE(g_ed_segment_type),
    SLIDER(g_ed_granularity),      BUTTON(g_ed_set_from_terrain_button), BUTTON(g_ed_flatten_button),
    BUTTON(g_ed_set_switch_button), BUTTON(g_ed_clear_switch_button), SLIDER(g_ed_tile),
    CHOICE(g_ed_show_collidable),  BUTTON(g_ed_snap_to_gradient_button), SLIDER(g_ed_decal_spacing),
    CHOICE(g_ed_orientation),      CHOICE(g_ed_hide_different),   CHOICE(g_ed_level),
    BUTTON(g_ed_dummy),
};

// The rectangles in PANEL's order, ended by a null pointer. These are addresses, so a new layout
// shows through without touching this array. It must stay below PANEL, whose entries it reads.
WidgetRect *g_ed_panel[ED_PANEL_WIDGETS + 1] = {
    PANEL[0].rect,  PANEL[1].rect,  PANEL[2].rect,  PANEL[3].rect,  PANEL[4].rect,  PANEL[5].rect,
    PANEL[6].rect,  PANEL[7].rect,  PANEL[8].rect,  PANEL[9].rect,  PANEL[10].rect, PANEL[11].rect,
    PANEL[12].rect, PANEL[13].rect, PANEL[14].rect, PANEL[15].rect, PANEL[16].rect, PANEL[17].rect,
    PANEL[18].rect, PANEL[19].rect, PANEL[20].rect, PANEL[21].rect, PANEL[22].rect, PANEL[23].rect,
    PANEL[24].rect, PANEL[25].rect, PANEL[26].rect, PANEL[27].rect, PANEL[28].rect, PANEL[29].rect,
    PANEL[30].rect, PANEL[31].rect, PANEL[32].rect, PANEL[33].rect, PANEL[34].rect, PANEL[35].rect,
    PANEL[36].rect, PANEL[37].rect, PANEL[38].rect, PANEL[39].rect, nullptr,
};

int editor_widget_kind(int w)
{
    // Numbers outside the table, such as the -1 of no hovered widget, give -1 here and null from
    // editor_widget.
    return w >= 0 && w < ED_PANEL_WIDGETS ? PANEL[w].kind : -1;
}

void *editor_widget(int w)
{
    return w >= 0 && w < ED_PANEL_WIDGETS ? PANEL[w].widget : nullptr;
}

static Terrain *terrain()
{
    return g_editor.edited_terrain;
}

static void modified()
{
    if (terrain())
        terrain()->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
}

static int gate_selected()
{
    // Also rejects an index left beyond the end after the number of gates shrank.
    return g_editor.selected_gate >= 0 && g_editor.selected_gate < g_gate_count;
}

// Sends one event to the hovered widget in two steps: the widget first updates its own value or
// reports activation, then the switch carries out the effect. Effects that read a widget's value
// depend on this order.
void editor_panel_event(int code)
{
    EditorState *e = &g_editor;
    int w = e->hovered_widget;
    if (w < 0 || w >= ED_PANEL_WIDGETS)
        return;
    if (w < MODE_COUNT) {
        if (widget_activated(&g_ed_mode_buttons[w], code))
            editor_mode_set(w);
        // Mode buttons need nothing from the switch below.
        return;
    }
    const PanelEntry *entry = &PANEL[w];
    // The kind is tested first, so widget_activated does not receive a choice or slider cast to a
    // button.
    int activated = entry->kind == ED_KIND_BUTTON && widget_activated((ButtonWidget *)entry->widget, code);
    if (entry->kind == ED_KIND_CHOICE && w != ED_W_DUMMY)
        widget_choice_key((ChoiceWidget *)entry->widget, code);
    if (entry->kind == ED_KIND_SLIDER)
        widget_slider_key((SliderWidget *)entry->widget, code);
    switch (w) {
    case ED_W_SAVE:
        if (activated)
            editor_save();
        break;
    case ED_W_BILLBOARD_HEIGHT:
        // Applied on any event over the slider, after its value was updated above. The segment
        // type choice works the same way.
        billboard_height_apply();
        break;
    case ED_W_NEW_GRADIENT:
        if (activated)
            gradient_new();
        break;
    case ED_W_COPY_GRADIENT:
        if (activated) {
            // Tested here as well as in gradient_copy, so the message appears without entering it.
            if (gradient_selected())
                gradient_copy();
            else
                e->status_text = "No gradient selected";
        }
        break;
    case ED_W_SEGMENT_TYPE:
        gradient_segment_type_apply();
        break;
    case ED_W_SET_FROM_TERRAIN:
        if (activated) {
            modified();
            gradient_set_from_terrain();
        }
        break;
    case ED_W_FLATTEN:
        if (activated)
            gradient_flatten();
        break;
    // Without a selected gate there is no switch point to change: the track
    // stays as it was, and so do its modified flags.
    case ED_W_SET_SWITCH_POINT:
        if (activated && gate_selected()) {
            modified();
            gate_switch_point_set();
        }
        break;
    case ED_W_CLEAR_SWITCH_POINT:
        if (activated && gate_selected()) {
            modified();
            gate_switch_point_clear();
        }
        break;
    case ED_W_SNAP_TO_GRADIENT:
        // Needs a terrain whose deform_lock is clear; otherwise the press has no effect.
        if (activated && terrain() && !terrain()->deform_lock)
            statue_snap_to_gradient();
        break;
    default:
        break;
    }
}

int editor_widget_shown(int w, int mode)
{
    if (w < 0 || w >= ED_PANEL_WIDGETS)
        return 0;
    // The modes, submode, Save and the four shared sliders, numbers 0 to 21, appear in every mode,
    // as does the dummy.
    if (w <= ED_W_RADIUS || w == ED_W_DUMMY)
        return 1;
    switch (w) {
    case ED_W_BILLBOARD_SPACING:
    case ED_W_BILLBOARD_HEIGHT: return mode == MODE_BILLBOARDS;
    case ED_W_NEW_GRADIENT:
    case ED_W_COPY_GRADIENT: return mode == MODE_GRADIENT_PLACEMENT;
    case ED_W_SEGMENT_TYPE:
    case ED_W_GRANULARITY:
    case ED_W_SET_FROM_TERRAIN:
    case ED_W_FLATTEN: return mode == MODE_GRADIENT_EDIT;
    case ED_W_SET_SWITCH_POINT:
    case ED_W_CLEAR_SWITCH_POINT: return mode == MODE_TIMING_GATE;
    case ED_W_TILE: return mode == MODE_TILEMAP_EDIT;
    case ED_W_SHOW_COLLIDABLE:
    case ED_W_SNAP_TO_GRADIENT: return mode == MODE_STATUES;
    // What remains are the decal widgets, 35 to 38. A new widget without a case of its own would
    // show up in the decals mode.
    default: return mode == MODE_DECALS;
    }
}

// Row building: the running origin in panel units and the pointer scale that
// turns it into pixels.
struct RowCursor {
    // The origin's y starts at 0 and grows more negative down the panel; the scale's y is negative
    // as well, so the product counts pixels downward from the top.
    EditorPanelRows *out;
    float origin[2];
    float scale[2];
};

// Moves down one step, then claims a row there. The step is taken even when the list is full, so
// null means no room, not an unchanged origin.
static EditorPanelRow *row_next(RowCursor *c, int kind)
{
    c->origin[1] -= ED_PANEL_ROW_STEP;
    if (c->out->count >= ED_PANEL_ROWS_MAX)
        return nullptr;
    EditorPanelRow *row = &c->out->rows[c->out->count++];
    row->kind = kind;
    // Marks a row without a widget; row_widget overwrites it.
    row->widget = -1;
    row->y = c->origin[1];
    row->text[0] = 0;
    return row;
}

static void row_widget(RowCursor *c, int w)
{
    EditorPanelRow *row = row_next(c, ED_ROW_WIDGET);
    if (!row) {
        // A widget that got no row must not keep the rectangle of an earlier layout, where the
        // pointer could still find it.
        widget_rect_hide(PANEL[w].rect);
        return;
    }
    row->widget = w;
    // The layout stores the rectangle exactly as the drawer will.
    MenuPrims prims;
    // These primitives are scratch and are dropped on return; the call matters for the rectangle
    // it stores in the widget.
    menu_prims_clear(&prims);
    const EditorState *e = &g_editor;
    // Lit when hovered, and for a mode button also when it is the current mode.
    int lit = w == e->hovered_widget || (w < MODE_COUNT && w == e->mode);
    switch (PANEL[w].kind) {
    case ED_KIND_BUTTON:
        widget_button_layout(&prims, (ButtonWidget *)PANEL[w].widget, lit, c->origin, c->scale, ED_PANEL_WIDTH, 0);
        break;
    case ED_KIND_CHOICE:
        widget_choice_layout(&prims, (ChoiceWidget *)PANEL[w].widget, lit, c->origin, c->scale, ED_PANEL_WIDTH, 0,
                             0.5f);
        break;
    default:
        widget_slider_layout(&prims, (SliderWidget *)PANEL[w].widget, lit, c->origin, c->scale, ED_PANEL_WIDTH, 0,
                             0.5f);
        break;
    }
}

// The do-while makes the macro a single statement, so it can follow an if without braces, as the
// gradient length does below. With no room the text is skipped, and snprintf cuts text that is too
// long for the row.
#define ROW_TEXT(c, ...)                                                                                      \
    do {                                                                                                      \
        EditorPanelRow *row_ = row_next(c, ED_ROW_TEXT);                                                      \
        if (row_)                                                                                             \
            snprintf(row_->text, sizeof row_->text, __VA_ARGS__);                                             \
    } while (0)

// segment_type is written only when a point is returned, so the caller has to give it a starting
// value. The smaller of the two counts bounds the index, as it must be valid in both arrays.
static const GradientPoint *selected_profile_point(const Gradient *g, int *segment_type)
{
    int i = g_editor.selected_point;
    int n = g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
    if (i < 0 || i >= n)
        return nullptr;
    *segment_type = ((const uint8_t *)g->segment_types.data)[i];
    return (const GradientPoint *)g->points.data + i;
}

// Rebuilds the whole list: the rows shared by all modes, then the current mode's own, then the
// pointer's position and the status. It also refreshes the stored rectangles, so hovering works on
// the result of the latest call.
void editor_panel_rows(EditorPanelRows *out)
{
    const EditorState *e = &g_editor;
    out->count = 0;
    int h = g_view_height;
    RowCursor c = {out, {0.5f, 0}, {(float)h / ED_PANEL_UNITS, -(float)h / ED_PANEL_UNITS}};
    // A pointer anywhere over the panel is over a widget, so it never reaches the field.
    g_ed_dummy.rect = WidgetRect{0, 0, (int32_t)(20.0 * h / ED_PANEL_UNITS), h};

    for (int w = 0; w <= ED_W_RADIUS; w++)
        row_widget(&c, w);
    float k = editor_world_per_pixel();
    float radius = (float)g_ed_radius.value * k;
    // The radius in world units, with the part scaled by the focus in brackets: 40 pixels at 0.5
    // units and focus 0.25 show "20.00 (5.00)".
    ROW_TEXT(&c, "Actual Radius: %.2f (%.2f)", radius, radius * (float)g_ed_focus.value);
    // The slider holds an exponent, so -2 is shown as 0.250.
    ROW_TEXT(&c, "Actual Strength: %.3f", pow(2.0, g_ed_strength.value));

    // Hides what the previous mode may have laid out. Widgets that editor_widget_shown accepts are
    // skipped, so the switch below has to lay out those same widgets; one missing there would keep
    // an old rectangle.
    for (int w = ED_W_BILLBOARD_SPACING; w < ED_W_DUMMY; w++)
        if (!editor_widget_shown(w, e->mode))
            widget_rect_hide(PANEL[w].rect);

    const Gradient *g = gradient_selected();
    switch (e->mode) {
    case MODE_BILLBOARDS: {
        row_widget(&c, ED_W_BILLBOARD_SPACING);
        row_widget(&c, ED_W_BILLBOARD_HEIGHT);
        const char *name = nullptr;
        int b = e->selected_billboard;
        if (b >= 0 && b < g_billboards.count && g_billboards.data) {
            TextureId id = ((const Billboard *)g_billboards.data)[b].texture;
            // A texture id of 0 stands for no texture and shows as "[none]", like having no
            // selected billboard.
            name = id ? texture_name(id) : nullptr;
        }
        // Passed as an argument, not as the format, so a percent sign in the name prints as it is.
        ROW_TEXT(&c, "%s", name ? name : "[none]");
        break;
    }
    case MODE_GRADIENT_PLACEMENT:
        row_widget(&c, ED_W_NEW_GRADIENT);
        row_widget(&c, ED_W_COPY_GRADIENT);
        if (g)
            ROW_TEXT(&c, "Length: %.2f", hypotf(g->x1 - g->x0, g->z1 - g->z0));
        break;
    case MODE_GRADIENT_EDIT: {
        row_widget(&c, ED_W_SEGMENT_TYPE);
        row_widget(&c, ED_W_GRANULARITY);
        c.origin[1] -= ED_PANEL_ROW_STEP; // one empty row
        row_widget(&c, ED_W_SET_FROM_TERRAIN);
        row_widget(&c, ED_W_FLATTEN);
        // The type is that of the segment leaving the selected point, and it decides which index
        // the slope is asked for.
        int type = SEGMENT_LINE;
        const GradientPoint *p = g ? selected_profile_point(g, &type) : nullptr;
        if (p) {
            int i = e->selected_point;
            ROW_TEXT(&c, "Slope: %.3f", gradient_tangent(type != SEGMENT_CURVE ? i + 1 : i));
            ROW_TEXT(&c, "Height: %.2f", p->height);
        }
        break;
    }
    case MODE_TIMING_GATE: {
        const char *text = gate_switch_point_text();
        ROW_TEXT(&c, "%s", text ? text : "");
        row_widget(&c, ED_W_SET_SWITCH_POINT);
        row_widget(&c, ED_W_CLEAR_SWITCH_POINT);
        break;
    }
    case MODE_TILEMAP_EDIT: {
        row_widget(&c, ED_W_TILE);
        // The last row, which is normally the tile slider just added. Index 0 keeps the pointer
        // inside the array should the list be empty.
        EditorPanelRow *row = &out->rows[out->count > 0 ? out->count - 1 : 0];
        if (out->count < ED_PANEL_ROWS_MAX) {
            EditorPanelRow *preview = &out->rows[out->count++];
            preview->kind = ED_ROW_TILE_PREVIEW;
            preview->widget = -1;
            // The preview is taller than a normal row, so it bypasses row_next. Its y and the
            // origin both go down by 4.5: with the slider at -24 the preview is at -28.5, and the
            // next row starts one step below that.
            preview->y = row->y - 4.5f;
            preview->text[0] = 0;
        }
        c.origin[1] -= 4.5f;
        break;
    }
    case MODE_STATUES:
        row_widget(&c, ED_W_SHOW_COLLIDABLE);
        row_widget(&c, ED_W_SNAP_TO_GRADIENT);
        break;
    case MODE_DECALS:
        // Relies on the decal widgets being numbered without a gap from the spacing to the level.
        for (int w = ED_W_DECAL_SPACING; w <= ED_W_LEVEL; w++)
            row_widget(&c, w);
        break;
    default:
        break;
    }

    float px = 0, pz = 0;
    editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, &px, &pz);
    // Without a terrain the height reads 0. It is printed between x and z, in axis order.
    float py = e->edited_terrain ? terrain_height(e->edited_terrain, px, pz) : 0;
    ROW_TEXT(&c, "%.2f %.2f %.2f", px, py, pz);
    ROW_TEXT(&c, "%s", e->status_text ? e->status_text : "");
}
