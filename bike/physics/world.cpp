// ODE is started once for the world and closed after it, so nothing made by
// ODE outlives its library state.
#include "bike/physics/world.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "bike/physics/bike.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "platform/vesk.h"

dWorldID g_world = nullptr;
dJointGroupID g_contact_group = nullptr;
Bike *g_bikes[MAX_RIDERS];
static int s_ode_open = 0;

// ODE's error and debug handlers must not return: inside a step they jump back
// out of it, so a degenerate contact set (the solver's factorisation meeting a
// zero pivot) costs one tick instead of the whole game.
static jmp_buf s_step_escape;
static volatile int s_in_step = 0;
static int s_failed_steps = 0;

static void ode_fatal(int number, const char *message, va_list ap)
{
    char text[256];
    vsnprintf(text, sizeof text, message, ap);
    if (s_in_step) {
        if (s_failed_steps < 10)
            vesk_log("Physics step abandoned: ODE error %d: %s\n", number, text);
        s_failed_steps++;
        longjmp(s_step_escape, 1);
    }
    vesk_log("ODE error %d: %s\n", number, text);
    abort();
}

// What an abandoned step leaves behind: the forces gathered for it, which
// would otherwise be applied twice in the next one.
static void world_clear_forces(void)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        for (int b = 0; b < BIKE_BODIES; b++) {
            if (!bike->bodies[b])
                continue;
            dBodySetForce(bike->bodies[b], 0, 0, 0);
            dBodySetTorque(bike->bodies[b], 0, 0, 0);
        }
    }
}

int physics_world_failed_steps(void) { return s_failed_steps; }

// ODE's warnings (the solver giving up on a degenerate contact for one step)
// go to the game's log, the first few in full, instead of the terminal.
static int s_ode_messages = 0;

static void ode_message(int number, const char *message, va_list ap)
{
    char text[256];
    vsnprintf(text, sizeof text, message, ap);
    s_ode_messages++;
    if (s_ode_messages <= 10)
        vesk_log("ODE message %d: %s\n", number, text);
    else if (s_ode_messages % 10000 == 0)
        vesk_log("ODE messages so far: %d\n", s_ode_messages);
}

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
        dSetErrorHandler(ode_fatal);
        dSetDebugHandler(ode_fatal);
        dSetMessageHandler(ode_message);
    }
    g_world = dWorldCreate();
    g_contact_group = g_world ? dJointGroupCreate(0) : nullptr;
    if (!g_world || !g_contact_group) {
        vesk_log("Physics world could not be created\n");
        physics_world_destroy();
        return 0;
    }
    dWorldSetGravity(g_world, 0, WORLD_GRAVITY, 0);
    return 1;
}

int physics_world_step(void) { return physics_world_step_seconds(TICK_SECONDS); }

int physics_world_step_seconds(double seconds)
{
    volatile int ok = 0;
    s_in_step = 1;
    if (setjmp(s_step_escape) == 0) {
        ok = dWorldStep(g_world, seconds) ? 1 : 0;
        if (!ok)
            vesk_log("Physics step failed: out of memory\n");
    } else {
        world_clear_forces();
    }
    s_in_step = 0;
    dJointGroupEmpty(g_contact_group);
    return ok;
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
