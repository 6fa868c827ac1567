// The starting gates fall in the eighth of a second after the start, a gate a
// bike leans on this tick stays for a moment after the drop but never for
// good, and a gate still up late falls all the same.
#include "game/race/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "files/services.h"
#include "platform/vesk_core.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"

namespace {

TEST(StartGates, FallAfterTheStartUnlessTouched)
{
    GrowArray saved_statues = g_statues;
    StartingGrid saved_grid = g_starting_grid;
    float saved_values[MAX_RIDERS];
    memcpy(saved_values, g_start_gate_values, sizeof saved_values);
    int32_t saved_tick = g_tick, saved_start = g_start_tick;

    grow_array_init(&g_statues, sizeof(Statue));
    Statue s = {};
    s.angle = 4.0f; // faces the camera: the terrain gives no tilt, the test needs no ground
    grow_array_append(&g_statues, &s);
    grow_array_append(&g_statues, &s);
    g_starting_grid.count = 2;
    g_starting_grid.gate_statues[0] = 0;
    g_starting_grid.gate_statues[1] = 1;
    g_start_gate_values[0] = g_start_gate_values[1] = 1.0f;
    g_start_tick = 1700;

    g_tick = 1700; // the start tick itself: raised, only the pose is set
    start_gates_update();
    EXPECT_FLOAT_EQ(g_start_gate_values[0], 1.0f);
    const Statue *gate = (const Statue *)grow_array_at(&g_statues, 0);
    EXPECT_NEAR(gate->orientation[4], cosf(0.5890486f), 1e-6);
    EXPECT_NEAR(gate->orientation[5], sinf(0.5890486f), 1e-6);

    Statue *touched = (Statue *)grow_array_at(&g_statues, 1);
    for (g_tick = 1701; g_tick <= 1716; g_tick++) {
        touched->update_tick = g_tick <= 1704 ? g_tick : 0; // leaned on for four ticks
        start_gates_update();
    }
    EXPECT_FLOAT_EQ(g_start_gate_values[0], 0.0f) << "down in 16 ticks";
    EXPECT_NEAR(g_start_gate_values[1], 4.0f / 16, 1e-6) << "held four ticks";
    EXPECT_NEAR(gate->orientation[4], 1.0f, 1e-6);

    // A bike pushing its gate every tick holds it a quarter of a second at
    // most: then it falls in its eighth of a second all the same.
    g_start_gate_values[1] = 1.0f;
    int32_t down_at = -1;
    for (g_tick = 1701; g_tick <= 1700 + 128 && down_at < 0; g_tick++) {
        touched->update_tick = g_tick;
        start_gates_update();
        if (g_start_gate_values[1] <= 0)
            down_at = g_tick;
    }
    EXPECT_EQ(down_at, 1700 + 32 + 16) << "held 32 ticks, then down in 16";

    // A gate still up long after the start (the clock moved on without it)
    // still falls: gates move until every one is down.
    g_start_gate_values[1] = 1.0f;
    touched->update_tick = 0;
    for (g_tick = 1700 + 10 * 128 + 1; g_tick <= 1700 + 10 * 128 + 16; g_tick++)
        start_gates_update();
    EXPECT_FLOAT_EQ(g_start_gate_values[1], 0.0f);

    grow_array_free(&g_statues);
    g_statues = saved_statues;
    g_starting_grid = saved_grid;
    memcpy(g_start_gate_values, saved_values, sizeof saved_values);
    g_tick = saved_tick;
    g_start_tick = saved_start;
}

} // namespace
