// The editor as the player meets it: the panel of widgets down the left of the
// screen, the input entry points the main loop calls in the editor view (one
// event, one tick), and the top-down view of the field with the overlays of the
// current mode. The panel and the view's arithmetic are pure producers; the GL
// drawer walks what they give.
#pragma once

#include "editor/editor.h"
#include "ui/widgets.h"

// Panel widget indices (the mode buttons are 0 .. 15, the modes themselves).
enum EditorPanelWidget {
    ED_W_SUBMODE = 16,
    ED_W_SAVE,
    ED_W_ZOOM,
    ED_W_STRENGTH,
    ED_W_FOCUS,
    ED_W_RADIUS,
    ED_W_BILLBOARD_SPACING,
    ED_W_BILLBOARD_HEIGHT,
    ED_W_NEW_GRADIENT,
    ED_W_COPY_GRADIENT,
    ED_W_SEGMENT_TYPE,
    ED_W_GRANULARITY,
    ED_W_SET_FROM_TERRAIN,
    ED_W_FLATTEN,
    ED_W_SET_SWITCH_POINT,
    ED_W_CLEAR_SWITCH_POINT,
    ED_W_TILE,
    ED_W_SHOW_COLLIDABLE,
    ED_W_SNAP_TO_GRADIENT,
    ED_W_DECAL_SPACING,
    ED_W_ORIENTATION,
    ED_W_HIDE_DIFFERENT,
    ED_W_LEVEL,
    ED_W_DUMMY,
    ED_PANEL_WIDGETS
};

// The code handed to the panel each tick while the left button is held on a widget.
#define DRAG_EVENT_CODE WIDGET_KEY_DRAG

enum EditorWidgetKind { ED_KIND_BUTTON, ED_KIND_CHOICE, ED_KIND_SLIDER };

// The hit rectangles of the 40 panel widgets, null-terminated; the index is the
// widget index everywhere in the editor.
extern WidgetRect *g_ed_panel[ED_PANEL_WIDGETS + 1];
extern ButtonWidget g_ed_mode_buttons[MODE_COUNT];
extern ButtonWidget g_ed_save_button;
extern ButtonWidget g_ed_new_gradient_button;
extern ButtonWidget g_ed_copy_gradient_button;
extern ButtonWidget g_ed_set_from_terrain_button;
extern ButtonWidget g_ed_flatten_button;
extern ButtonWidget g_ed_set_switch_button;
extern ButtonWidget g_ed_clear_switch_button;
extern ButtonWidget g_ed_snap_to_gradient_button;
extern ButtonWidget g_ed_dummy;
extern ChoiceWidget g_ed_show_collidable; // "No", "Yes"

// The kind of widget w and its record (ButtonWidget, ChoiceWidget or SliderWidget).
int editor_widget_kind(int w);
void *editor_widget(int w);

// Input (the main loop, in the editor view). editor_event: 1 when consumed; Tab
// is never consumed.
int editor_event(int code, int pressed);
void editor_update();
void editor_panel_event(int code);
// The mode change of the mode buttons and digit keys: a snapshot first when the
// mode differs.
void editor_mode_set(int mode);
// Visible extent of the view in world feet (the terrain's extent over 2^zoom).
float editor_visible_extent();

// The view's arithmetic.
// The edge of the Snap cell: the smallest spacing * 2^j (j >= 0) that is at least target.
float editor_snap_cell(float spacing, float target);

// The panel rows of the current mode, top to bottom. Building them stores the
// hit rectangle of every widget shown and hides those of the others.
enum EditorRowKind { ED_ROW_WIDGET, ED_ROW_TEXT, ED_ROW_TILE_PREVIEW };
#define ED_ROW_TEXT_SIZE 96
#define ED_PANEL_ROWS_MAX 48
struct EditorPanelRow {
    int kind;
    int widget; // ED_ROW_WIDGET
    float y;    // panel units from the top (negative downwards), the row's bottom edge
    char text[ED_ROW_TEXT_SIZE];
};
struct EditorPanelRows {
    int count;
    EditorPanelRow rows[ED_PANEL_ROWS_MAX];
};
// Panel units: 64 over the view's height, y up, the origin at the top-left corner.
#define ED_PANEL_UNITS 64
#define ED_PANEL_WIDTH 20.0f
#define ED_PANEL_ROW_STEP 1.5f
void editor_panel_rows(EditorPanelRows *out);
// Whether the widget belongs to the panel of the mode.
int editor_widget_shown(int w, int mode);

// Drawing (GL).
void editor_draw();
// The game's statue pass, which the view draws the statues with as the game
// does: the world renderer's statues_draw, filled in where that is defined.
extern void (*g_editor_statues_draw)(const float camera[3]);
void draw_ring(float x, float z, float radius, float width);
void draw_arrow_marker(float radius, float length, float width);
void gradient_draw(int index);
void brush_cursor_draw(float px, float pz);
void decal_markers_draw();
