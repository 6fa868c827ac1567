// The race tick with the demo hooked around it. The replayed riders are posed
// from their histories before the world step; the states recorded are the
// ones after it, stamped with the tick they belong to.
#include "game/demo/demo.h"

#include "bike/physics/state_history.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

static void demo_race_tick_plain(void) { demo_race_tick(nullptr, nullptr); }

DemoRace g_demo_race = {demo_race_tick_plain, 0, nullptr, nullptr};

void demo_tick_before(void)
{
    demo_read_tick();
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_bikes[slot] && g_rider_kind[slot] == RIDER_REMOTE)
            state_history_apply(slot, g_tick);
}

void demo_tick_after(void) { demo_write_tick(0); }

void demo_race_tick(RaceControlFunction control, void *user)
{
    demo_tick_before();
    race_tick_headless(control, user);
    demo_tick_after();
}
