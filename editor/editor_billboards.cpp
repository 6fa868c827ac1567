#include "editor/editor_tools.h"

#define HIDDEN_RECT {-1, -1, -1, -1}
SliderWidget g_ed_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, HIDDEN_RECT, 0, 0};
SliderWidget g_ed_billboard_height = {"Height", 0, 0.25, -50, 50, HIDDEN_RECT, 0, 0};

int billboard_search(float, float, float) { return -1; }
int billboard_press(float, float) { return 0; }
int billboard_drag(float, float) { return 0; }
int billboard_height_apply() { return 0; }
int billboard_delete_at_cursor(float, float) { return 0; }
