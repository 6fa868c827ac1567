#include "editor/editor_tools.h"

int tilemap_drag(float, float) { return 0; }
int tilemap_paint_stroke(float, float, float, float, float) { return 0; }
int tile_corner_assign(Terrain *, int, int, int, int) { return 0; }
