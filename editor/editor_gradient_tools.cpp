#include "editor/editor_tools.h"

#define HIDDEN_RECT {-1, -1, -1, -1}
static const char *const SEGMENT_OPTIONS[] = {"Line", "Curve"};
ChoiceWidget g_ed_segment_type = {"Segment Type", SEGMENT_OPTIONS, 2, SEGMENT_LINE, HIDDEN_RECT};
SliderWidget g_ed_granularity = {"Granularity", 0, 0.0625, 0, 1, HIDDEN_RECT, 0, 0};

float editor_marker_scale() { return 1; }
float editor_pick_radius() { return 0.5f * editor_marker_scale(); }
void editor_random_seed(uint32_t) {}
int editor_random() { return 0; }

int gradient_pick(float, float) { return 0; }
int gradient_placement_press(float, float) { return 0; }
int gradient_placement_drag(float, float) { return 0; }
int gradient_placement_release() { return 0; }
int gradient_point_pick(float, float) { return 0; }
int gradient_point_drag(float, float) { return 0; }
int gradient_segment_type_apply() { return 0; }
int gradient_copy() { return 0; }
int gradient_set_from_terrain() { return 0; }
