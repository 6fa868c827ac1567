// ODE is started once for the world and closed after it, so nothing made by
// ODE outlives its library state.
#include "bike/world.h"

#include "game/globals.h"
#include "platform/vesk.h"

dWorldID g_world = nullptr;
dJointGroupID g_contact_group = nullptr;
static int s_ode_open = 0;

// Returns 1 at once when a world exists, so a repeated call keeps the running world.
int physics_world_create(void)
{
    if (g_world)
        return 1;
    if (!s_ode_open) {
        if (!dInitODE2(0)) {
            vesk_log("ODE could not be started\n");
            return 0;
        }
        s_ode_open = 1;
    }
    g_world = dWorldCreate();
    // A failed world leaves the group null, so the one check below covers both failures.
    g_contact_group = g_world ? dJointGroupCreate(0) : nullptr;
    if (!g_world || !g_contact_group) {
        vesk_log("Physics world could not be created\n");
        // Destroying tests each handle, so it also undoes a half-finished creation and closes ODE
        // for a later retry.
        physics_world_destroy();
        return 0;
    }
    dWorldSetGravity(g_world, 0, WORLD_GRAVITY, 0);
    return 1;
}

int physics_world_step(void)
{
    int ok = dWorldStep(g_world, TICK_SECONDS);
    if (!ok)
        vesk_log("Physics step failed: out of memory\n");
    // The joints in this group last for one step; they go even after a failed one, or they would
    // pile up.
    dJointGroupEmpty(g_contact_group);
    return ok ? 1 : 0;
}

void physics_world_destroy(void)
{
    if (g_contact_group) {
        dJointGroupDestroy(g_contact_group);
        g_contact_group = nullptr;
    }
    if (g_world) {
        dWorldDestroy(g_world);
        g_world = nullptr;
    }
    if (s_ode_open) {
        dCloseODE();
        s_ode_open = 0;
    }
}
