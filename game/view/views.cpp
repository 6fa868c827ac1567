// The view dispatch of the main loop: each mode's camera draws the world.
#include "bike/physics/bike.h"
#include "game/view/camera.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/shell/shell.h"
#include "game/view/views.h"

// Calls the draw function that belongs to the given view mode; an unlisted mode draws nothing. The
// editor view is reached through this pointer and skipped while it is null.
void (*g_editor_view_draw)();

void views_draw(int mode, int slot)
{
    // An out-of-range or empty slot gives null, and first person then draws nothing.
    Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    switch (mode) {
    case VIEW_CHASE:
        chase_view_draw(slot);
        break;
    case VIEW_TV:
        tv_view_draw();
        break;
    case VIEW_FIRST_PERSON:
        if (bike)
            first_person_view_draw(bike_get_rider_body(bike), slot);
        break;
    case VIEW_EDITOR:
        if (g_editor_view_draw)
            g_editor_view_draw();
        break;
    default:
        break;
    }
}
