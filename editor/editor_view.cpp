// The editor view's arithmetic: the Snap cell the cursor stands in.
#include "editor/editor_view.h"

#include <cmath>

float editor_snap_cell(float spacing, float target)
{
    if (!(spacing > 0))
        return 0;
    float c = spacing;
    // 64 doublings cover every spacing and strength a panel can set.
    for (int j = 0; j < 64 && c < target; j++)
        c *= 2;
    return c;
}
