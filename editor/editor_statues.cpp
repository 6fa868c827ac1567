#include "editor/editor_tools.h"

int statue_pick(float, float) { return 0; }
int statue_drag(float, float) { return 0; }
int statue_delete_at_cursor(float, float) { return 0; }
int statue_copy_to_cursor(float, float) { return 0; }
int statues_interpolate() { return 0; }
int statue_snap_to_gradient() { return 0; }
