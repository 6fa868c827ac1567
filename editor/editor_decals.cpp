#include "editor/editor_tools.h"

#define HIDDEN_RECT {-1, -1, -1, -1}
static const char *const ORIENTATION_OPTIONS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const NO_YES[] = {"No", "Yes"};
static const char *const LEVEL_OPTIONS[] = {"Top", "Under Current", "Over Current", "Bottom"};
SliderWidget g_ed_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, HIDDEN_RECT, 0, 0};
ChoiceWidget g_ed_orientation = {"Orientation", ORIENTATION_OPTIONS, 5, ORIENT_FLOW, HIDDEN_RECT};
ChoiceWidget g_ed_hide_different = {"Hide different", NO_YES, 2, 0, HIDDEN_RECT};
ChoiceWidget g_ed_level = {"Level", LEVEL_OPTIONS, 4, LEVEL_OVER_CURRENT, HIDDEN_RECT};

int decal_pick(float, float) { return 0; }
int decal_drag(float, float) { return 0; }
int decal_stamp(float, float, int) { return 0; }
int decal_insert_index(int n) { return n + 1; }
int decal_select_near(float, float, int, float) { return 0; }
int decal_delete_near(float, float, float) { return 0; }
int decal_selection_transform(DecalPose, DecalPose, float) { return 0; }
int decal_group_scale(float) { return 0; }
