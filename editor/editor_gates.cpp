#include "editor/editor_tools.h"

int gate_press(float, float) { return 0; }
int gate_drag(float, float) { return 0; }
int gate_switch_point_set() { return 0; }
int gate_switch_point_clear() { return 0; }
const char *gate_switch_point_text() { return "Gate not referenced"; }
