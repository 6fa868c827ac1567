// Leaving the editor view: the edited ground drawn anew and every bike lifted
// clear of it, since a raised hill may now stand where a bike was left.
#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/shell/shell.h"
#include "terrain/heightfield.h"

#include <ode/ode.h>

// A quarter foot per step: 4096 steps clear any ground the editor can raise.
static const int LIFT_STEPS_MAX = 4096;

void bikes_lift_clear_of_ground()
{
    for (int m = 0; m < MAX_RIDERS; m++) {
        Bike *bike = g_bikes[m];
        if (!bike)
            continue;
        bike_translate(bike, 0, 0.125f, 0);
        for (int i = 0; i < LIFT_STEPS_MAX && bike_collide_terrain(bike); i++) {
            bike_translate(bike, 0, 0.25f, 0);
            dJointGroupEmpty(g_contact_group);
        }
        bike_translate(bike, 0, -0.125f, 0);
    }
    dJointGroupEmpty(g_contact_group);
}

void editor_view_leave()
{
    if (g_terrain)
        terrain_refresh_all(g_terrain);
    bikes_lift_clear_of_ground();
}
