// The track editor's object and ground tools: gradient placement and profile
// editing, timing gates and their switch points, billboards, statues, the
// tilemap brush and ground decals. The input dispatch calls the press, drag
// (once per tick while the left button is held over the field), release and
// key functions of the current mode with the world point under the pointer
// (cx, cz); each returns 1 when it changed the editor state or the track, 0
// when it did nothing. The panel settings the tools read live with the tools.
#pragma once

#include "editor/editor.h"
#include "ui/widgets.h"

struct Terrain;

// Panel settings of the tools (defined beside the tool that reads them).
extern SliderWidget g_ed_billboard_spacing; // "Spacing" 1, 0.25 .. 1000
extern SliderWidget g_ed_billboard_height;  // "Height" 0, -50 .. 50
extern ChoiceWidget g_ed_segment_type;      // "Segment Type": "Line", "Curve"
extern SliderWidget g_ed_granularity;       // "Granularity" 0, 0 .. 1
extern SliderWidget g_ed_decal_spacing;     // "Spacing" 0.75, 0.25 .. 4
extern ChoiceWidget g_ed_orientation;       // "Orientation": "Copy", "Random", "Flow", "Flow2", "Uphill"
extern ChoiceWidget g_ed_hide_different;    // "Hide different": "No", "Yes"
extern ChoiceWidget g_ed_level;             // "Level": "Top", "Under Current", "Over Current", "Bottom"

enum DecalOrientation { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };
enum DecalLevel { LEVEL_TOP, LEVEL_UNDER_CURRENT, LEVEL_OVER_CURRENT, LEVEL_BOTTOM };

// The view's marker scale (one hundredth of the visible height, at least a
// foot), the pick radius (half of it) and the handle distance (four times it).
float editor_marker_scale();
float editor_pick_radius();

// The tools' own random numbers (0 .. EDITOR_RANDOM_MAX), reproducible from a seed.
#define EDITOR_RANDOM_MAX 32767
void editor_random_seed(uint32_t seed);
int editor_random();

// Sets the edited terrain's modified flags: changed, and unsaved.
void editor_mark_modified();
// Growable-array element insertion (0 when it cannot grow) and removal.
int editor_array_insert(GrowArray *array, int at, const void *element);
void editor_array_remove(GrowArray *array, int at);

// Gradients: Gradient Placement and Gradient Edit modes and their panel buttons.
int gradient_pick(float cx, float cz);
int gradient_placement_press(float cx, float cz);
int gradient_placement_drag(float cx, float cz);
int gradient_placement_release();
int gradient_point_pick(float cx, float cz);
int gradient_point_drag(float cx, float cz);
// After the "Segment Type" choice changed: the selected point's segment takes it.
int gradient_segment_type_apply();
// "Copy Gradient": a copy 10 feet to the side, selected.
int gradient_copy();
// "Set From Terrain": the profile sampled from the ground under the axis.
int gradient_set_from_terrain();

// Timing Gate mode.
int gate_press(float cx, float cz);
int gate_drag(float cx, float cz);
int gate_switch_point_set();   // "Set AI Switch Point"
int gate_switch_point_clear(); // "Clear AI Switch Point"
// The panel line for the selected gate: "Switch Point: Mixed" / "Yes" / "No"
// or "Gate not referenced".
const char *gate_switch_point_text();

// Billboards mode.
// The first billboard closer than distance to (cx, cz), searched cyclically
// after the selected one; -1 when none.
int billboard_search(float cx, float cz, float distance);
int billboard_press(float cx, float cz);
int billboard_drag(float cx, float cz);
// After the "Height" slider changed: the selected billboard takes its value.
int billboard_height_apply();
int billboard_delete_at_cursor(float cx, float cz); // Delete or 'x'

// Statues mode.
int statue_pick(float cx, float cz);
int statue_drag(float cx, float cz);
int statue_delete_at_cursor(float cx, float cz); // Delete or 'x'
int statue_copy_to_cursor(float cx, float cz);   // 'd'
int statues_interpolate();                       // 'i'
int statue_snap_to_gradient();                   // "Snap to Gradient"

// Tilemap Edit mode: the held-button tick (paints on the first tick after the
// press and every 32nd after, counting press_ticks), and its pieces.
int tilemap_drag(float cx, float cz);
int tilemap_paint_stroke(float x0, float z0, float x1, float z1, float radius);
int tile_corner_assign(Terrain *terrain, int tx, int tz, int material, int mask);

// Decals mode.
struct DecalPose {
    float x, z, angle;
};
int decal_pick(float cx, float cz);
int decal_drag(float cx, float cz);
int decal_stamp(float cx, float cz, int step); // 'd' with step 1
int decal_insert_index(int n);
int decal_select_near(float cx, float cz, int toggle, float radius); // 'm', 'M'
int decal_delete_near(float cx, float cz, float radius);             // Delete, 'x', 'X'
int decal_selection_transform(DecalPose old_pose, DecalPose new_pose, float scale);
// '{' (0.9375) and '}' (1.0666667): the group about the current decal.
int decal_group_scale(float scale);
